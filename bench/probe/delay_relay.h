#pragma once

// A TCP relay on loopback that makes a local server look distant: every byte reaches the other
// side half a round trip after it was sent, in both directions, in order. (The TCP connect
// itself stays local; a TLS probe spends two round trips after it, the handshake and the
// request.) Plain C++ on Asio threads of its own.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tesk::test {

class DelayRelay {
public:
    // Relays nothing until start().
    explicit DelayRelay(std::chrono::milliseconds roundTrip) : oneWay_(roundTrip / 2) {}
    ~DelayRelay() { stop(); }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // A port on 127.0.0.1 whose connections go on to `targetPort` there.
    std::uint16_t relayTo(std::uint16_t targetPort) {
        auto& acceptor = acceptors_.emplace_back(
            io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        asio::co_spawn(io_, acceptLoop(acceptor, targetPort), asio::detached);
        return acceptor.local_endpoint().port();
    }

    void start(int threads = 2) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { io_.run(); });
    }

    void stop() {
        io_.stop();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    using Clock = std::chrono::steady_clock;

    // One direction of a connection: what was read, each piece with the time it is due on the
    // other side; an empty piece is the end of the stream.
    struct Lane {
        explicit Lane(const asio::any_io_executor& executor) : wake(executor), due(executor) {}
        std::deque<std::pair<Clock::time_point, std::string>> pieces;
        asio::steady_timer wake;
        asio::steady_timer due;
    };

    struct Pair {
        explicit Pair(asio::ip::tcp::socket accepted)
            : client(std::move(accepted)), server(client.get_executor()),
              towardsServer(client.get_executor()), towardsClient(client.get_executor()) {}
        asio::ip::tcp::socket client;
        asio::ip::tcp::socket server;
        Lane towardsServer;
        Lane towardsClient;
        void close() {
            std::error_code ignored;
            client.close(ignored);
            server.close(ignored);
        }
    };

    asio::awaitable<void> acceptLoop(asio::ip::tcp::acceptor& acceptor, std::uint16_t target) {
        for (;;) {
            std::error_code ec;
            asio::ip::tcp::socket socket = co_await acceptor.async_accept(
                asio::make_strand(io_), asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
            auto pair = std::make_shared<Pair>(std::move(socket));
            asio::co_spawn(pair->client.get_executor(), open(pair, target), asio::detached);
        }
    }

    asio::awaitable<void> open(std::shared_ptr<Pair> pair, std::uint16_t target) {
        std::error_code ec;
        co_await pair->server.async_connect({asio::ip::address_v4::loopback(), target},
                                            asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            pair->close();
            co_return;
        }
        // Each piece goes out when due, not when the last one was acknowledged.
        pair->client.set_option(asio::ip::tcp::no_delay(true), ec);
        pair->server.set_option(asio::ip::tcp::no_delay(true), ec);
        const auto executor = pair->client.get_executor();
        asio::co_spawn(executor, read(pair, pair->client, pair->towardsServer), asio::detached);
        asio::co_spawn(executor, write(pair, pair->towardsServer, pair->server), asio::detached);
        asio::co_spawn(executor, read(pair, pair->server, pair->towardsClient), asio::detached);
        asio::co_spawn(executor, write(pair, pair->towardsClient, pair->client), asio::detached);
    }

    // `pair` keeps both sockets alive while the lane runs.
    asio::awaitable<void> read([[maybe_unused]] std::shared_ptr<Pair> pair,
                               asio::ip::tcp::socket& from, Lane& lane) {
        std::array<char, 16384> buffer{};
        for (;;) {
            std::error_code ec;
            const std::size_t got = co_await from.async_read_some(
                asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
            lane.pieces.emplace_back(Clock::now() + oneWay_,
                                     ec ? std::string() : std::string(buffer.data(), got));
            lane.wake.cancel();
            if (ec)
                co_return;
        }
    }

    asio::awaitable<void> write(std::shared_ptr<Pair> pair, Lane& lane, asio::ip::tcp::socket& to) {
        for (;;) {
            std::error_code ec;
            while (lane.pieces.empty()) {
                lane.wake.expires_at(Clock::time_point::max());
                co_await lane.wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            lane.due.expires_at(lane.pieces.front().first);
            co_await lane.due.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            const std::string piece = std::move(lane.pieces.front().second);
            lane.pieces.pop_front();
            if (piece.empty()) {
                to.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
                co_return;
            }
            co_await asio::async_write(to, asio::buffer(piece),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                pair->close();
                co_return;
            }
        }
    }

    std::chrono::milliseconds oneWay_;
    asio::io_context io_;
    std::deque<asio::ip::tcp::acceptor> acceptors_;
    std::vector<std::thread> threads_;
};

} // namespace tesk::test
