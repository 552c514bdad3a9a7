/*
 * Performs the configuration refresh that runs without a window, and the handler for push
 * messages, inside an ordinary test process. A run takes its hosts from the secure store and its
 * due time from the preferences, so a test writes both before calling it. The results are read
 * from three places: the requests the fake service received, the app globals and the preference
 * store. These are shared by the whole process, which is why init() and cleanup() both reset them.
 */
#include "api/api_environment.h"
#include "api/remote_config.h"
#include "app/background_refresh.h"
#include "app/services.h"
#include "content/remote_notifications.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/memory_protected_store.h"
#include "support/process_state.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

// One background run in this process, against the fake service as its only stored host.
class BackgroundRefreshTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir;
    std::unique_ptr<MemoryStoreScope> memory;
    std::unique_ptr<FakeService> service;

private slots:
    void init() {
        resetProcessState();
        resetLoggers();
        // Set after the reset, so that the files of this run go to the temporary directory.
        appGlobals().supportDirectory = dataDir.path();
        memory = std::make_unique<MemoryStoreScope>();
        service = std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        // The values are strings, as the service sends them: the interval is "20" and the
        // notification list is JSON text inside a string, which needs a second parse.
        const Json config = {
            {"config_update_interval", "20"},
            {"notification_list", R"([{"id":1,"title":"News","payload":"Hello"}])"}};
        service->answer(QStringLiteral("/api/v3/configurations"),
                        FakeAnswer::json(Json{{"status", "ok"}, {"config", config}}));
    }
    // Undoes init() from the end backwards, so the service and the memory store are gone before
    // the process state is reset.
    void cleanup() {
        service.reset();
        memory.reset();
        resetLoggers();
        resetProcessState();
    }

    // The order is the chosen host, then the custom host if the user is an administrator, then the
    // stored ones. In the last row b is chosen and a is custom, so the stored a and b add nothing
    // and the result is b, a.
    void candidates_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("hosts");
        const QStringList stored{"https://a.example", "https://b.example"};
        QTest::newRow("a fresh process: the stored hosts")
            << ""
            << "https://mine.example" << false << stored;
        QTest::newRow("an administrator's own host first")
            << ""
            << "https://mine.example" << true
            << QStringList{"https://mine.example", "https://a.example", "https://b.example"};
        QTest::newRow("each host once")
            << "https://b.example"
            << "https://a.example" << true << QStringList{"https://b.example", "https://a.example"};
    }
    void candidates() {
        QFETCH(QString, chosen);
        QFETCH(QString, custom);
        QFETCH(bool, admin);
        QFETCH(QStringList, hosts);
        QCOMPARE(backgroundCandidateHosts(chosen, custom, admin,
                                          {"https://a.example", "https://b.example"}),
                 hosts);
        // The code joins the capital initials of the two states: "background" and "headless" give
        // "BH".
        QCOMPARE(backgroundStateCode(QStringLiteral("background"), QStringLiteral("headless")),
                 QStringLiteral("BH"));
        QCOMPARE(backgroundStateCode(QStringLiteral("foreground"), QStringLiteral("paused")),
                 QStringLiteral("FP"));
    }

    // A refresh that is not due yet sends nothing; otherwise the stored host is asked, as a
    // background run, and its notifications, which nothing here can show, stay due.
    void fetchesOnlyWhenDue_data() {
        // Minutes from now until the next refresh is due. Zero stands for no stored time at all,
        // and a negative number lies in the past.
        QTest::addColumn<int>("nextConfigMinutes");
        QTest::addColumn<int>("requests");
        QTest::newRow("never fetched") << 0 << 1;
        QTest::newRow("due a minute ago") << -1 << 1;
        QTest::newRow("due in ten minutes") << 10 << 0;
    }
    void fetchesOnlyWhenDue() {
        QFETCH(int, nextConfigMinutes);
        QFETCH(int, requests);
        QVERIFY(awaitTask(setUpServices()));
        // The host list is stored as JSON text holding an array, here with the fake service as its
        // single entry. value_or(false) makes a write that did not finish count as a failure.
        QVERIFY(awaitTask(secureWrite(toJsonText(Json::array({toStd(service->baseUrl())})),
                                      keys::hostList))
                    .value_or(false));
        if (nextConfigMinutes != 0) {
            const QDateTime due = Clock::now().addSecs(qint64(nextConfigMinutes) * 60);
            QVERIFY(awaitTask(preferenceStoreInstance()->setPreference(keys::nextConfig,
                                                                       toStd(utcTimeText(due)))));
        }

        QVERIFY(awaitTask(runBackgroundConfigRefresh(QStringLiteral("background")), 20000));
        // This mark and the time of the last run are expected even when nothing was due, so they
        // record that a run happened and not that it fetched.
        QVERIFY(appGlobals().backgroundRun);
        const auto sent = service->requestsTo(QStringLiteral("/api/v3/configurations"));
        QCOMPARE(sent.size(), requests);
        QVERIFY(preferenceStoreInstance()->getStringPreference(keys::backgroundLastRun));
        // With no request sent the list is empty, and sent[0] below would read past its end.
        if (!requests)
            return;
        const Json params = sent[0].params();
        QCOMPARE(jsonString(params, "state"), QStringLiteral("BH"));
        // The key is looked for first, because indexing a constant Json object with a missing key
        // is undefined.
        QVERIFY(params.contains("active") && params["active"] == Json(false));
        QVERIFY(sent[0].signatureValid);
        // Shows that the fetched values were taken over, not merely received.
        QCOMPARE(remoteConfigValue("config_update_interval"), std::optional<QString>("20"));
        // Nothing was shown, so nothing counts as shown.
        QCOMPARE(toJsonText(readHandledNotifications(*preferenceStoreInstance())),
                 QStringLiteral("{}"));
    }

    // A push message records its notification's id; one without a notification part does
    // nothing.
    void pushMessages_data() {
        // The id "abc" is recorded under 979899, which is its character codes 97, 98 and 99
        // written side by side. The second row has the same id but no notification part, and the
        // record stays empty.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("handled");
        QTest::newRow("with a notification")
            << R"({"notification":{"title":"x"},"data":{"id":"abc"}})"
            << R"({"979899":false})";
        QTest::newRow("data only") << R"({"data":{"id":"abc"}})"
                                   << "{}";
    }
    void pushMessages() {
        QFETCH(QString, message);
        QFETCH(QString, handled);
        // Text that does not parse would become an empty object and so look like a message without
        // a notification; the rows must therefore be valid JSON.
        QVERIFY(awaitTask(
            firebaseMessagingBackgroundHandler(parseJson(message).value_or(Json::object()))));
        QCOMPARE(toJsonText(readHandledNotifications(*preferenceStoreInstance())), handled);
    }
};

TESK_TEST(BackgroundRefreshTest)
#include "tst_background_refresh.moc"
