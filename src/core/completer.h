#pragma once

// moc fails on the C++ library headers unless a Qt header comes first.
#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tesk {

// A one-shot result that any number of coroutines await, also after it completed. Copies share
// one state, so a completer can be handed to whoever completes it while others wait on it.
template <typename T = void> class Completer {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::variant<std::monostate, Value, std::exception_ptr> result;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return result.index() != 0; }
    };

public:
    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->done(); }

    // Completes with a value; later completions are ignored, so racing completers are safe.
    template <typename... Args> bool complete(Args&&... args) {
        if (state_->done())
            return false;
        state_->result.template emplace<1>(Value(std::forward<Args>(args)...));
        resumeWaiters();
        return true;
    }

    bool completeWithError(std::exception_ptr error) {
        if (state_->done())
            return false;
        state_->result.template emplace<2>(std::move(error));
        resumeWaiters();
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
    void resumeWaiters() {
        // Keep the state alive while waiters run: one of them may drop the last other copy.
        auto keep = state_;
        auto waiters = std::move(keep->waiters);
        keep->waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    std::shared_ptr<State> state_;
};

} // namespace tesk
