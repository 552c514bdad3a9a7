#pragma once

#include "upstream.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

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
    static constexpr std::size_t kBufferSize = 64 * 1024;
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
// The loop may run on several threads. The server's own state lives on its strand (executor());
// each connection runs on a strand of its own, so a connection's handlers never overlap.
class ProxyServer {
public:
    explicit ProxyServer(asio::io_context& io);
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    asio::strand<asio::io_context::executor_type>& executor() { return strand_; }

    // On the server's strand only, like everything below.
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

    asio::io_context& io_;
    asio::strand<asio::io_context::executor_type> strand_;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::uint16_t port_ = 0;
    std::shared_ptr<const Upstream> upstream_;
    // Shared with the sessions, so a session destroyed after the server still has it.
    std::shared_ptr<BufferPool> buffers_ = std::make_shared<BufferPool>();
    std::unordered_map<std::uint64_t, std::weak_ptr<ProxySession>> sessions_;
    std::uint64_t nextSessionId_ = 1;
};

} // namespace tesk::core
