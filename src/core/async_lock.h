#pragma once

#include "core/completer.h"

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace tesk {

// A non-reentrant asynchronous lock served first come first served. Acquiring gives a guard
// that releases the lock when it goes out of scope, so a holder that throws releases it too.
// A waiter that times out leaves the queue and gets an empty guard.
class AsyncLock {
    struct Waiter {
        Completer<bool> granted;
    };
    struct State {
        bool held = false;
        std::deque<std::shared_ptr<Waiter>> queue;
        void release();
    };

public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        explicit operator bool() const { return state_ != nullptr; }
        void release();

    private:
        friend class AsyncLock;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    AsyncLock() : state_(std::make_shared<State>()) {}

    // Waits for the lock; with a limit, gives an empty guard when the limit passes first.
    QCoro::Task<Guard> acquire(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    bool isHeld() const { return state_->held; }
    std::size_t waiting() const { return state_->queue.size(); }

private:
    std::shared_ptr<State> state_;
};

} // namespace tesk
