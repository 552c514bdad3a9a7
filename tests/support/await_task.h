#pragma once

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>

namespace tesk::test {

namespace detail {
template <typename T> struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        outcome->value.emplace(co_await task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, std::shared_ptr<TaskOutcome<bool>> outcome) {
    try {
        co_await task;
        outcome->value = true;
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

// Runs the event loop until the task finishes, at most `limitMs`; gives its result, none when
// it did not finish in time. An error the task threw is rethrown here. Never hangs a test.
template <typename T> std::optional<T> awaitTask(QCoro::Task<T>&& task, int limitMs = 10000) {
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::collect(std::move(task), outcome);
    (void)QTest::qWaitFor([&] { return outcome->done; }, limitMs);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return outcome->value;
}

// True when the task finished within `limitMs`.
inline bool awaitTask(QCoro::Task<>&& task, int limitMs = 10000) {
    auto outcome = std::make_shared<detail::TaskOutcome<bool>>();
    detail::collectVoid(std::move(task), outcome);
    (void)QTest::qWaitFor([&] { return outcome->done; }, limitMs);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return outcome->value.value_or(false);
}

} // namespace tesk::test
