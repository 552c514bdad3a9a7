#pragma once

#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <system_error>

namespace tesk::core {

// Lets a coroutine wait until another one on the same context wakes it, or until a deadline.
// A wake with nobody waiting is lost, so a waiter checks what it waits for before each wait;
// on one context nothing can come between that check and the wait. Waiters without a deadline
// may be several; a wait with a deadline must be the only one.
class Wakeup {
public:
    using Clock = asio::steady_timer::clock_type;

    explicit Wakeup(const asio::any_io_executor& executor) : timer_(executor) {
        timer_.expires_at(Clock::time_point::max());
    }

    asio::awaitable<void> wait() { co_await waitUntil(Clock::time_point::max()); }

    asio::awaitable<void> waitUntil(Clock::time_point deadline) {
        // Setting the expiry cancels the waits already there, so it is left as it is when it
        // does not change.
        if (timer_.expiry() != deadline)
            timer_.expires_at(deadline);
        std::error_code ec;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }

    void wake() { timer_.cancel(); }

private:
    asio::steady_timer timer_;
};

} // namespace tesk::core
