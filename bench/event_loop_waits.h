#pragma once

// Waits for the benchmarks that add no time of their own: the event loop sleeps until its next
// event instead of a fixed tick (QTest::qWaitFor sleeps 10 ms between passes, so a 2 ms fetch
// would read as 50), and the meter of the GUI thread's longest stall.

#include "support/await_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace tesk::test {

// Runs the event loop until `done` holds, at most `limitMs`; false at the limit. `done` is
// looked at after every batch of events, so it must turn true through an event of this thread.
template <typename Predicate> bool waitInLoop(Predicate done, int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    // Wakes the loop at the limit, should nothing else.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// awaitTask without the polling tick.
template <typename T> std::optional<T> finishInLoop(QCoro::Task<T>&& task, int limitMs = 10000) {
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::collect(std::move(task), outcome);
    (void)waitInLoop([&] { return outcome->done; }, limitMs);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return outcome->value;
}

inline bool finishInLoop(QCoro::Task<>&& task, int limitMs = 10000) {
    auto outcome = std::make_shared<detail::TaskOutcome<bool>>();
    detail::collectVoid(std::move(task), outcome);
    (void)waitInLoop([&] { return outcome->done; }, limitMs);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return outcome->value.value_or(false);
}

// The longest interval between two timeouts of a zero-interval timer: a zero timer fires once
// per turn of the event loop, so this is the longest the loop was kept from turning, what the
// user sees as a frozen window. Beside it, how much of that interval the GUI thread itself ran:
// on a busy machine the rest is the thread waiting for a core, not work of its own.
class LoopGapMeter {
public:
    LoopGapMeter() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    }
    void start() {
        longest_ = 0;
        longestRan_ = 0;
        sinceLast_.start();
        ranBefore_ = threadCpuMs();
        timer_.start();
    }
    // The longest gap since start() in milliseconds, the one up to now included.
    double stop() {
        timer_.stop();
        look();
        return longest_;
    }
    // How long the GUI thread ran during that gap.
    double longestRan() const { return longestRan_; }

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    void look() {
        const double gap = double(sinceLast_.nsecsElapsed()) / 1e6;
        const double ran = threadCpuMs();
        if (gap > longest_) {
            longest_ = gap;
            longestRan_ = ran - ranBefore_;
        }
        sinceLast_.restart();
        ranBefore_ = ran;
    }

    QTimer timer_;
    QElapsedTimer sinceLast_;
    double ranBefore_ = 0;
    double longest_ = 0;
    double longestRan_ = 0;
};

} // namespace tesk::test
