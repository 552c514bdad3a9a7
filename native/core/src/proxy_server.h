#pragma once

#include "loop.h"
#include "node_pool.h"
#include "upstream.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace tesk::core {

class ProxySession;

// Relay buffers, handed back when a connection ends: allocating 64 KiB twice per connection
// and returning it at once made the heap grow and shrink (page faults included) for every
// request of a burst. Any loop thread may use it.
class BufferPool {
public:
    static constexpr std::size_t kBufferSize = std::size_t(64) * 1024;
    using Buffer = std::unique_ptr<char[]>;
    Buffer take();
    void give(Buffer buffer);

private:
    static constexpr std::size_t kMaxKept = 64;
    std::mutex mutex_;
    std::vector<Buffer> free_;
};

// The local HTTP proxy. It listens on 127.0.0.1 only: anything on the network that could reach
// it would ride on the user's session with the node.
//
// The server's own state lives on the loop's home context; each connection lives on the
// context the loop hands it at accept.
class ProxyServer {
public:
    explicit ProxyServer(Loop& loop);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // On the loop's home context only, like everything below.
    // Listens on port, or when already listening there takes upstream for the connections
    // accepted from now on. Returns the error of a failed bind.
    std::error_code start(std::uint16_t port, std::shared_ptr<const Upstream> upstream);
    // Closes the listening socket, so the port is free on return, and closes every connection.
    void stop();
    bool running() const { return acceptor_ != nullptr; }
    std::uint16_t port() const { return port_; }

    // From any thread: a connection has ended.
    void forgetSoon(std::uint64_t sessionId);

private:
    asio::awaitable<void> acceptLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor);
    // Logs, once a period, that the cap was reached.
    void noteFull();
    // Watches this period's node while the user is idle, on the first pool's context.
    void watch();
    // Hands the pools to their contexts to be retired (their connections end with their last
    // tunnel) or closed at once.
    void letGo(std::vector<std::shared_ptr<NodePool>> pools, bool closeNow);

    Loop& loop_;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::uint16_t port_ = 0;
    std::shared_ptr<const Upstream> upstream_;
    // The node's connections of this period, one pool per loop context (by slot); none without
    // a node.
    std::vector<std::shared_ptr<NodePool>> pools_;
    // Shared with the sessions, so a session destroyed after the server still has it.
    std::shared_ptr<BufferPool> buffers_ = std::make_shared<BufferPool>();
    std::unordered_map<std::uint64_t, std::weak_ptr<ProxySession>> sessions_;
    std::uint64_t nextSessionId_ = 1;
    // The most connections held at once; see proxyConnectionCap.
    std::size_t cap_ = 0;
    bool fullLogged_ = false;
    bool acceptFailureLogged_ = false;
};

} // namespace tesk::core
