#pragma once

#include "core/completer.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tesk {

// Where errors of tasks that nobody awaits end up. The application installs its uncaught-error
// handler here; until then they go to the debug output.
using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtError(std::exception_ptr error);

// A readable text of an exception, for logs and error events.
QString describeError(std::exception_ptr error);

namespace detail {
template <typename T> QCoro::Task<> runDetached(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const WaitAbandoned&) {
        // Waits the ending application dropped are no error of the task.
        if (!QCoreApplication::closingDown())
            reportUncaughtError(std::current_exception());
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}
} // namespace detail

// Starts a task without waiting for it: it keeps running on its own, and an error it throws
// reaches the uncaught-error handler instead of vanishing.
template <typename T> void detach(QCoro::Task<T>&& task) {
    detail::runDetached(std::move(task));
}

namespace detail {
template <typename T>
QCoro::Task<> forwardInto(QCoro::Task<T> task, Completer<std::optional<T>> done) {
    try {
        done.complete(co_await task);
    } catch (...) {
        done.completeWithError(std::current_exception());
    }
}

inline QCoro::Task<> forwardVoidInto(QCoro::Task<> task, Completer<bool> done) {
    try {
        co_await task;
        done.complete(true);
    } catch (...) {
        done.completeWithError(std::current_exception());
    }
}

template <typename C> void completeAtLimit(C done, std::chrono::milliseconds limit) {
    QTimer::singleShot(limit, [done]() mutable { done.complete(); });
}
} // namespace detail

// The task's result, or none when it has not finished within `limit`. The caller goes on at the
// limit; the task keeps running and its late result is dropped (the state is shared, so nothing
// dangles). An error the task throws in time is rethrown here.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    Completer<std::optional<T>> done;
    detail::forwardInto(std::move(task), done);
    if (!done.isCompleted())
        detail::completeAtLimit(done, limit);
    co_return co_await done;
}

// True when the task finished within `limit`.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds limit) {
    Completer<bool> done;
    detail::forwardVoidInto(std::move(task), done);
    if (!done.isCompleted())
        QTimer::singleShot(limit, [done]() mutable { done.complete(false); });
    co_return co_await done;
}

// Waits for every task (they already run side by side: tasks start at once) and gives their
// results in order. The first error in that order is rethrown after all have finished.
template <typename T> QCoro::Task<std::vector<T>> whenAll(std::vector<QCoro::Task<T>> tasks) {
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr firstError;
    for (auto& task : tasks) {
        try {
            results.push_back(co_await task);
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    co_return results;
}

QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks);

namespace detail {
// The wait of waitForCondition. It hands back only the awaiter: the completer's copies live in
// the limit's timer, which belongs to the application and carries the subscription. When the
// application ends first, both go, and the waiter ends (WaitAbandoned) instead of staying parked.
template <typename Sender, typename Signal, typename Ready>
typename Completer<bool>::Awaiter subscribeUntil(Sender* sender, Signal signal, Ready ready,
                                                 std::chrono::milliseconds limit) {
    Completer<bool> done;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [done, timer]() mutable {
        timer->deleteLater();
        done.complete(false);
    });
    QObject::connect(sender, signal, timer, [done, ready, timer]() {
        if (!timer->isActive() || !ready())
            return;
        timer->stop();
        // The timer goes with the resumption, not before it: a deferred delete run first (QTest's
        // waits run them apart) would drop the queued call and abandon the waiter.
        auto resume = [done, timer]() mutable {
            timer->deleteLater();
            done.complete(true);
        };
        QMetaObject::invokeMethod(timer, std::move(resume), Qt::QueuedConnection);
    });
    timer->start(limit);
    return done.operator co_await();
}
} // namespace detail

// Completes with true once `ready()` holds, checked at once and after each `signal` of `sender`,
// or with false at `limit`. The waiter resumes after the emission has returned, never inside it.
template <typename Sender, typename Signal, typename Ready>
QCoro::Task<bool> waitForCondition(Sender* sender, Signal signal, Ready ready,
                                   std::chrono::milliseconds limit) {
    if (ready() || !QCoreApplication::instance())
        co_return ready();
    co_return co_await detail::subscribeUntil(sender, signal, ready, limit);
}

// A task that is done at once: what a function hands back that has nothing to wait for but must
// not be a coroutine itself (it takes an argument by reference).
QCoro::Task<> doneTask();

// Sleeps on the event loop; the window stays responsive.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration);

} // namespace tesk
