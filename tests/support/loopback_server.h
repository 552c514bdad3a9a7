#pragma once

// What the Asio test servers share: a TCP listener on 127.0.0.1 at a port the system chose, run
// on threads of its own, with a TLS server context for the servers that speak TLS. Each accepted
// connection goes to the server's handler on a strand of its own. Header only and plain C++, so
// the benchmarks and the demo service build it from the sources they already name.

#include "support/test_node.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>

namespace tesk::test {

// A time limit on a graceful close: `close` runs when `limit` passes before the guard goes. Its
// handler may already be queued when the close ends in time, so the handler asks the guard, not
// the timer's error; the guard goes with the coroutine that closes, which may be before the
// handler runs.
class CloseDeadline {
public:
    template <typename Executor, typename Close>
    CloseDeadline(const Executor& executor, std::chrono::steady_clock::duration limit, Close close)
        : timer_(executor), done_(std::make_shared<bool>(false)) {
        timer_.expires_after(limit);
        timer_.async_wait([done = done_, close = std::move(close)](const std::error_code& error) {
            if (!error && !*done)
                close();
        });
    }
    ~CloseDeadline() {
        *done_ = true;
        timer_.cancel();
    }
    CloseDeadline(const CloseDeadline&) = delete;
    CloseDeadline& operator=(const CloseDeadline&) = delete;

private:
    asio::steady_timer timer_;
    std::shared_ptr<bool> done_;
};

class LoopbackServer {
public:
    using Handler = std::function<asio::awaitable<void>(asio::ip::tcp::socket)>;

    // Listens at once; accepts nothing before start().
    LoopbackServer() {
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The certificate the TLS context presents.
    void useCertificate(const PemPair& certificate) {
        tls_.use_certificate_chain(asio::buffer(certificate.certificate));
        tls_.use_private_key(asio::buffer(certificate.privateKey), asio::ssl::context::pem);
    }

    // Hands every connection from now on to `handler`, on `threads` threads named `threadName`.
    void start(Handler handler, int threads, const char* threadName) {
        handler_ = std::move(handler);
        asio::co_spawn(io_, acceptLoop(), asio::detached);
        for (int i = 0; i < std::max(1, threads); ++i)
            threads_.emplace_back([this, threadName] {
                pthread_setname_np(pthread_self(), threadName);
                io_.run();
            });
    }

    // Ends the threads; what the handlers use may go after this.
    void stop() {
        io_.stop();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

    asio::io_context& io() { return io_; }
    asio::ssl::context& tls() { return tls_; }
    std::uint16_t port() const { return port_; }

private:
    asio::awaitable<void> acceptLoop() {
        asio::steady_timer pause(io_);
        for (;;) {
            std::error_code ec;
            asio::ip::tcp::socket socket = co_await acceptor_.async_accept(
                asio::make_strand(io_), asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted)
                co_return;
            if (ec) {
                // Out of descriptors under a load test: the server goes on once some are free,
                // instead of refusing every later connection of the run.
                pause.expires_after(std::chrono::milliseconds(10));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            const auto executor = socket.get_executor();
            asio::co_spawn(executor, handler_(std::move(socket)), asio::detached);
        }
    }

    asio::io_context io_;
    asio::ssl::context tls_{asio::ssl::context::tls_server};
    asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    Handler handler_;
    std::vector<std::thread> threads_;
};

} // namespace tesk::test
