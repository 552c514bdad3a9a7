/*
 * Drives coroutine helpers, a queueing lock and a settable clock through short tasks, each run to
 * its end by awaitTask. The small coroutines at the top are the actors: they wait on a Completer,
 * sleep and then answer or throw, or take the lock. A QCoro task runs as soon as it is called, up
 * to its first suspension, so the order of calls decides who queues first. The lock tasks point to
 * locals of the test, which awaits them before those locals go.
 */
#include "core/async.h"
#include "core/async_lock.h"
#include "core/clock.h"

#include "support/await_task.h"
#include "support/test_main.h"

#include <QTest>

#include <optional>
#include <stdexcept>
#include <vector>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;

namespace {

// Takes the completer by value, so the coroutine frame keeps a copy alive for as long as it waits.
QCoro::Task<int> waitFor(Completer<int> completer) {
    co_return co_await completer;
}

// Waits without a copy of the completer of its own, as a wait on someone else's result does.
QCoro::Task<int> waitWithoutOwning(Completer<int>::Awaiter waiting) {
    co_return co_await waiting;
}

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value) {
    co_await sleepFor(delay);
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay) {
    co_await sleepFor(delay);
    throw std::runtime_error("boom");
}

// Takes the lock, notes its turn, holds the lock for `hold`, then releases it.
QCoro::Task<> holdLock(AsyncLock* lock, std::vector<int>* order, int id,
                       std::chrono::milliseconds hold) {
    auto guard = co_await lock->acquire();
    order->push_back(id);
    co_await sleepFor(hold);
}

// The guard lives only in this coroutine, so a lock that was won is given back once the answer is
// returned.
QCoro::Task<bool> tryLock(AsyncLock* lock, std::chrono::milliseconds limit) {
    auto guard = co_await lock->acquire(limit);
    co_return bool(guard);
}

// Sleeps first, so the error arises after a resumption and not in the starting call; unwinding
// then destroys the guard, which has to release the lock.
QCoro::Task<> throwWhileHolding(AsyncLock* lock) {
    auto guard = co_await lock->acquire();
    co_await sleepFor(10ms);
    throw std::runtime_error("holder failed");
}

class Notifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

} // namespace

class AsyncTest : public QObject {
    Q_OBJECT
private slots:
    void completerServesManyWaitersAndLateOnes() {
        Completer<int> completer;
        auto first = waitFor(completer);
        auto second = waitFor(completer);
        QVERIFY(!first.isReady());
        QVERIFY(completer.complete(7));
        // The first completion wins: 8 is refused and both waiters still read 7.
        QVERIFY(!completer.complete(8));
        QCOMPARE(awaitTask(std::move(first)), 7);
        QCOMPARE(awaitTask(std::move(second)), 7);
        // Awaited after it completed, it answers at once with the same value.
        QCOMPARE(awaitTask(waitFor(completer)), 7);
    }

    void completerCarriesErrors() {
        Completer<int> completer;
        auto waiter = waitFor(completer);
        completer.completeWithError(std::make_exception_ptr(std::runtime_error("nope")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(waiter)));
    }

    void droppedCompleterEndsItsWaiters() {
        std::optional<Completer<int>> completer(std::in_place);
        // The awaiter is built by hand so that the waiting coroutine owns no copy; the two
        // optionals here are the only owners.
        auto waiter = waitWithoutOwning(completer->operator co_await());
        std::optional<Completer<int>> copy = completer;
        completer.reset();
        // One copy left: it can still complete, so the waiter keeps waiting.
        QVERIFY(!waiter.isReady());
        copy.reset();
        QVERIFY(waiter.isReady());
        QVERIFY_THROWS_EXCEPTION(WaitAbandoned, awaitTask(std::move(waiter)));
    }

    void lockServesInCallOrder() {
        AsyncLock lock;
        std::vector<int> order;
        std::vector<QCoro::Task<>> tasks;
        for (int id = 0; id < 5; ++id)
            tasks.push_back(holdLock(&lock, &order, id, 5ms));
        QVERIFY(awaitTask(whenAll(std::move(tasks))));
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4}));
        QVERIFY(!lock.isHeld());
    }

    void lockIsNotReentrant() {
        AsyncLock lock;
        std::vector<int> order;
        auto holder = holdLock(&lock, &order, 1, 300ms);
        // The same flow asking again while it holds the lock waits like anybody else.
        QCOMPARE(awaitTask(tryLock(&lock, 50ms)), false);
        // The 50 ms limit ran out well inside the 300 ms hold. The holder is still awaited, since
        // it points to the local lock and order.
        QVERIFY(awaitTask(std::move(holder)));
    }

    void lockTimeOutLeavesTheQueue() {
        AsyncLock lock;
        std::vector<int> order;
        auto holder = holdLock(&lock, &order, 1, 200ms);
        auto impatient = tryLock(&lock, 30ms);
        auto patient = holdLock(&lock, &order, 2, 0ms);
        // The holder is not counted, only the two calls behind it. At 30 ms the first gives up and
        // the count falls to 1, so at 200 ms the lock passes straight to the patient one.
        QCOMPARE(lock.waiting(), std::size_t(2));
        QCOMPARE(awaitTask(std::move(impatient)), false);
        QCOMPARE(lock.waiting(), std::size_t(1));
        QVERIFY(awaitTask(std::move(holder)));
        QVERIFY(awaitTask(std::move(patient)));
        QCOMPARE(order, (std::vector<int>{1, 2}));
        QVERIFY(!lock.isHeld());
    }

    void lockIsReleasedWhenTheHolderThrows() {
        AsyncLock lock;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(throwWhileHolding(&lock)));
        QVERIFY(!lock.isHeld());
        QCOMPARE(awaitTask(tryLock(&lock, 50ms)), true);
    }

    void detachedErrorsReachTheHandler() {
        QString seen;
        setUncaughtErrorHandler([&](std::exception_ptr error) { seen = describeError(error); });
        detach(failAfter(1ms));
        QVERIFY(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 5000));
        QCOMPARE(seen, QStringLiteral("boom"));
        // The handler refers to the local `seen`, so it is taken out before `seen` goes.
        setUncaughtErrorHandler({});
    }

    void withTimeoutGoesOnAtTheLimit() {
        auto late = awaitTask(withTimeout(valueAfter(300ms, 1), 20ms));
        // The outer optional says that awaitTask saw the task end, the inner one that withTimeout
        // got a value in time. Here 20 ms pass before the 300 ms sleep ends, so only the inner one
        // is empty.
        QVERIFY(late.has_value());
        QVERIFY(!late->has_value());
        // The dropped task finishing later touches nothing that is gone: the pause outlasts its
        // 300 ms.
        QTest::qWait(400);

        auto inTime = awaitTask(withTimeout(valueAfter(1ms, 5), 2000ms));
        QCOMPARE(inTime->value(), 5);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(withTimeout(failAfter(1ms), 2000ms)));
    }

    void conditionWaitEndsOnItsSignalOrAtTheLimit() {
        Notifier notifier;
        bool flag = true;
        auto ready = [&flag] { return flag; };
        // The condition already holds, so the wait must answer without a signal; nothing emits one
        // here.
        QCOMPARE(awaitTask(waitForCondition(&notifier, &Notifier::changed, ready, 10s)),
                 std::optional<bool>(true));

        flag = false;
        auto announced = waitForCondition(&notifier, &Notifier::changed, ready, 10s);
        emit notifier.changed();
        // A signal alone does not end the wait: `ready` reads the flag by reference and it is
        // still false at this emission.
        QVERIFY(!announced.isReady());
        flag = true;
        emit notifier.changed();
        // Deferred deletes run before the queued resumption, as QTest's own waits run them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(awaitTask(std::move(announced)), std::optional<bool>(true));

        flag = false;
        QCOMPARE(awaitTask(waitForCondition(&notifier, &Notifier::changed, ready, 20ms)),
                 std::optional<bool>(false));
    }

    void whenAllKeepsOrder() {
        std::vector<QCoro::Task<int>> tasks;
        tasks.push_back(valueAfter(30ms, 1));
        tasks.push_back(valueAfter(1ms, 2));
        tasks.push_back(valueAfter(10ms, 3));
        // The tasks end in the order 2, 3, 1, yet the results keep the order of the vector.
        QCOMPARE(awaitTask(whenAll(std::move(tasks))).value(), (std::vector<int>{1, 2, 3}));
    }

    void clockCanBeSet() {
        const auto fixed = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        Clock::setNow(fixed);
        QCOMPARE(Clock::now(), fixed);
        Clock::advance(1500ms);
        QCOMPARE(Clock::now(), fixed.addMSecs(1500));
        Clock::reset();
        QVERIFY(qAbs(Clock::now().secsTo(QDateTime::currentDateTimeUtc())) < 5);
    }
};

TESK_TEST(AsyncTest)
#include "tst_async.moc"
