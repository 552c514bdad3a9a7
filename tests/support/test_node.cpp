/*
 * Runs a local TLS proxy node for tests, with its own certificate authority, that answers state
 * queries with JSON and relays CONNECT requests to loopback targets. A connection passes through
 * serve: handshake, readHead, parseRequest, then a state reply, an error, or openTarget and a
 * Tunnel whose two directions run as separate relay coroutines. Server threads and the test share
 * records and settings behind one mutex, while the count of open tunnels is atomic. Settings are
 * read for each request, so a change applies to later requests without a restart.
 */
#include "support/test_node.h"

#include "support/loopback_server.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

namespace tesk::test {
namespace {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
using namespace std::chrono_literals;

// The free function is a template argument, so the deleter has no state and the smart pointers
// stay the size of a raw pointer.
template <class T, void (*Free)(T*)> struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;

// Turns a failed OpenSSL or file step into an exception, so a test stops at the step that failed
// instead of at a puzzling handshake error later.
void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

// Builds the part shared by authority and server certificates. The result has no issuer,
// extensions or signature yet; the caller adds them in that order, because the signature covers
// everything before it.
CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName) {
    CertPtr cert(X509_new());
    require(cert != nullptr, "X509_new");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // With the top bit clear the serial stays below 2^127, so its DER integer fits in 16 octets
    // without a leading zero octet.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())), "serial");
    BN_free(number);
    // Valid from one hour ago until two days from now, so a small clock difference does not make
    // it "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    require(X509_set_pubkey(cert.get(), key) == 1, "public key");
    require(X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                       -1, -1, 0) == 1,
            "subject");
    return cert;
}

// Adds one extension from its OpenSSL text form. The context names both certificates because some
// values are computed from them: "hash" from the subject's public key, "keyid:always" from the
// issuer's key identifier. The public key must therefore be set first. A self-signed certificate
// is passed as both.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The data pointer belongs to the BIO, so the text is copied out before the caller's BIO is
    // freed.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certificatePem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM certificate");
    return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key is written unencrypted, so it can be loaded without a
    // prompt.
    require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "PEM key");
    return bioText(bio.get());
}

std::string writeTemporaryFile(const std::string& content, const std::string& stem) {
    std::string path = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX.pem")).string();
    // mkstemps fills in the X's in place, so path holds the real name afterwards. The 4 is the
    // length of the ".pem" suffix it must leave alone.
    const int fd = mkstemps(path.data(), 4);
    require(fd >= 0, "temporary file");
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    // Checked after the close, so a short or failed write does not leak the descriptor.
    require(written, "temporary file");
    return path;
}

std::string base64(std::string_view data) {
    // Four characters for every started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8.
    // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter too: tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Reads a request head: up to the blank line, or just the request line when it carries no
// HTTP version (a bare "GET /system/state?t=HOST" probe line). Returns the index past the head.
template <class Stream>
asio::awaitable<std::size_t> readHead(Stream& stream, std::string& buffer, std::error_code& ec) {
    constexpr std::size_t kLimit = 64 * 1024;
    constexpr std::size_t kChunk = 4096;
    std::size_t scanned = 0;
    for (;;) {
        // The four-byte end mark may be split between two reads, so the search backs up three
        // bytes. If 100 bytes were scanned and the last three were "\r\n\r", it resumes at 97 and
        // finds the mark once "\n" arrives.
        const std::size_t at = buffer.find("\r\n\r\n", scanned >= 3 ? scanned - 3 : 0);
        if (at != std::string::npos)
            co_return at + 4;
        // The first line decides: once it is complete and has no " HTTP/", no headers are awaited,
        // since a bare probe would never send the blank line.
        const std::size_t lineEnd = buffer.find("\r\n");
        if (lineEnd != std::string::npos &&
            buffer.substr(0, lineEnd).find(" HTTP/") == std::string::npos)
            co_return lineEnd + 2;
        // Checked before each read, so the buffer can pass the limit by less than one chunk. The 0
        // returned here and on a read error is no valid index; callers must look at ec first.
        if (buffer.size() >= kLimit) {
            ec = asio::error::message_size;
            co_return 0;
        }
        scanned = buffer.size();
        buffer.resize(scanned + kChunk);
        const std::size_t n =
            co_await stream.async_read_some(asio::buffer(buffer.data() + scanned, kChunk),
                                            asio::redirect_error(asio::use_awaitable, ec));
        // Trims the space that the read did not fill. Bytes past the head stay in the buffer, and
        // serve passes them on to a CONNECT target.
        buffer.resize(scanned + n);
        if (ec)
            co_return 0;
    }
}

// Sends close_notify and gives the peer a moment to answer it.
asio::awaitable<void> closeTls(TlsStream& stream) {
    std::error_code ec;
    {
        // The deadline closes the socket if the peer does not answer within two seconds, which
        // ends the pending shutdown. Its scope ends before the final close below.
        const CloseDeadline limit(stream.get_executor(), 2s, [&stream] {
            std::error_code ignored;
            stream.lowest_layer().close(ignored);
        });
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
    stream.lowest_layer().close(ec);
}

// Whole replies by status; a status not listed gets the 502 text. The 200 reply has no
// Content-Length because the tunnel's bytes follow it directly.
std::string statusText(int status) {
    switch (status) {
    case 200:
        return "HTTP/1.1 200 Connection established\r\n\r\n";
    case 400:
        return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    case 403:
        return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    case 407:
        return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
               "realm=\"node\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    default:
        return "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
}

// host:port or [v6]:port
std::optional<std::pair<std::string, std::string>> splitTarget(const std::string& target) {
    // The last colon separates the port, so "[::1]:443" splits into "::1" and "443". An empty host
    // or port gives no result, which also makes front() and back() below valid.
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == target.size())
        return std::nullopt;
    std::string host = target.substr(0, colon);
    if (host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return std::make_pair(host, target.substr(colon + 1));
}

// Both directions of one relayed CONNECT; used on its connection's strand only.
struct Tunnel {
    Tunnel(TlsStream fromClient, tcp::socket toTarget)
        : client(std::move(fromClient)), target(std::move(toTarget)) {}
    TlsStream client;
    tcp::socket target;
    // Counts directions that ended cleanly; at 2 the tunnel closes.
    int directionsDone = 0;
    // Set once the tunnel is counted as open; null before that and after close().
    std::atomic<int>* openCount = nullptr;

    void close() {
        std::error_code ec;
        client.lowest_layer().close(ec);
        target.close(ec);
        // Clearing the pointer makes a second close() harmless: both directions may call it, yet
        // the count drops once.
        if (openCount) {
            --*openCount;
            openCount = nullptr;
        }
    }
};

// The state with "t" naming the host first, unless it names its own.
std::string withHost(const std::string& state, const std::string& host) {
    const std::size_t open = state.find('{');
    // A state without an object, or with a quoted "t" anywhere in it, is returned unchanged.
    if (open == std::string::npos || state.find("\"t\"") != std::string::npos)
        return state;
    std::string quoted;
    // Quotes and backslashes are escaped and control characters dropped, so the host cannot break
    // the JSON string.
    for (const char c : host) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            quoted += c;
    }
    const std::size_t next = state.find_first_not_of(" \t\r\n", open + 1);
    // An empty object must not get a trailing comma: for host "h", "{}" becomes {"t": "h"}, while
    // {"a": 1} becomes {"t": "h", "a": 1}.
    const bool empty = next != std::string::npos && state[next] == '}';
    return state.substr(0, open + 1) + "\"t\": \"" + quoted + "\"" + (empty ? "" : ", ") +
           state.substr(open + 1);
}

// A peer that closes TCP without a TLS close_notify shows up as stream_truncated, and that counts
// as a normal end here.
bool isCleanEnd(const std::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

// Copies until the source ends; true means a clean end. Each write finishes before the next read
// starts, so a slow receiver holds back the sender and one buffer is enough.
template <class From, class To> asio::awaitable<bool> pump(From& from, To& to) {
    // Not a zero-filled vector: clearing 64 KiB per direction per tunnel was most of the
    // node's work in a burst of small requests.
    constexpr std::size_t kSize = 64 * 1024;
    std::unique_ptr<char[]> buffer(new char[kSize]);
    for (;;) {
        std::error_code ec;
        const std::size_t n = co_await from.async_read_some(
            asio::buffer(buffer.get(), kSize), asio::redirect_error(asio::use_awaitable, ec));
        // Bytes are forwarded before ec is examined, so data that comes along with an end or error
        // is not lost.
        if (n > 0) {
            std::error_code writeError;
            co_await asio::async_write(to, asio::buffer(buffer.get(), n),
                                       asio::redirect_error(asio::use_awaitable, writeError));
            if (writeError)
                co_return false;
        }
        if (ec)
            co_return isCleanEnd(ec);
    }
}

} // namespace

// ---- TestCertificateAuthority

struct TestCertificateAuthority::Impl {
    KeyPtr key;
    CertPtr cert;
    std::string pem;
    std::string file;
};

// Makes a self-signed root: the issuer is its own subject and its own key signs it. The subject
// key identifier is needed later, as issued certificates refer to it.
TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : d(std::make_unique<Impl>()) {
    d->key = newKey();
    d->cert = newCertificate(d->key.get(), commonName);
    X509* cert = d->cert.get();
    require(X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1, "issuer");
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    require(X509_sign(cert, d->key.get(), EVP_sha256()) > 0, "CA signature");
    // The qualified name is needed because the member function certificatePem hides the free one
    // here.
    d->pem = tesk::test::certificatePem(cert);
    d->file = writeTemporaryFile(d->pem, "tesk-test-ca");
}

TestCertificateAuthority::~TestCertificateAuthority() {
    std::error_code ec;
    // The error_code overload does not throw, so a file already removed does no harm in the
    // destructor.
    std::filesystem::remove(d->file, ec);
}

const std::string& TestCertificateAuthority::certificatePem() const {
    return d->pem;
}

const std::string& TestCertificateAuthority::certificateFile() const {
    return d->file;
}

// Issues a certificate with a new key of its own, signed by this authority, and returns both as
// PEM. At least one DNS name or address is required: with both lists empty, at(0) throws.
PemPair TestCertificateAuthority::issueServerCertificate(
    const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const {
    KeyPtr key = newKey();
    const std::string commonName = dnsNames.empty() ? ipAddresses.at(0) : dnsNames.front();
    CertPtr cert = newCertificate(key.get(), commonName);
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(d->cert.get())) == 1, "issuer");
    std::string names;
    for (const std::string& name : dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + name;
    for (const std::string& address : ipAddresses)
        names += (names.empty() ? "IP:" : ",IP:") + address;
    addExtension(cert.get(), d->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), d->cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), d->cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), d->cert.get(), NID_subject_alt_name, names);
    addExtension(cert.get(), d->cert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), d->cert.get(), NID_authority_key_identifier, "keyid:always");
    require(X509_sign(cert.get(), d->key.get(), EVP_sha256()) > 0, "server signature");
    return {tesk::test::certificatePem(cert.get()), keyPem(key.get())};
}

// ---- http

namespace http {

// Names are compared without regard to case; the first match wins when a header is repeated.
std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name))
            return value;
    }
    return std::nullopt;
}

// Splits a head into request line and headers; no result when the first line has no line end or
// space, or a header has no colon. In "CONNECT a:443 HTTP/1.1" the spaces are at 7 and 13, so the
// target is the 13 - 7 - 1 = 5 characters "a:443".
std::optional<Request> parseRequest(std::string_view head) {
    Request request;
    std::size_t end = head.find("\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = head.substr(0, end);
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    // A bare request line without a version is taken as well.
    const std::size_t second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (second != std::string_view::npos)
        request.version = line.substr(second + 1);
    std::size_t pos = end + 2;
    // Stops at the blank line, where end equals pos, or when no further line end exists, as after
    // a bare request line.
    while ((end = head.find("\r\n", pos)) != std::string_view::npos && end != pos) {
        const std::string_view field = head.substr(pos, end - pos);
        pos = end + 2;
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    return request;
}

} // namespace http

// ---- TestNode

struct TestNode::Impl {
    explicit Impl(Options options);
    ~Impl();

    asio::awaitable<void> serve(tcp::socket socket);
    asio::awaitable<int> openTarget(const std::string& target, tcp::socket& socket);
    static asio::awaitable<void> relay(std::shared_ptr<Tunnel> tunnel, bool towardsTarget);

    Options options;
    std::shared_ptr<const TestCertificateAuthority> ca;
    LoopbackServer server;

    // Guards the records, the state status and cut, and those options that setters change while
    // the server runs. It is held only for short copies and never across a co_await.
    mutable std::mutex mutex;
    std::vector<NodeConnectRecord> connects;
    std::vector<std::string> stateQueries;
    int stateStatus = 200;
    // How much of a state reply to send: a count from the start, or a negative number to leave off
    // at the end. Unset sends it whole.
    std::optional<int> stateCut;
    int failedHandshakes = 0;
    std::atomic<int> openTunnels{0};
    // Initialised from server, so it must stay declared after it.
    std::uint16_t port = server.port();
};

TestNode::Impl::Impl(Options opts) : options(std::move(opts)) {
    ca = options.ca ? options.ca
                    : std::make_shared<const TestCertificateAuthority>("tesk test node CA");
    // The certificate is in place before start, since connections may arrive as soon as the server
    // runs.
    server.useCertificate(ca->issueServerCertificate());
    server.start([this](tcp::socket socket) { return serve(std::move(socket)); }, options.threads,
                 "test-node");
}

TestNode::Impl::~Impl() {
    // Stopped here, not by the member's own destructor: the records, mutex and counter are
    // declared after server and would be destroyed before it while handlers still use them.
    server.stop();
}

// Connects socket to the target and returns the status to report: 400 for a malformed target, 403
// when no loopback address is left, 502 when resolving or connecting fails, 200 once connected.
asio::awaitable<int> TestNode::Impl::openTarget(const std::string& target, tcp::socket& socket) {
    const auto parts = splitTarget(target);
    if (!parts)
        co_return 400;
    std::error_code ec;
    std::vector<tcp::endpoint> loopback;
    const asio::ip::address literal = asio::ip::make_address(parts->first, ec);
    if (!ec) {
        // An address needs no resolver (whose one thread would serialise a burst).
        const int number = std::atoi(parts->second.c_str());
        if (literal.is_loopback() && number > 0 && number < 65536)
            loopback.emplace_back(literal, static_cast<unsigned short>(number));
    } else {
        ec.clear();
        tcp::resolver resolver(socket.get_executor());
        const auto results = co_await resolver.async_resolve(
            parts->first, parts->second, asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return 502;
        // A name may resolve to several addresses; only its loopback ones are kept and tried.
        for (const auto& entry : results) {
            if (entry.endpoint().address().is_loopback())
                loopback.push_back(entry.endpoint());
        }
    }
    if (loopback.empty())
        co_return 403;
    co_await asio::async_connect(socket, loopback, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return 502;
    socket.set_option(tcp::no_delay(true), ec);
    co_return 200;
}

asio::awaitable<void> TestNode::Impl::serve(tcp::socket socket) {
    std::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    const auto executor = socket.get_executor();
    // The tunnel owns the client stream from the start, even for requests that never become a
    // tunnel, so the stream need not be moved once TLS is running. Its target socket stays
    // unopened until openTarget.
    auto tunnel =
        std::make_shared<Tunnel>(TlsStream(std::move(socket), server.tls()), tcp::socket(executor));
    TlsStream& client = tunnel->client;
    // In this mode OpenSSL frees its buffers whenever a connection is idle; clearing it keeps them
    // allocated between records.
    SSL_clear_mode(client.native_handle(), SSL_MODE_RELEASE_BUFFERS);

    co_await client.async_handshake(asio::ssl::stream_base::server,
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        std::lock_guard lock(mutex);
        ++failedHandshakes;
        co_return;
    }
    std::string buffer;
    const std::size_t headEnd = co_await readHead(client, buffer, ec);
    if (ec)
        co_return;
    const auto request = http::parseRequest(std::string_view(buffer).substr(0, headEnd));
    if (!request) {
        // The temporary reply string lives until the end of the whole co_await expression, so the
        // buffer stays valid during the write.
        co_await asio::async_write(client, asio::buffer(statusText(400)),
                                   asio::redirect_error(asio::use_awaitable, ec));
        co_await closeTls(client);
        co_return;
    }

    constexpr std::string_view kStatePath = "/system/state";
    if (request->method == "GET" &&
        std::string_view(request->target).substr(0, kStatePath.size()) == kStatePath) {
        std::string host;
        const std::size_t t = request->target.find("t=");
        // In "/system/state?t=h&x=1" t is 14 and '&' is at 17, so 17 - 14 - 2 = 1 character is
        // taken. Without '&' the length comes out huge and substr takes the rest.
        if (t != std::string::npos)
            host = request->target.substr(t + 2, request->target.find('&', t) - t - 2);
        std::string body;
        int delayMs = 0;
        int status = 200;
        std::optional<int> cut;
        {
            // Everything the reply needs is copied under the lock, so a delayed answer keeps the
            // values from when the query arrived.
            std::lock_guard lock(mutex);
            stateQueries.push_back(host);
            body = withHost(options.stateJson, host);
            delayMs = options.stateDelayMs;
            status = stateStatus;
            cut = stateCut;
        }
        if (delayMs > 0) {
            asio::steady_timer wait(executor, std::chrono::milliseconds(delayMs));
            co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        std::string answer =
            "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Failed") +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        if (cut) {
            const std::size_t size = answer.size();
            // Content-Length still states the full body, so the client sees a broken-off reply.
            // For 100 bytes, a cut of 10 sends the first 10 and -5 sends the first 95; the clamps
            // keep a larger cut from growing the text or wrapping below zero.
            answer.resize(*cut >= 0 ? std::min(size, std::size_t(*cut))
                                    : size - std::min(size, std::size_t(-*cut)));
        }
        co_await asio::async_write(client, asio::buffer(answer),
                                   asio::redirect_error(asio::use_awaitable, ec));
        co_await closeTls(client);
        co_return;
    }
    if (request->method != "CONNECT") {
        co_await asio::async_write(client, asio::buffer(statusText(400)),
                                   asio::redirect_error(asio::use_awaitable, ec));
        co_await closeTls(client);
        co_return;
    }

    NodeConnectRecord record;
    record.target = request->target;
    record.proxyAuthorization = request->header("Proxy-Authorization").value_or("");
    record.device = request->header("X-Device").value_or("");
    record.userAgent = request->header("User-Agent").value_or("");
    std::string expectedAuthorization;
    std::string expectedDevice;
    {
        std::lock_guard lock(mutex);
        expectedAuthorization = "Basic " + base64(options.uid + ":" + options.token);
        expectedDevice = options.device;
    }
    // Credentials and device must both match exactly; otherwise the target is never contacted.
    if (record.proxyAuthorization != expectedAuthorization || record.device != expectedDevice)
        record.status = 407;
    else
        record.status = co_await openTarget(record.target, tunnel->target);
    {
        std::lock_guard lock(mutex);
        // Recorded before the reply goes out, refused requests included, so a test that has
        // received the reply finds the entry.
        connects.push_back(record);
    }
    co_await asio::async_write(client, asio::buffer(statusText(record.status)),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (record.status != 200) {
        co_await closeTls(client);
        co_return;
    }
    // A client may send tunnel data right behind its head. Those bytes have already been read from
    // the TLS stream, so they must reach the target before the relay starts or they would be lost.
    if (!ec && headEnd < buffer.size()) {
        co_await asio::async_write(tunnel->target,
                                   asio::buffer(buffer.data() + headEnd, buffer.size() - headEnd),
                                   asio::redirect_error(asio::use_awaitable, ec));
    }
    // Covers a failed 200 reply as well as failed early data. The tunnel is not counted yet, so
    // closing it leaves openTunnels alone.
    if (ec) {
        tunnel->close();
        co_return;
    }
    // Counted before either relay starts, so a direction that ends at once cannot lower the count
    // first. Each relay holds its own share of the tunnel, which keeps it alive after serve
    // returns.
    ++openTunnels;
    tunnel->openCount = &openTunnels;
    asio::co_spawn(executor, relay(tunnel, true), asio::detached);
    asio::co_spawn(executor, relay(tunnel, false), asio::detached);
}

asio::awaitable<void> TestNode::Impl::relay(std::shared_ptr<Tunnel> tunnel, bool towardsTarget) {
    std::error_code ec;
    bool clean = false;
    if (towardsTarget) {
        clean = co_await pump(tunnel->client, tunnel->target);
        // Only the sending side is shut, so the target learns that the input has ended while its
        // answer can still flow back.
        if (clean)
            tunnel->target.shutdown(tcp::socket::shutdown_send, ec);
    } else {
        clean = co_await pump(tunnel->target, tunnel->client);
        if (clean)
            tunnel->client.lowest_layer().shutdown(tcp::socket::shutdown_send, ec);
    }
    // A failure in one direction closes both sockets at once, which also ends the other
    // direction's pending read. After a clean end the tunnel stays open until the second direction
    // finishes.
    if (!clean || ++tunnel->directionsDone == 2)
        tunnel->close();
}

TestNode::TestNode() : TestNode(Options{}) {}

TestNode::TestNode(Options options) : d(std::make_unique<Impl>(std::move(options))) {}

TestNode::~TestNode() = default;

std::uint16_t TestNode::port() const {
    // Needs no lock, as the port is fixed during construction.
    return d->port;
}

const std::string& TestNode::caPem() const {
    return d->ca->certificatePem();
}

const std::string& TestNode::caFile() const {
    return d->ca->certificateFile();
}

void TestNode::setExpectedCredentials(std::string uid, std::string token, std::string device) {
    // All three change under one lock, so no request is checked against a mix of old and new
    // values.
    std::lock_guard lock(d->mutex);
    d->options.uid = std::move(uid);
    d->options.token = std::move(token);
    d->options.device = std::move(device);
}

void TestNode::setStateJson(std::string json) {
    std::lock_guard lock(d->mutex);
    d->options.stateJson = std::move(json);
}

void TestNode::setStateDelay(int milliseconds) {
    std::lock_guard lock(d->mutex);
    d->options.stateDelayMs = milliseconds;
}

void TestNode::setStateStatus(int status) {
    std::lock_guard lock(d->mutex);
    d->stateStatus = status;
}

void TestNode::setStateCut(std::optional<int> bytes) {
    std::lock_guard lock(d->mutex);
    d->stateCut = bytes;
}

std::vector<NodeConnectRecord> TestNode::connects() const {
    std::lock_guard lock(d->mutex);
    // Returns a copy, so the caller can go through it while connections add more; call again for
    // newer entries.
    return d->connects;
}

std::vector<std::string> TestNode::stateQueries() const {
    std::lock_guard lock(d->mutex);
    return d->stateQueries;
}

int TestNode::failedHandshakes() const {
    std::lock_guard lock(d->mutex);
    return d->failedHandshakes;
}

int TestNode::openTunnels() const {
    // The number open right now, not a total: it falls again as tunnels close.
    return d->openTunnels.load();
}

void TestNode::clearRecords() {
    // Empties the logs only. Settings stay, and so does openTunnels, because tunnels still open
    // will subtract themselves later.
    std::lock_guard lock(d->mutex);
    d->connects.clear();
    d->stateQueries.clear();
    d->failedHandshakes = 0;
}

} // namespace tesk::test
