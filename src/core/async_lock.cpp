/*
 * Hands a lock from holder to holder in arrival order. acquire() takes a free lock at once or
 * queues a waiter and suspends; release() completes the front waiter, with held staying true
 * across the handover. Guards share ownership of the state, so it can outlive the AsyncLock.
 */
#include "core/async_lock.h"

#include <QTimer>

#include <algorithm>

namespace tesk {

void AsyncLock::State::release() {
    // Ownership passes straight to the next waiter, so nobody can barge in between.
    while (!queue.empty()) {
        auto next = std::move(queue.front());
        queue.pop_front();
        if (next->granted.complete(true))
            return;
    }
    held = false;
}

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void AsyncLock::Guard::release() {
    // Emptying state_ first makes a second release, such as the destructor's, do nothing.
    if (auto state = std::move(state_))
        state->release();
}

QCoro::Task<AsyncLock::Guard> AsyncLock::acquire(std::optional<std::chrono::milliseconds> limit) {
    auto state = state_;
    if (!state->held) {
        state->held = true;
        co_return Guard(state);
    }
    auto waiter = std::make_shared<Waiter>();
    state->queue.push_back(waiter);
    if (limit) {
        // Weak references, so a pending timer keeps neither lock nor waiter alive.
        std::weak_ptr<State> weakState = state;
        std::weak_ptr<Waiter> weakWaiter = waiter;
        QTimer::singleShot(*limit, [weakState, weakWaiter] {
            auto s = weakState.lock();
            auto w = weakWaiter.lock();
            if (!s || !w || w->granted.isCompleted())
                return;
            // Dequeued first, because completing resumes the waiter synchronously.
            s->queue.erase(std::remove(s->queue.begin(), s->queue.end(), w), s->queue.end());
            w->granted.complete(false);
        });
    }
    const bool granted = co_await waiter->granted;
    co_return granted ? Guard(state) : Guard();
}

} // namespace tesk
