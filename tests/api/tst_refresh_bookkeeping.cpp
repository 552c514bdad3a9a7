/*
 * Checks the rules that decide whether data kept by a client is due for another fetch. Two tables
 * feed the decision: the time of the last fetch, written by markRefreshed, and the time of the
 * last change on the server, written by recordLastModified; needsRefresh weighs them against each
 * other and against an optional maximum age. The clock is frozen at a fixed instant and moved by
 * hand, so that ages come out exact. The last test drives the same tables through a real reply
 * from a local service, where a newer server time starts a request of its own.
 */
#include "api_fixture.h"

#include "support/test_main.h"

#include "api/refresh_bookkeeping.h"
#include "api/sending.h"
#include "core/remote_switches.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

// Qt Test runs the private slots as test cases, with init and cleanup around each run, and feeds a
// slot from the one of the same name ending in _data. The class is declared in a .cpp, so its moc
// output has to be included after it.
class RefreshBookkeepingTest : public QObject {
    Q_OBJECT

    ApiClient client;
    // Noon UTC, which is 1714564800000 ms since the epoch; the literals in the time tests below
    // are this instant or are worked out from it.
    const QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

private slots:
    // The client is a member and outlives the single tests, so its table has to be emptied here or
    // marks from one test would decide the next.
    void init() {
        resetRequestLayer(QStringLiteral("https://api.example.net"));
        clearRefreshTable(client);
        Clock::setNow(start);
    }

    // Runs after a failed test too, so the frozen clock does not leak into whatever runs next.
    void cleanup() {
        Clock::reset();
        resetRequestLayer();
    }

    // Fetch times are kept per scope: a mark under "zh_hans" leaves the default scope due, and
    // each of the two has to be marked before it counts as fresh.
    void neverFetchedInThisLanguage() {
        QVERIFY(needsRefresh(client, QStringLiteral("faq")));
        markRefreshed(client, QStringLiteral("faq"), {.scope = QStringLiteral("zh_hans")});
        QVERIFY(needsRefresh(client, QStringLiteral("faq")));
        QVERIFY(!needsRefresh(client, QStringLiteral("faq"), {.scope = QStringLiteral("zh_hans")}));
        markRefreshed(client, QStringLiteral("faq"));
        QVERIFY(!needsRefresh(client, QStringLiteral("faq")));
    }

    void serverTimeDecides() {
        markRefreshed(client, QStringLiteral("config"));
        // Unknown to the server and kept: never due by this test alone, whatever its age.
        Clock::advance(std::chrono::hours(24 * 30));
        // keepWhenUnknown is on unless switched off, and it outranks maxAge: the entry is 30 days
        // old against a limit of 60 s and is still not due.
        QVERIFY(!needsRefresh(client, QStringLiteral("config"), {.maxAge = 60s}));
        // Without keeping, the age decides; without an age, it is due.
        QVERIFY(needsRefresh(client, QStringLiteral("config"),
                             {.maxAge = 60s, .keepWhenUnknown = false}));
        QVERIFY(needsRefresh(client, QStringLiteral("config"), {.keepWhenUnknown = false}));
        // Marking again moves the fetch time to the present, so the age drops from 30 days to 0
        // and the same call that was due a moment ago no longer is.
        markRefreshed(client, QStringLiteral("config"));
        QVERIFY(!needsRefresh(client, QStringLiteral("config"),
                              {.maxAge = 60s, .keepWhenUnknown = false}));

        // A server change after the fetch makes it due at once, whatever the age says.
        recordLastModified(client, Json{{"config", Clock::nowMs() + 1000}});
        // The fetch was at the current time and the change is stamped 1000 ms later, so the change
        // wins although the age of 0 is far below the hour allowed.
        QVERIFY(needsRefresh(client, QStringLiteral("config"), {.maxAge = std::chrono::hours(1)}));
        // Not compared: the age alone.
        QVERIFY(!needsRefresh(client, QStringLiteral("config"),
                              {.maxAge = std::chrono::hours(1), .compareServerTime = false}));
        // Two seconds put the next mark 1000 ms behind the recorded change. Without the step the
        // mark would still be older than the change and the key would stay due.
        Clock::advance(2s);
        markRefreshed(client, QStringLiteral("config"));
        QVERIFY(!needsRefresh(client, QStringLiteral("config")));
    }

    void suffixesAndLoading() {
        // The suffix is part of the key for fetch times, so marking "node_regions" with "_misc"
        // says nothing about the plain key.
        markRefreshed(client, QStringLiteral("node_regions"), {.suffix = QStringLiteral("_misc")});
        QVERIFY(!needsRefresh(client, QStringLiteral("node_regions"),
                              {.suffix = QStringLiteral("_misc")}));
        QVERIFY(needsRefresh(client, QStringLiteral("node_regions")));
        // The server time is kept under the key without its suffix.
        recordLastModified(client, Json{{"node_regions", Clock::nowMs() + 5000}});
        // A change recorded under the plain key makes the suffixed entry due, since it is 5000 ms
        // newer than the fetch marked above.
        QVERIFY(needsRefresh(client, QStringLiteral("node_regions"),
                             {.suffix = QStringLiteral("_misc")}));

        // A key being loaded is not due even if it was never fetched, which keeps a second fetch
        // from starting beside the first. Taking the flag back does not count as a fetch, so the
        // key is due again.
        setLoading(client, QStringLiteral("plans"), true);
        QVERIFY(!needsRefresh(client, QStringLiteral("plans")));
        setLoading(client, QStringLiteral("plans"), false);
        QVERIFY(needsRefresh(client, QStringLiteral("plans")));
    }

    void markingNeedsAChosenHost() {
        // While no host is chosen, markRefreshed records nothing, and the key stays due until it
        // is marked with a host in place.
        apiEnvironment().hostChosen = false;
        markRefreshed(client, QStringLiteral("ads"));
        QVERIFY(needsRefresh(client, QStringLiteral("ads")));
        apiEnvironment().hostChosen = true;
        markRefreshed(client, QStringLiteral("ads"));
        markRefreshed(client, QStringLiteral("ads"), {.scope = QStringLiteral("zh_hans")});
        // Invalidating without a scope drops the fetch times of both scopes marked above, not just
        // that of the default one.
        markRefreshed(client, QStringLiteral("ads"), {.invalidate = true});
        QVERIFY(needsRefresh(client, QStringLiteral("ads")));
        QVERIFY(needsRefresh(client, QStringLiteral("ads"), {.scope = QStringLiteral("zh_hans")}));
    }

    void lastModifiedEntries() {
        // Thirteen digits are milliseconds since the epoch, as a number or a text.
        recordLastModified(client, Json{{"tour", 1714564800000}, {"faq", "1714564800000"}});
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(1714564800000);
        // QDateTime compares instants, so the result holds whatever time zone the stored value is
        // expressed in.
        QCOMPARE(client.serverChangeTimes.value(QStringLiteral("tour")), expected);
        QCOMPARE(client.serverChangeTimes.value(QStringLiteral("faq")), expected);

        // A text without a zone is UTC.
        recordLastModified(client, Json{{"ads", "2024-05-01 12:00:00"}});
        QCOMPARE(client.serverChangeTimes.value(QStringLiteral("ads")).toMSecsSinceEpoch(),
                 start.toMSecsSinceEpoch());

        // An older time never replaces a newer one; an unreadable one changes nothing.
        recordLastModified(client, Json{{"ads", "2024-04-01T00:00:00Z"}, {"tour", "soon"}});
        QCOMPARE(client.serverChangeTimes.value(QStringLiteral("ads")).toMSecsSinceEpoch(),
                 start.toMSecsSinceEpoch());
        QCOMPARE(client.serverChangeTimes.value(QStringLiteral("tour")), expected);
        // Except after clearing first.
        recordLastModified(client, Json{{"ads", "2024-04-01T00:00:00Z"}}, true);
        // The flag empties the table before the entries are read: "tour" is gone, and "ads"
        // accepts the April time because no newer one is left to defend its place.
        QCOMPARE(client.serverChangeTimes.size(), 1);
        QCOMPARE(client.serverChangeTimes.value(QStringLiteral("ads")),
                 QDateTime(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC));
        // Anything but a map changes nothing.
        recordLastModified(client, Json("2024-06-01"), true);
        // The clearing flag was set here too, yet the entry survives: the argument is checked for
        // being a map before anything is cleared.
        QCOMPARE(client.serverChangeTimes.size(), 1);

        // Clearing covers the server's change times as well as the fetch times.
        clearRefreshTable(client);
        QVERIFY(client.serverChangeTimes.isEmpty());
    }

    // An expected value of -1 marks a text that must be rejected.
    void utcTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("T and Z") << QStringLiteral("2024-05-01T12:00:00Z") << qint64(1714564800000);
        QTest::newRow("blank, no zone")
            << QStringLiteral("2024-05-01 12:00:00") << qint64(1714564800000);
        QTest::newRow("fraction") << QStringLiteral("2024-05-01 12:00:00.25Z")
                                  << qint64(1714564800250);
        QTest::newRow("micro fraction")
            << QStringLiteral("2024-05-01T12:00:00.123456") << qint64(1714564800123);
        // The offset is subtracted to reach UTC: 20:00 at +08:00 is 12:00, and in the next row
        // 10:30 at -01:30 is 12:00 as well.
        QTest::newRow("offset") << QStringLiteral("2024-05-01T20:00:00+08:00")
                                << qint64(1714564800000);
        QTest::newRow("short offset")
            << QStringLiteral("2024-05-01T10:30:00-0130") << qint64(1714564800000);
        QTest::newRow("compact") << QStringLiteral("20240501T120000Z") << qint64(1714564800000);
        // A missing time means midnight UTC, 12 hours or 43200000 ms before the noon of the other
        // rows.
        QTest::newRow("date only") << QStringLiteral("2024-05-01") << qint64(1714521600000);
        QTest::newRow("minutes only")
            << QStringLiteral("2024-05-01 12:00") << qint64(1714564800000);
        QTest::newRow("garbage") << QStringLiteral("yesterday") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        // An impossible month is refused, not carried over into January of the next year.
        QTest::newRow("month 13") << QStringLiteral("2024-13-01 00:00:00") << qint64(-1);
    }

    void utcTimes() {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto time = parseUtcTime(text);
        if (ms < 0) {
            QVERIFY(!time);
        } else {
            QVERIFY(time);
            QCOMPARE(time->toMSecsSinceEpoch(), ms);
            // The input is read as UTC, but the value handed back is expressed in local time; the
            // instant is the same.
            QCOMPARE(time->timeSpec(), Qt::LocalTime);
        }
    }

    void replyStartsTheConfigurationRefresh() {
        FakeService service({.tls = false, .tcp = false});
        QVERIFY(service.start());
        resetRequestLayer(service.baseUrl());
        Clock::setNow(start);
        // sendApiRequest takes the client as a shared pointer, so the member object cannot be used
        // here.
        auto shared = std::make_shared<ApiClient>();
        // A configuration is in use, so a newer one is fetched at once.
        remoteConfigState().configurationUsed = true;
        service.answer(QStringLiteral("/api/v3/configurations"),
                       FakeAnswer::json(Json{{"status", "ok"}, {"config", Json::object()}}));
        const auto refreshes = [&] {
            return service.requestsTo(QStringLiteral("/api/v3/configurations")).size();
        };

        markRefreshed(*shared, QStringLiteral("config"));
        // A newer configuration on the server: the refresh starts.
        service.answer(
            QStringLiteral("/api/v3/x"),
            FakeAnswer::json(
                Json{{"status", "ok"}, {"last_modified", {{"config", Clock::nowMs() + 60000}}}}));
        QVERIFY(awaitTask(sendApiRequest(shared, QStringLiteral("/api/v3/x"))));
        // The refresh is not part of the awaited task, so its request may reach the service later;
        // qWaitFor keeps the event loop running meanwhile.
        QVERIFY(QTest::qWaitFor([&] { return refreshes() == 1; }, 5000));

        // Not newer than the fetch: the fetch counts as fresh again.
        clearRefreshTable(*shared);
        markRefreshed(*shared, QStringLiteral("config"));
        // Moves the present away from the fetch time, so that the last comparison can tell a
        // renewed mark from the old one.
        Clock::advance(10s);
        service.answer(
            QStringLiteral("/api/v3/y"),
            FakeAnswer::json(Json{{"last_modified", {{"config", start.toMSecsSinceEpoch()}}}}));
        // The server's time equals the fetch time here, and equal counts as not newer: no refresh
        // starts, and the fetch time moves from start to start plus 10 s.
        QVERIFY(awaitTask(sendApiRequest(shared, QStringLiteral("/api/v3/y"))));
        // A refresh would start right after the answer: give a second one the time to show.
        QTest::qWait(200);
        QCOMPARE(refreshes(), 1);
        // Fetch times are nested by language and then by key; a mark without a scope lands under
        // "en" here.
        QCOMPARE(shared->fetchTimes[QStringLiteral("en")][QStringLiteral("config")], Clock::now());
        remoteConfigState().configurationUsed = false;
    }
};

TESK_TEST(RefreshBookkeepingTest)
#include "tst_refresh_bookkeeping.moc"
