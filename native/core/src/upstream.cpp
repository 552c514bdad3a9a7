/*
 * Opens TLS connections to the node named in the proxy settings and speaks HTTP/1.1 on them:
 * CONNECT requests for tunnels, and a state request as a probe. create() turns the settings into
 * ready strings and TLS objects once, and the coroutines then only read them. A tunnel takes
 * makeStream(), connect() and requestTunnel() on the same stream, in that order; answers() does
 * its own connecting and closes the socket after the exchange. PhaseLimit ends a wait that lasts
 * too long by closing the socket, so a timeout looks like an ordinary socket error and ranOut() is
 * what tells the two apart.
 */
#include "upstream.h"

#include "descriptors.h"
#include "log.h"
#include "stream_io.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string_view>

namespace tesk::core {
namespace {

// A node answer longer than this is not a proxy answer.
constexpr std::size_t kMaxNodeHead = std::size_t(16) * 1024;

// Bounds one phase of opening a tunnel: when the phase outlasts its limit, the node's socket is
// closed (and a lookup stopped), which ends whatever the phase was waiting for.
class PhaseLimit {
public:
    // The resolver is passed when the phase includes a name lookup: a lookup does not use the
    // socket, so closing the socket alone would not end it.
    explicit PhaseLimit(asio::ip::tcp::socket& socket, asio::ip::tcp::resolver* resolver = nullptr)
        : socket_(socket), resolver_(resolver), timer_(socket.get_executor()) {}
    // Destroying the timer cancels a pending wait but not a handler already queued with success.
    // That handler finds kDone instead of its own number and returns before it touches the socket
    // or the resolver.
    ~PhaseLimit() { *phase_ = kDone; }
    PhaseLimit(const PhaseLimit&) = delete;
    PhaseLimit& operator=(const PhaseLimit&) = delete;

    void start(std::chrono::milliseconds limit) {
        // A handler of an earlier phase may already be queued when this one starts; the phase
        // number tells it that its time is no longer the current one.
        const int phase = ++*phase_;
        // Setting a new expiry also cancels the wait of the phase before, whose handler then gets
        // an error and returns.
        timer_.expires_after(limit);
        timer_.async_wait(
            [this, phase, current = phase_, ran = ranOut_](const std::error_code& ec) {
                // Both tests use only captured values, because the object behind "this" may be
                // gone by now. Members are touched only after the phase is known to be still
                // running.
                if (ec || *current != phase)
                    return;
                *ran = true;
                // The flag is set before the cancel and the close, so the coroutine they resume
                // already finds ranOut() true.
                std::error_code ignored;
                if (resolver_)
                    resolver_->cancel();
                socket_.close(ignored);
            });
    }
    // Stays true once set; a later start() does not reset it.
    bool ranOut() const { return *ranOut_; }

private:
    // Phases count up from 1, so this value matches none of them.
    static constexpr int kDone = -1;
    asio::ip::tcp::socket& socket_;
    asio::ip::tcp::resolver* resolver_;
    asio::steady_timer timer_;
    // Shared with the handlers, which may run after this object is gone.
    std::shared_ptr<int> phase_ = std::make_shared<int>(0);
    std::shared_ptr<bool> ranOut_ = std::make_shared<bool>(false);
};

// What the node said to one request: its answer up to the end of the head (headEnd), or why
// there is none.
struct NodeAnswer {
    std::string text;
    // Bytes of text from this offset on arrived together with the head but are not part of it.
    std::size_t headEnd = 0;
    std::error_code ec;
    bool ranOut = false;
};

// Sends request and reads the head of the node's answer, both within limit.
asio::awaitable<NodeAnswer> askNode(TlsStream& stream, const std::string& request,
                                    std::chrono::milliseconds limit) {
    NodeAnswer answer;
    PhaseLimit phase(stream.next_layer());
    phase.start(limit);
    co_await asio::async_write(stream, asio::buffer(request),
                               asio::redirect_error(asio::use_awaitable, answer.ec));
    // After a failed write the read is skipped, so ec keeps the write's error and headEnd stays 0.
    if (!answer.ec)
        answer.headEnd = co_await readHead(stream, answer.text, kMaxNodeHead, answer.ec);
    answer.ranOut = phase.ranOut();
    co_return answer;
}

} // namespace

std::shared_ptr<const Upstream> Upstream::create(const ProxySettings& settings, NodeTls& tls,
                                                 NodeLimits limits) {
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<Upstream> upstream(new Upstream);
    upstream->limits_ = limits;
    // Without a node only the limits are set; peer_ stays null, which is what hasNode() reports.
    if (!settings.hasNode())
        return upstream;

    upstream->context_ = tls.context();
    upstream->peer_ = tls.peer(settings);
    upstream->nodeAddress_ = settings.nodeAddress;
    upstream->nodePortNumber_ = settings.nodePort;
    upstream->nodePort_ = std::to_string(settings.nodePort);
    std::error_code ec;
    asio::ip::address literal = asio::ip::make_address(settings.nodeAddress, ec);
    // A host name fails to parse as an address and leaves nodeLiteral_ empty, which makes
    // connectWithin() look it up.
    if (!ec)
        upstream->nodeLiteral_ = literal;
    upstream->allowIpv6_ = settings.allowIpv6;
    // One of the two is enough for the header: uid "7" with token "ab" encodes "7:ab", and uid "7"
    // alone encodes "7:". With both empty, connectRequest() leaves the header out.
    if (!settings.uid.empty() || !settings.token.empty())
        upstream->authorization_ = "Basic " + http::base64(settings.uid + ":" + settings.token);
    // These texts end up in header lines joined by hand, where a line break would begin another
    // header, so they pass through headerSafe first.
    upstream->device_ = http::headerSafe(settings.device);
    std::string client = http::headerSafe(settings.app);
    if (!client.empty() && !settings.appVersion.empty())
        client += "/" + http::headerSafe(settings.appVersion);
    // App "Foo" with version "2.1" gives "Foo/2.1 tesk-core/..."; without an app its version is
    // dropped too and only the "tesk-core/" part remains.
    upstream->userAgent_ = (client.empty() ? "" : client + " ") + "tesk-core/" TESK_CORE_VERSION;
    const std::string name =
        http::headerSafe(settings.nodeName.empty() ? settings.nodeAddress : settings.nodeName);
    // Asks the node to close afterwards, since answers() uses its connection for this one request.
    upstream->stateRequest_ = "GET /system/state?t=" + name + " HTTP/1.1\r\nHost: " + name +
                              "\r\nUser-Agent: " + upstream->userAgent_ +
                              "\r\nConnection: close\r\n\r\n";
    return upstream;
}

std::unique_ptr<TlsStream> Upstream::makeStream(const asio::any_io_executor& executor) const {
    auto stream = std::make_unique<TlsStream>(executor, *context_);
    // The peer's checks must be on the SSL handle before the handshake; connectWithin() refuses a
    // stream whose name check is missing.
    peer_->prepare(stream->native_handle());
    return stream;
}

asio::awaitable<TunnelResult> Upstream::connect(TlsStream& stream) const {
    co_return co_await connectWithin(stream, limits_.connect);
}

asio::awaitable<bool> Upstream::answers(TlsStream& stream) const {
    static constexpr unsigned char kHttp1[] = "\x08http/1.1";
    // ALPN wants each name preceded by its length: one byte of 8, then the 8 characters, so 9
    // bytes without the literal's terminator. It must be set before the handshake, and keeps the
    // node from choosing HTTP/2, which the plain-text state request could not use.
    SSL_set_alpn_protos(stream.native_handle(), kHttp1, sizeof kHttp1 - 1);
    const TunnelResult connected = co_await connectWithin(stream, limits_.check);
    if (!connected.ok)
        co_return false;
    const NodeAnswer answer = co_await askNode(stream, stateRequest_, limits_.check);
    std::error_code ignored;
    stream.next_layer().close(ignored);
    // A 503 counts as much as a 200; the status line only has to parse.
    co_return !answer.ec && !answer.ranOut &&
        http::parseResponseStatus(std::string_view(answer.text).substr(0, answer.headEnd))
            .has_value();
}

asio::awaitable<TunnelResult>
Upstream::connectWithin(TlsStream& stream, std::chrono::milliseconds connectLimit) const {
    // Checked before any byte goes out: such a node would get the credentials unverified.
    if (!NodePeer::checksName(stream.native_handle()))
        co_return unreachable("the node's name cannot be checked against its certificate",
                              "tls_certificate_error");
    std::error_code ec;
    auto& socket = stream.next_layer();
    asio::ip::tcp::resolver resolver(stream.get_executor());
    PhaseLimit limit(socket, &resolver);

    // One limit spans lookup, TCP connect and TLS handshake: with 10 s, a lookup of 3 s leaves 7 s
    // for the other two.
    limit.start(connectLimit);
    // allowIpv6_ governs lookups only; an IPv6 literal is connected to whatever it says.
    if (nodeLiteral_) {
        co_await socket.async_connect({*nodeLiteral_, nodePortNumber_},
                                      asio::redirect_error(asio::use_awaitable, ec));
    } else {
        asio::ip::tcp::resolver::results_type endpoints;
        if (allowIpv6_) {
            endpoints = co_await resolver.async_resolve(
                nodeAddress_, nodePort_, asio::ip::resolver_base::numeric_service,
                asio::redirect_error(asio::use_awaitable, ec));
        } else {
            endpoints =
                co_await resolver.async_resolve(asio::ip::tcp::v4(), nodeAddress_, nodePort_,
                                                asio::ip::resolver_base::numeric_service,
                                                asio::redirect_error(asio::use_awaitable, ec));
        }
        // A lookup stopped by the limit also sets ec. It is passed over here so that the check
        // below reports a timeout and not a DNS error.
        if (ec && !limit.ranOut())
            co_return unreachable("the node's address could not be resolved: " + ec.message(),
                                  "dns_error");
        // Tries the resolved endpoints in turn until one connects, so ec is set only when none
        // did.
        if (!ec)
            co_await asio::async_connect(socket, endpoints,
                                         asio::redirect_error(asio::use_awaitable, ec));
    }
    if (limit.ranOut())
        co_return timedOut("the node could not be connected in time", "connection_timeout");
    // Running out of descriptors is this process's own shortage, so it gets a kind of its own and
    // is sorted out before the errors that blame the node.
    if (outOfDescriptors(ec)) {
        TunnelResult full;
        full.kind = TunnelFailure::ProxyFull;
        full.proxyError = "connection_limit_reached";
        full.failure = "the proxy has no descriptor left for a connection to the node (" +
                       ec.message() + "); the node was not tried";
        co_return full;
    }
    if (ec)
        co_return unreachable("the node could not be reached: " + ec.message(),
                              ec == asio::error::connection_refused ? "connection_refused"
                                                                    : "destination_unavailable");
    // Sends small writes at once instead of gathering them. A failure here is ignored: the
    // handshake overwrites ec.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);

    co_await stream.async_handshake(asio::ssl::stream_base::client,
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (limit.ranOut())
        co_return timedOut("the node did not complete TLS in time", "connection_timeout");
    // The verify result is asked for even when the handshake reported no error, so a certificate
    // that failed its check is refused in either case.
    if (ec || SSL_get_verify_result(stream.native_handle()) != X509_V_OK) {
        const long verify = SSL_get_verify_result(stream.native_handle());
        // A certificate problem takes precedence over ec, whose message is less specific: an
        // expired certificate is reported as such, with "tls_certificate_error".
        co_return unreachable("TLS with the node failed: " +
                                  (verify != X509_V_OK
                                       ? std::string(X509_verify_cert_error_string(verify))
                                       : ec.message()),
                              verify != X509_V_OK ? "tls_certificate_error" : "tls_protocol_error");
    }
    TunnelResult result;
    result.ok = true;
    co_return result;
}

// Meaningful only after the handshake. When no protocol was agreed on, name stays null and the
// empty view falls to HTTP/1.1.
NodeProtocol Upstream::chosenProtocol(TlsStream& stream) {
    const unsigned char* name = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(stream.native_handle(), &name, &length);
    return std::string_view(reinterpret_cast<const char*>(name), name ? length : 0) == "h2"
               ? NodeProtocol::Http2
               : NodeProtocol::Http1;
}

asio::awaitable<TunnelResult> Upstream::requestTunnel(TlsStream& stream,
                                                      const http::Authority& target) const {
    const NodeAnswer answer = co_await askNode(stream, connectRequest(target), limits_.reply);
    // Checked before ec, because the close that ends an overdue wait leaves an error there as
    // well.
    if (answer.ranOut)
        co_return timedOut("the node did not answer in time", "http_response_timeout");
    if (answer.ec)
        co_return unreachable("the node gave no answer: " + answer.ec.message(),
                              "http_response_incomplete");
    const std::size_t headEnd = answer.headEnd;
    const auto status = http::parseResponseStatus(std::string_view(answer.text).substr(0, headEnd));
    if (!status)
        co_return unreachable("the node's answer is not HTTP", "http_protocol_error");
    TunnelResult result;
    result.nodeStatus = *status;
    // Only 200 opens the tunnel; even another 2xx status counts as a refusal. nodeStatus is
    // already set, so the caller sees a 407, for example, in the result.
    if (*status != 200) {
        result.kind = TunnelFailure::NodeRefused;
        result.failure = "the node refused the tunnel with status " + std::to_string(*status);
        co_return result;
    }
    result.ok = true;
    // Bytes read past the head already belong to the tunnel and cannot be read from the stream
    // again. With a head of 19 bytes in a text of 25, the last 6 go here.
    result.early = answer.text.substr(headEnd);
    co_return result;
}

void Upstream::noteFailure(const std::string& failure) const {
    // exchange() gives the old value, so when several threads fail at once exactly one of them
    // sees false and logs.
    if (failureLogged_.exchange(true))
        return;
    logLine(failure + " (the proxy goes on serving; further failures are not logged until the "
                      "proxy is switched on again)");
}

std::string Upstream::connectRequest(const http::Authority& target) const {
    const std::string authority = target.text();
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!authorization_.empty())
        request += "Proxy-Authorization: " + authorization_ + "\r\n";
    if (!device_.empty())
        request += "X-Device: " + device_ + "\r\n";
    // The second line break is the empty line that ends the head; without it the node would wait
    // for more headers.
    request += "User-Agent: " + userAgent_ + "\r\n\r\n";
    return request;
}

} // namespace tesk::core
