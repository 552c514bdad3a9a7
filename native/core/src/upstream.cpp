#include "upstream.h"

#include "log.h"
#include "stream_io.h"
#include "system_roots.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace tesk::core {
namespace {

// A node answer longer than this is not a proxy answer.
constexpr std::size_t kMaxNodeHead = 16 * 1024;
// Enough tickets for a page's burst of connections; each holds the node's certificate.
constexpr std::size_t kMaxSessions = 256;

int upstreamIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Bounds one phase of opening a tunnel: when the phase outlasts its limit, the node's socket is
// closed (and a lookup stopped), which ends whatever the phase was waiting for.
class PhaseLimit {
public:
    PhaseLimit(asio::ip::tcp::socket& socket, asio::ip::tcp::resolver& resolver)
        : socket_(socket), resolver_(resolver), timer_(socket.get_executor()) {}
    ~PhaseLimit() { *phase_ = kDone; }
    PhaseLimit(const PhaseLimit&) = delete;
    PhaseLimit& operator=(const PhaseLimit&) = delete;

    void start(std::chrono::milliseconds limit) {
        // A handler of an earlier phase may already be queued when this one starts; the phase
        // number tells it that its time is no longer the current one.
        const int phase = ++*phase_;
        timer_.expires_after(limit);
        timer_.async_wait(
            [this, phase, current = phase_, ran = ranOut_](const std::error_code& ec) {
                if (ec || *current != phase)
                    return;
                *ran = true;
                std::error_code ignored;
                resolver_.cancel();
                socket_.close(ignored);
            });
    }
    bool ranOut() const { return *ranOut_; }

private:
    static constexpr int kDone = -1;
    asio::ip::tcp::socket& socket_;
    asio::ip::tcp::resolver& resolver_;
    asio::steady_timer timer_;
    // Shared with the handlers, which may run after this object is gone.
    std::shared_ptr<int> phase_ = std::make_shared<int>(0);
    std::shared_ptr<bool> ranOut_ = std::make_shared<bool>(false);
};

TunnelResult failedWith(TunnelFailure kind, std::string failure, const char* proxyError) {
    TunnelResult result;
    result.kind = kind;
    result.proxyError = proxyError;
    result.failure = std::move(failure);
    return result;
}

TunnelResult unreachable(std::string failure, const char* proxyError) {
    return failedWith(TunnelFailure::NodeUnreachable, std::move(failure), proxyError);
}

TunnelResult timedOut(std::string failure, const char* proxyError) {
    return failedWith(TunnelFailure::NodeTimedOut, std::move(failure), proxyError);
}

} // namespace

std::shared_ptr<const Upstream> Upstream::create(const ProxySettings& settings, NodeLimits limits) {
    std::shared_ptr<Upstream> upstream(new Upstream);
    upstream->limits_ = limits;
    if (!settings.hasNode())
        return upstream;

    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* raw = context->native_handle();
    SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION);
    if (const std::string failure = addSystemRoots(raw); !failure.empty())
        logLine("the system trust store could not be loaded: " + failure);
    std::error_code ec;
    if (!settings.nodeCaFile.empty()) {
        context->load_verify_file(settings.nodeCaFile, ec);
        if (ec)
            logLine("the node CA file " + settings.nodeCaFile +
                    " could not be loaded: " + ec.message());
    }
    // Never relaxed: a node whose certificate does not check out gets no credentials.
    context->set_verify_mode(asio::ssl::verify_peer);
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(raw, &Upstream::keepSession);
    SSL_CTX_set_ex_data(raw, upstreamIndex(), upstream.get());

    upstream->context_ = std::move(context);
    upstream->nodeAddress_ = settings.nodeAddress;
    upstream->nodePortNumber_ = settings.nodePort;
    upstream->nodePort_ = std::to_string(settings.nodePort);
    asio::ip::address literal = asio::ip::make_address(settings.nodeAddress, ec);
    if (!ec)
        upstream->nodeLiteral_ = literal;
    upstream->nodeName_ = settings.nodeName.empty() ? settings.nodeAddress : settings.nodeName;
    asio::ip::make_address(upstream->nodeName_, ec);
    upstream->nodeNameIsAddress_ = !ec;
    upstream->allowIpv6_ = settings.allowIpv6;
    if (!settings.uid.empty() || !settings.token.empty())
        upstream->authorization_ = "Basic " + http::base64(settings.uid + ":" + settings.token);
    upstream->device_ = http::headerSafe(settings.device);
    std::string client = http::headerSafe(settings.app);
    if (!client.empty() && !settings.appVersion.empty())
        client += "/" + http::headerSafe(settings.appVersion);
    upstream->userAgent_ = (client.empty() ? "" : client + " ") + "tesk-core/" TESK_CORE_VERSION;
    return upstream;
}

Upstream::~Upstream() {
    if (context_)
        SSL_CTX_set_ex_data(context_->native_handle(), upstreamIndex(), nullptr);
    for (SSL_SESSION* session : sessions_)
        SSL_SESSION_free(session);
}

int Upstream::keepSession(SSL* ssl, SSL_SESSION* session) {
    auto* upstream =
        static_cast<const Upstream*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), upstreamIndex()));
    if (!upstream || !SSL_SESSION_is_resumable(session))
        return 0;
    // A copy: OpenSSL marks the connection's own session object unusable when the connection
    // ends without a TLS close, which relayed connections routinely do; the ticket itself
    // stays good.
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (!copy)
        return 0;
    std::lock_guard lock(upstream->sessionsMutex_);
    if (upstream->sessions_.size() >= kMaxSessions) {
        SSL_SESSION_free(upstream->sessions_.front());
        upstream->sessions_.pop_front();
    }
    upstream->sessions_.push_back(copy);
    return 0;
}

std::unique_ptr<TlsStream> Upstream::makeStream(const asio::any_io_executor& executor) const {
    auto stream = std::make_unique<TlsStream>(executor, *context_);
    SSL* ssl = stream->native_handle();
    // Asio asks OpenSSL to free its record buffers whenever they are idle; a relay is never
    // idle for long, and allocating them again for every record costs throughput.
    SSL_clear_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (nodeNameIsAddress_) {
        X509_VERIFY_PARAM_set1_ip_asc(param, nodeName_.c_str());
    } else {
        X509_VERIFY_PARAM_set1_host(param, nodeName_.c_str(), nodeName_.size());
        SSL_set_tlsext_host_name(ssl, nodeName_.c_str());
    }
    const long now = static_cast<long>(std::time(nullptr));
    std::lock_guard lock(sessionsMutex_);
    while (!sessions_.empty()) {
        SSL_SESSION* session = sessions_.back();
        sessions_.pop_back();
        const bool fresh = SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session) > now;
        const bool resumable = fresh && SSL_set_session(ssl, session) == 1;
        SSL_SESSION_free(session);
        if (resumable)
            break;
    }
    return stream;
}

asio::awaitable<TunnelResult> Upstream::open(TlsStream& stream,
                                             const http::Authority& target) const {
    std::error_code ec;
    auto& socket = stream.next_layer();
    asio::ip::tcp::resolver resolver(stream.get_executor());
    PhaseLimit limit(socket, resolver);

    limit.start(limits_.connect);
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
        if (ec && !limit.ranOut())
            co_return unreachable("the node's address could not be resolved: " + ec.message(),
                                  "dns_error");
        if (!ec)
            co_await asio::async_connect(socket, endpoints,
                                         asio::redirect_error(asio::use_awaitable, ec));
    }
    if (limit.ranOut())
        co_return timedOut("the node could not be connected in time", "connection_timeout");
    if (ec)
        co_return unreachable("the node could not be reached: " + ec.message(),
                              ec == asio::error::connection_refused ? "connection_refused"
                                                                    : "destination_unavailable");
    socket.set_option(asio::ip::tcp::no_delay(true), ec);

    co_await stream.async_handshake(asio::ssl::stream_base::client,
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (limit.ranOut())
        co_return timedOut("the node did not complete TLS in time", "connection_timeout");
    if (ec || SSL_get_verify_result(stream.native_handle()) != X509_V_OK) {
        const long verify = SSL_get_verify_result(stream.native_handle());
        co_return unreachable("TLS with the node failed: " +
                                  (verify != X509_V_OK
                                       ? std::string(X509_verify_cert_error_string(verify))
                                       : ec.message()),
                              verify != X509_V_OK ? "tls_certificate_error" : "tls_protocol_error");
    }

    limit.start(limits_.reply);
    const std::string request = connectRequest(target);
    co_await asio::async_write(stream, asio::buffer(request),
                               asio::redirect_error(asio::use_awaitable, ec));
    std::string answer;
    std::size_t headEnd = 0;
    if (!ec)
        headEnd = co_await readHead(stream, answer, kMaxNodeHead, ec);
    if (limit.ranOut())
        co_return timedOut("the node did not answer in time", "http_response_timeout");
    if (ec)
        co_return unreachable("the node gave no answer: " + ec.message(),
                              "http_response_incomplete");
    const auto status = http::parseResponseStatus(std::string_view(answer).substr(0, headEnd));
    if (!status)
        co_return unreachable("the node's answer is not HTTP", "http_protocol_error");
    TunnelResult result;
    result.nodeStatus = *status;
    if (*status != 200) {
        result.kind = TunnelFailure::NodeRefused;
        result.failure = "the node refused the tunnel with status " + std::to_string(*status);
        co_return result;
    }
    result.ok = true;
    result.early = answer.substr(headEnd);
    co_return result;
}

void Upstream::noteFailure(const std::string& failure) const {
    if (failureLogged_.exchange(true))
        return;
    logLine(failure + " (requests through the proxy are refused; further failures are not logged "
                      "until the proxy is switched on again)");
}

std::string Upstream::connectRequest(const http::Authority& target) const {
    const std::string authority = target.text();
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!authorization_.empty())
        request += "Proxy-Authorization: " + authorization_ + "\r\n";
    if (!device_.empty())
        request += "X-Device: " + device_ + "\r\n";
    request += "User-Agent: " + userAgent_ + "\r\n\r\n";
    return request;
}

} // namespace tesk::core
