#pragma once

#include "http_message.h"
#include "options.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tesk::core {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// Outcome of opening a tunnel through the node.
struct TunnelResult {
    bool ok = false;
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
    static std::shared_ptr<const Upstream> create(const ProxySettings& settings);

    bool hasNode() const { return context_ != nullptr; }

    // A TLS stream set up to verify the node: peer verification on, host name (or address)
    // check against the node name, SNI for a host name. Only valid when hasNode().
    std::unique_ptr<TlsStream> makeStream(const asio::any_io_executor& executor) const;

    // Connects to the node, completes and verifies the TLS handshake, and asks it for a tunnel
    // to target. Cancel it by closing the stream's socket.
    asio::awaitable<TunnelResult> open(TlsStream& stream, const http::Authority& target) const;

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
    mutable std::atomic<bool> failureLogged_{false};
};

} // namespace tesk::core
