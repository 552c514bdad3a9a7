#pragma once

#include "http_message.h"
#include "node_health.h"
#include "node_tls.h"
#include "node_tunnel.h"
#include "options.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tesk::core {

// The node of one proxy period (from one ProxyOn to the next): where it is, how its
// certificate is checked, and the credentials each CONNECT carries. Immutable once built, and
// shared by every connection of that period, on any loop thread.
class Upstream {
public:
    // Takes the checks for the node from tls (which loads the trust store when it must). Runs
    // on the caller's thread, so loading the trust store never stalls the connections on the
    // loop.
    static std::shared_ptr<const Upstream> create(const ProxySettings& settings, NodeTls& tls,
                                                  NodeLimits limits = {});

    bool hasNode() const { return peer_ != nullptr; }

    // A TLS stream set up to verify the node (see NodePeer::prepare). Only valid when
    // hasNode().
    std::unique_ptr<TlsStream> makeStream(const asio::any_io_executor& executor) const;

    // Connects to the node and completes and verifies the TLS handshake, within the connect
    // limit. Which protocol the connection then speaks, its ALPN tells (see chosenProtocol).
    // Cancel it by closing the stream's socket.
    asio::awaitable<TunnelResult> connect(TlsStream& stream) const;
    // Whether the node answers at all, within the check limit: a fresh connection offering
    // only HTTP/1.1, TLS, and any HTTP answer to a request for the node's state, which carries
    // no credentials. Cancel it by closing the stream's socket.
    asio::awaitable<bool> answers(TlsStream& stream) const;
    // Asks the node for a tunnel to target in HTTP/1.1 on a connection connect() made, within
    // the reply limit. Cancel it by closing the stream's socket.
    asio::awaitable<TunnelResult> requestTunnel(TlsStream& stream,
                                                const http::Authority& target) const;
    static NodeProtocol chosenProtocol(TlsStream& stream);

    // What each tunnel request carries besides its target; "" where it is left out.
    const std::string& authorization() const { return authorization_; }
    const std::string& device() const { return device_; }
    const std::string& userAgent() const { return userAgent_; }
    const NodeLimits& limits() const { return limits_; }
    // What this node left for later connections (tickets, its protocol); outlives the period.
    NodeSessions& sessions() const { return peer_->sessions(); }

    // How this period's node has been answering; shared by all its connections.
    NodeHealth& health() const { return *health_; }
    const std::shared_ptr<NodeHealth>& sharedHealth() const { return health_; }

    // Logs a failure the first time one happens in this proxy period, so a broken node shows
    // in the log without a line per connection.
    void noteFailure(const std::string& failure) const;

    Upstream(const Upstream&) = delete;
    Upstream& operator=(const Upstream&) = delete;

private:
    Upstream() = default;
    std::string connectRequest(const http::Authority& target) const;
    asio::awaitable<TunnelResult> connectWithin(TlsStream& stream,
                                                std::chrono::milliseconds limit) const;

    std::shared_ptr<asio::ssl::context> context_;
    std::shared_ptr<const NodePeer> peer_;
    std::string nodeAddress_;
    std::optional<asio::ip::address> nodeLiteral_;
    std::uint16_t nodePortNumber_ = 0;
    std::string nodePort_;
    bool allowIpv6_ = false;
    std::string authorization_;
    std::string device_;
    std::string userAgent_;
    std::string stateRequest_;
    NodeLimits limits_;
    std::shared_ptr<NodeHealth> health_ = std::make_shared<NodeHealth>();
    mutable std::atomic<bool> failureLogged_{false};
};

} // namespace tesk::core
