#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tesk::core {

// The library's event loop: a few io_contexts, each run by one thread of the library's own
// (one per two cores, at most four). A connection lives on one of them from accept to close,
// so its handlers never overlap and never hop between threads; a burst of connections, a TLS
// handshake each, spreads over all of them.
class Loop {
public:
    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Starts the threads; does nothing when they run already. Not thread-safe: the caller
    // serialises start and stop.
    void start();
    // Stops the threads and waits for them; pending work stays queued and is destroyed with
    // the loop.
    void stop();
    bool running() const { return !threads_.empty(); }

    // The context of the proxy server's own state.
    asio::io_context& home() { return *contexts_.front(); }
    std::size_t size() const { return contexts_.size(); }
    asio::io_context& context(std::size_t slot) { return *contexts_[slot]; }
    // The slot of the context for a new connection, in turn.
    std::size_t nextSlot();

private:
    using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

    static void run(asio::io_context& context);

    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<WorkGuard> guards_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> turn_{0};
};

} // namespace tesk::core
