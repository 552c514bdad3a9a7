/*
 * Answers HTTP requests on loopback connections, in the clear or inside TLS, with small fixed
 * answers, echoes and generated bytes. LoopbackServer hands each connection to accept, which picks
 * the plain or TLS path; both run the same serve loop and then finish, so the last answer gets out
 * before the socket closes. Connections may run on several threads at once, and the list of
 * request heads they share is guarded by a mutex. The server threads use the Impl, so they have to
 * end before its members go.
 */
#include "support/origin_server.h"

#include "support/loopback_server.h"
#include "support/test_node.h"

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <mutex>

namespace tesk::test {
namespace {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
using namespace std::chrono_literals;

constexpr std::size_t kPayloadBlock = 64 * 1024;
constexpr std::size_t kMaxBody = 256 * 1024 * 1024;
// Once this many heads are held, record drops later ones: the oldest are kept, and a long
// benchmark does not grow the list without end.
constexpr std::size_t kMaxRecordedHeads = 1000;

// Filled once by a xorshift generator from a fixed seed, taking the top byte of each state, so
// each run serves the same bytes. The static is initialised safely even when several server
// threads ask first, and it lives on, so writes can point into it without a copy.
const std::string& payloadBlock() {
    static const std::string block = [] {
        std::string bytes(kPayloadBlock, '\0');
        std::uint32_t state = 0x9e3779b9u;
        for (char& c : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = static_cast<char>(state >> 24);
        }
        return bytes;
    }();
    return block;
}

// Ends the connection without losing what was sent: plain TCP half-closes and waits for the
// peer's end; TLS sends close_notify. Either way within a limit.
asio::awaitable<void> finish(tcp::socket& socket) {
    std::error_code ec;
    // Closing with unread input can make TCP reset the connection and lose an answer still on its
    // way. So only the sending side ends here, and the loop below discards input until the peer
    // ends too. If the shutdown itself fails, the loop is skipped.
    socket.shutdown(tcp::socket::shutdown_send, ec);
    {
        // Closing the socket makes the pending read fail, which ends the loop when a peer stays
        // silent. The inner scope ends the guard before the final close.
        const CloseDeadline limit(socket.get_executor(), 2s, [&socket] {
            std::error_code ignored;
            socket.close(ignored);
        });
        std::array<char, 4096> sink;
        while (!ec)
            co_await socket.async_read_some(asio::buffer(sink),
                                            asio::redirect_error(asio::use_awaitable, ec));
    }
    socket.close(ec);
}

asio::awaitable<void> finish(TlsStream& stream) {
    std::error_code ec;
    {
        const CloseDeadline limit(stream.get_executor(), 2s, [&stream] {
            std::error_code ignored;
            stream.next_layer().close(ignored);
        });
        // Sends close_notify and waits for the peer's; the limit above closes the TCP socket
        // underneath if that takes too long.
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
    stream.next_layer().close(ec);
}

template <class Stream> asio::awaitable<bool> readMore(Stream& stream, std::string& buffer) {
    // Read into a chunk and append what came: growing the string first would clear 64 KiB for
    // every read of a small request.
    char chunk[16 * 1024];
    std::error_code ec;
    const std::size_t n = co_await stream.async_read_some(
        asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    buffer.append(chunk, n);
    // False only when the read failed and brought nothing; bytes that came with an error are still
    // handed on for parsing.
    co_return !ec || n > 0;
}

// The length is only announced, not checked against a body, which lets /cut promise more than it
// sends.
std::string responseHead(int status, std::size_t length, bool keepAlive) {
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(length) +
           (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
}

} // namespace

struct OriginServer::Impl {
    explicit Impl(Options opts);
    ~Impl();

    asio::awaitable<void> accept(tcp::socket socket);
    template <class Stream> asio::awaitable<void> serve(Stream& stream);
    asio::awaitable<void> servePlain(tcp::socket socket);
    asio::awaitable<void> serveTls(tcp::socket socket);
    void record(std::string head);

    Options options;
    std::unique_ptr<TestCertificateAuthority> ca;
    LoopbackServer server;
    // Read from the server, so it must stay declared after it: members are initialised in
    // declaration order.
    std::uint16_t port = server.port();
    mutable std::mutex mutex;
    std::vector<std::string> heads;
};

OriginServer::Impl::Impl(Options opts) : options(opts) {
    if (options.scheme == Scheme::Https) {
        ca = std::make_unique<TestCertificateAuthority>("tesk test origin CA");
        server.useCertificate(ca->issueServerCertificate());
    }
    // The certificate has to be in the TLS context before this, since connections are accepted
    // from here on.
    server.start([this](tcp::socket socket) { return accept(std::move(socket)); }, options.threads,
                 "test-origin");
}

OriginServer::Impl::~Impl() {
    // The list of heads and its mutex are declared after the server and would be destroyed before
    // it, so the threads must be joined first.
    server.stop();
}

void OriginServer::Impl::record(std::string head) {
    std::lock_guard lock(mutex);
    if (heads.size() < kMaxRecordedHeads)
        heads.push_back(std::move(head));
}

asio::awaitable<void> OriginServer::Impl::accept(tcp::socket socket) {
    std::error_code ec;
    // Sends small answers at once instead of holding them back to fill a packet. A failure here is
    // ignored, as the answers stay correct without it.
    socket.set_option(tcp::no_delay(true), ec);
    if (options.scheme == Scheme::Https)
        co_await serveTls(std::move(socket));
    else
        co_await servePlain(std::move(socket));
}

asio::awaitable<void> OriginServer::Impl::servePlain(tcp::socket socket) {
    co_await serve(socket);
    co_await finish(socket);
}

asio::awaitable<void> OriginServer::Impl::serveTls(tcp::socket socket) {
    TlsStream stream(std::move(socket), server.tls());
    std::error_code ec;
    co_await stream.async_handshake(asio::ssl::stream_base::server,
                                    asio::redirect_error(asio::use_awaitable, ec));
    // Without a finished handshake there is no TLS session to close, so the socket just goes with
    // the stream.
    if (ec)
        co_return;
    co_await serve(stream);
    co_await finish(stream);
}

template <class Stream> asio::awaitable<void> OriginServer::Impl::serve(Stream& stream) {
    // Holds what has been read but not used, across requests: a read may bring part of a head, or
    // a head with its body and the next request behind it.
    std::string buffer;
    for (;;) {
        std::size_t headEnd = std::string::npos;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            // Not a request line (a TLS hello, say): refuse at once rather than wait for a
            // head that never comes.
            if (!buffer.empty() && (buffer.front() < 'A' || buffer.front() > 'Z')) {
                std::error_code ec;
                const std::string answer = responseHead(400, 0, false);
                co_await asio::async_write(stream, asio::buffer(answer),
                                           asio::redirect_error(asio::use_awaitable, ec));
                co_return;
            }
            // The size is checked before each read of at most 16 KiB, so the buffer can reach 80
            // KiB before an unfinished head ends the connection.
            if (buffer.size() > 64 * 1024 || !co_await readMore(stream, buffer))
                co_return;
        }
        // Takes the blank line into the head. For "GET /hello HTTP/1.1" the search finds 19, so
        // the head is 23 bytes long and the body starts right after it.
        headEnd += 4;
        const std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd);
        // Recorded before parsing, so a head that is then refused with 400 shows up in
        // requestHeads as well.
        record(head);
        const auto request = http::parseRequest(head);
        std::error_code ec;
        if (!request) {
            const std::string answer = responseHead(400, 0, false);
            co_await asio::async_write(stream, asio::buffer(answer),
                                       asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        const auto connection = request->header("Connection").value_or("");
        const bool keepAlive = request->version == "HTTP/1.1" && connection != "close";

        std::size_t contentLength = 0;
        if (const auto length = request->header("Content-Length")) {
            const auto [ptr, error] =
                std::from_chars(length->data(), length->data() + length->size(), contentLength);
            // An unreadable or too large length ends the connection without an answer; the limit
            // matters because the whole body is held in memory.
            if (error != std::errc() || contentLength > kMaxBody)
                co_return;
        }
        while (buffer.size() < contentLength) {
            if (!co_await readMore(stream, buffer))
                co_return;
        }
        const std::string body = buffer.substr(0, contentLength);
        // Bytes past the body stay for the next round. With a length of 5 and 35 bytes buffered,
        // 30 remain as the start of the next request.
        buffer.erase(0, contentLength);

        constexpr std::string_view kBytes = "/bytes/";
        constexpr std::string_view kCut = "/cut/";
        const std::string_view target = request->target;
        if (request->method == "GET" && target == "/hello") {
            const std::string answer =
                responseHead(200, std::string_view(kHello).size(), keepAlive) + kHello;
            co_await asio::async_write(stream, asio::buffer(answer),
                                       asio::redirect_error(asio::use_awaitable, ec));
        } else if (request->method == "POST" && target == "/echo") {
            const std::string answer = responseHead(200, body.size(), keepAlive) + body;
            co_await asio::async_write(stream, asio::buffer(answer),
                                       asio::redirect_error(asio::use_awaitable, ec));
        } else if (request->method == "GET" && target.substr(0, kCut.size()) == kCut) {
            std::size_t size = 0;
            const std::string_view number = target.substr(kCut.size());
            std::from_chars(number.data(), number.data() + number.size(), size);
            // The bytes come from a single block, so N is capped at 65536. /cut/1000 announces
            // 2000 bytes and sends 1000; /cut/100000 announces 131072 and sends 65536.
            size = std::min(size, kPayloadBlock);
            const std::string answer =
                responseHead(200, 2 * size, keepAlive) + payloadBlock().substr(0, size);
            co_await asio::async_write(stream, asio::buffer(answer),
                                       asio::redirect_error(asio::use_awaitable, ec));
            // Leaves even on a keep-alive connection: the close is what cuts the answer short.
            co_return;
        } else if (request->method == "GET" && target.substr(0, kBytes.size()) == kBytes) {
            std::size_t size = 0;
            const std::string_view number = target.substr(kBytes.size());
            // A target without leading digits leaves the size at 0, which gives a 200 with an
            // empty body.
            std::from_chars(number.data(), number.data() + number.size(), size);
            const std::string answer = responseHead(200, size, keepAlive);
            co_await asio::async_write(stream, asio::buffer(answer),
                                       asio::redirect_error(asio::use_awaitable, ec));
            // Up to 16 blocks per write: big writes keep the origin out of the way of what is
            // being measured.
            const std::string& block = payloadBlock();
            std::size_t left = size;
            std::vector<asio::const_buffer> parts;
            while (!ec && left > 0) {
                parts.clear();
                // Each part points into the same static block from its start, so nothing is
                // copied. /bytes/1100000 takes two writes: 16 full blocks (1048576 bytes), then
                // one part of 51424.
                while (parts.size() < 16 && left > 0) {
                    const std::size_t n = std::min(left, block.size());
                    parts.push_back(asio::buffer(block.data(), n));
                    left -= n;
                }
                co_await asio::async_write(stream, parts,
                                           asio::redirect_error(asio::use_awaitable, ec));
            }
        } else {
            const std::string answer = responseHead(404, 0, keepAlive);
            co_await asio::async_write(stream, asio::buffer(answer),
                                       asio::redirect_error(asio::use_awaitable, ec));
        }
        // After a failed write the peer cannot tell where the next answer starts, so the
        // connection ends as it does without keep-alive.
        if (ec || !keepAlive)
            co_return;
    }
}

OriginServer::OriginServer() : OriginServer(Options{}) {}

OriginServer::OriginServer(Options options) : d(std::make_unique<Impl>(options)) {}

OriginServer::~OriginServer() = default;

std::uint16_t OriginServer::port() const {
    return d->port;
}

std::string OriginServer::url(const std::string& path) const {
    const bool https = d->options.scheme == Scheme::Https;
    return (https ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(d->port) + path;
}

std::string OriginServer::caFile() const {
    // Empty for plain HTTP, where no CA was made.
    return d->ca ? d->ca->certificateFile() : std::string();
}

std::vector<std::string> OriginServer::requestHeads() const {
    // Server threads may be adding heads meanwhile, so the caller gets a copy made under the lock.
    std::lock_guard lock(d->mutex);
    return d->heads;
}

void OriginServer::clearRecords() {
    std::lock_guard lock(d->mutex);
    d->heads.clear();
}

std::string OriginServer::payload(std::size_t size) {
    const std::string& block = payloadBlock();
    std::string out;
    out.reserve(size);
    // Repeats the block from its start just as /bytes does, so the two match byte for byte: 70000
    // bytes are one block of 65536 and the first 4464 of the next.
    while (out.size() < size)
        out.append(block, 0, std::min(block.size(), size - out.size()));
    return out;
}

} // namespace tesk::test
