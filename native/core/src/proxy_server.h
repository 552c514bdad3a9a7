#pragma once

#include "upstream.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace tesk::core {

class ProxySession;

// The local HTTP proxy. It listens on 127.0.0.1 only: anything on the network that could reach
// it would ride on the user's session with the node. Every member is used on the loop thread
// only.
class ProxyServer {
public:
    explicit ProxyServer(asio::io_context& io);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // Listens on port, or when already listening there takes upstream for the connections
    // accepted from now on. Returns the error of a failed bind.
    std::error_code start(std::uint16_t port, std::shared_ptr<const Upstream> upstream);
    // Closes the listening socket and every connection at once, so the port is free on return.
    void stop();
    bool running() const { return acceptor_ != nullptr; }
    std::uint16_t port() const { return port_; }

    void forget(std::uint64_t sessionId);

private:
    asio::awaitable<void> acceptLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor);

    asio::io_context& io_;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::uint16_t port_ = 0;
    std::shared_ptr<const Upstream> upstream_;
    std::unordered_map<std::uint64_t, std::weak_ptr<ProxySession>> sessions_;
    std::uint64_t nextSessionId_ = 1;
};

} // namespace tesk::core
