/*
 * Checks the stored count of purchase attempts per product: counting, removing, overlapping
 * changes and reading damaged data. The entries share one JSON map under a single key of secure
 * storage, so a change to one entry rewrites the map that holds the others. The tests compare the
 * stored map itself as well as what the reading functions return, with the storage held in memory
 * and the clock fixed.
 */
#include "core/clock.h"
#include "core/stored_keys.h"
#include "store/pending_transactions.h"

#include "support/await_task.h"
#include "support/base_services.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QTest>

#include <chrono>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

class PendingTransactionsTest : public QObject {
    Q_OBJECT

    BaseServices services;

    void storeMap(const Json& map) {
        // An await that brings no result counts as a failed write, just as a false one does.
        QVERIFY(awaitTask(secureWrite(toJsonText(map), keys::pendingTransactions)).value_or(false));
    }
    std::optional<Json> storedMap() { return services.stored(keys::pendingTransactions); }

private slots:
    void init() {
        services.registerBaseServices(false);
        // A fixed time lets a start date taken from the clock be compared to the millisecond.
        Clock::setNow(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));
    }
    void cleanup() { resetProcessState(); }

    // Each delivery counts once; a new entry starts at the purchase's own date, or now in
    // milliseconds when it has none that reads.
    void countsEachDelivery_data() {
        QTest::addColumn<std::optional<QString>>("date");
        QTest::addColumn<qint64>("started");
        // This date lies ten seconds before the fixed clock, so the row can tell the purchase's
        // date from the clock's.
        QTest::newRow("own date") << std::optional<QString>("1699999990000")
                                  << qint64(1699999990000);
        QTest::newRow("no date") << std::optional<QString>() << qint64(1'700'000'000'000);
        QTest::newRow("unreadable date")
            << std::optional<QString>("soon") << qint64(1'700'000'000'000);
    }
    void countsEachDelivery() {
        QFETCH(std::optional<QString>, date);
        QFETCH(qint64, started);
        QVERIFY(awaitTask(countPurchaseAttempt("month.1", date)));
        // Moves the clock between the two counts: the second must raise attempt to 2 and leave
        // transactionDate alone. Starting over would show 1700000005000 in the rows without a
        // readable date.
        Clock::advance(5s);
        QVERIFY(awaitTask(countPurchaseAttempt("month.1", date)));
        const Json expected = {{"month.1", {{"attempt", 2}, {"transactionDate", started}}}};
        QCOMPARE(storedMap(), std::optional<Json>(expected));
        QCOMPARE(purchaseAttempts(*awaitTask(readPendingTransactions()), "month.1"), qint64(2));
        QCOMPARE(purchaseAttempts(*awaitTask(readPendingTransactions()), "other"), qint64(0));
    }

    // Removing the last entry deletes the key rather than leaving an empty map behind.
    void removingTheLastEntryDeletesTheKey() {
        storeMap({{"a", {{"attempt", 1}, {"transactionDate", 1}}},
                  {"b", {{"attempt", 2}, {"transactionDate", 2}}}});
        QVERIFY(awaitTask(removePendingTransaction("a")));
        QCOMPARE(storedMap(),
                 std::optional<Json>(Json{{"b", {{"attempt", 2}, {"transactionDate", 2}}}}));
        QVERIFY(awaitTask(removePendingTransaction("b")));
        QVERIFY(!services.memory->entries.contains(keys::pendingTransactions));
    }

    // A count and a removal started without waiting, each taking its time to write, keep both
    // changes.
    void concurrentChangesKeepEachOther() {
        storeMap({{"old", {{"attempt", 1}, {"transactionDate", 1}}}});
        // The delay keeps a write open while the next change begins. All three tasks are created
        // before the first is awaited, so a change working from an older copy of the map would
        // bring "old" back or lose one of the counts.
        services.memory->writeDelay = 30ms;
        QCoro::Task<> count = countPurchaseAttempt("new", std::nullopt);
        QCoro::Task<> remove = removePendingTransaction("old");
        QCoro::Task<> countAgain = countPurchaseAttempt("new", std::nullopt);
        QVERIFY(awaitTask(std::move(count)));
        QVERIFY(awaitTask(std::move(remove)));
        QVERIFY(awaitTask(std::move(countAgain)));
        const Json expected = {{"new", {{"attempt", 2}, {"transactionDate", 1'700'000'000'000}}}};
        QCOMPARE(storedMap(), std::optional<Json>(expected));
    }

    // What cannot be read counts as no entries at all; fields that are no whole numbers go.
    void unreadableMapsReadEmpty() {
        // This is well-formed JSON, yet a list rather than a map.
        QVERIFY(awaitTask(secureWrite(QStringLiteral("[1, 2]"), keys::pendingTransactions))
                    .value_or(false));
        QCOMPARE(awaitTask(readPendingTransactions()), std::optional<Json>(Json::object()));
        // The text "3" reads as the number 3, while note goes because of its value, and b goes
        // whole because 7 is no map of fields.
        storeMap({{"a", {{"attempt", "3"}, {"note", "x"}}}, {"b", 7}});
        QCOMPARE(awaitTask(readPendingTransactions()),
                 std::optional<Json>(Json{{"a", {{"attempt", 3}}}}));
    }
};

TESK_TEST(PendingTransactionsTest)

#include "tst_pending_transactions.moc"
