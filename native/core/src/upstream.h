#pragma once

#include "http_message.h"
#include "node_health.h"
#include "options.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tesk::core {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// How long the node may take: to be connected (TCP and TLS), and to answer the tunnel's
// CONNECT once connected. A node that lets either run out counts as not answering.
struct NodeLimits {
    static constexpr std::chrono::milliseconds kConnect{10000};
    static constexpr std::chrono::milliseconds kReply{15000};
    std::chrono::milliseconds connect = kConnect;
    std::chrono::milliseconds reply = kReply;
};

// Why a tunnel did not open.
enum class TunnelFailure {
    None,
    NodeUnreachable, // no connection, failed TLS or certificate check, no usable answer
    NodeTimedOut,    // a limit of NodeLimits ran out
    NodeRefused,     // the node answered, with a status other than 200 (nodeStatus)
};

// Outcome of opening a tunnel through the node.
struct TunnelResult {
    bool ok = false;
    TunnelFailure kind = TunnelFailure::None;
    int nodeStatus = 0;
    // The error type of a Proxy-Status header (RFC 9209) for a failure of the proxy's own.
    const char* proxyError = "";
    std::string failure; // for the log; never carries a credential
    std::string early;   // bytes the node sent after its "200" head, already meant for the client
};

// The node of one proxy period (from one ProxyOn to the next): where it is, how its
// certificate is checked, and the credentials each CONNECT carries. Immutable once built, and
// shared by every connection of that period, on any loop thread.
class Upstream {
public:
    // Builds the TLS context (system trust store plus the node CA file). Runs on the caller's
    // thread, so loading the trust store never stalls the connections on the loop.
    static std::shared_ptr<const Upstream> create(const ProxySettings& settings,
                                                  NodeLimits limits = {});

    bool hasNode() const { return context_ != nullptr; }

    // A TLS stream set up to verify the node: peer verification on, host name (or address)
    // check against the node name, SNI for a host name. Only valid when hasNode().
    std::unique_ptr<TlsStream> makeStream(const asio::any_io_executor& executor) const;

    // Connects to the node, completes and verifies the TLS handshake, and asks it for a tunnel
    // to target, each within its limit. Cancel it by closing the stream's socket.
    asio::awaitable<TunnelResult> open(TlsStream& stream, const http::Authority& target) const;

    // How this period's node has been answering; shared by all its connections.
    NodeHealth& health() const { return *health_; }
    const std::shared_ptr<NodeHealth>& sharedHealth() const { return health_; }

    // Logs a failure the first time one happens in this proxy period, so a broken node shows
    // in the log without a line per connection.
    void noteFailure(const std::string& failure) const;

    ~Upstream();
    Upstream(const Upstream&) = delete;
    Upstream& operator=(const Upstream&) = delete;

private:
    Upstream() = default;
    std::string connectRequest(const http::Authority& target) const;
    static int keepSession(SSL* ssl, SSL_SESSION* session);

    // Resumption tickets from this period's node, each used once. Resuming skips the
    // certificate chain and the node's signature, which is most of a handshake's cost;
    // every ticket came from a handshake that verified this same node name.
    mutable std::mutex sessionsMutex_;
    mutable std::deque<SSL_SESSION*> sessions_;

    std::shared_ptr<asio::ssl::context> context_;
    std::string nodeAddress_;
    std::optional<asio::ip::address> nodeLiteral_;
    std::uint16_t nodePortNumber_ = 0;
    std::string nodePort_;
    std::string nodeName_;
    bool nodeNameIsAddress_ = false;
    bool allowIpv6_ = false;
    std::string authorization_;
    std::string device_;
    std::string userAgent_;
    NodeLimits limits_;
    std::shared_ptr<NodeHealth> health_ = std::make_shared<NodeHealth>();
    mutable std::atomic<bool> failureLogged_{false};
};

} // namespace tesk::core
