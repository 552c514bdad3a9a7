#pragma once

// moc fails on the C++ library headers unless a Qt header comes first.
#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tesk {

// What a coroutine waiting on a completer gets when the last copy of that completer is gone
// before it completed: nothing can complete it any more.
class WaitAbandoned : public std::runtime_error {
public:
    WaitAbandoned() : std::runtime_error("the awaited result was abandoned") {}
};

// A one-shot result that any number of coroutines await, also after it completed. Copies share
// one state, so a completer can be handed to whoever completes it while others wait on it.
//
// Waiting does not keep the completer alive: when its last copy goes before it completed (a timer
// dropped at shutdown, an owner destroyed), its waiters resume with WaitAbandoned and run to their
// end instead of staying parked, their frames never freed.
template <typename T = void> class Completer {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::variant<std::monostate, Value, std::exception_ptr> result;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return result.index() != 0; }
    };

    // Held by the copies of the completer, not by its waiters.
    struct Owner {
        std::shared_ptr<State> state = std::make_shared<State>();
        Owner() = default;
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        ~Owner() {
            if (!state->done() && !state->waiters.empty()) {
                state->result.template emplace<2>(std::make_exception_ptr(WaitAbandoned()));
                resumeWaiters(state);
            }
        }
    };

public:
    Completer() : owner_(std::make_shared<Owner>()), state_(owner_->state) {}

    bool isCompleted() const { return state_->done(); }

    // Completes with a value; later completions are ignored, so racing completers are safe.
    template <typename... Args> bool complete(Args&&... args) {
        if (state_->done())
            return false;
        state_->result.template emplace<1>(Value(std::forward<Args>(args)...));
        resumeWaiters(state_);
        return true;
    }

    bool completeWithError(std::exception_ptr error) {
        if (state_->done())
            return false;
        state_->result.template emplace<2>(std::move(error));
        resumeWaiters(state_);
        return true;
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        T await_resume() const {
            if (state->result.index() == 2)
                std::rethrow_exception(std::get<2>(state->result));
            if constexpr (!std::is_void_v<T>)
                return std::get<1>(state->result);
        }
    };

    Awaiter operator co_await() const noexcept { return Awaiter{state_}; }

private:
    static void resumeWaiters(const std::shared_ptr<State>& state) {
        // Keep the state alive while waiters run: one of them may drop the last other copy.
        auto keep = state; // NOLINT(performance-unnecessary-copy-initialization)
        auto waiters = std::move(keep->waiters);
        keep->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<Owner> owner_;
    std::shared_ptr<State> state_;
};

} // namespace tesk
