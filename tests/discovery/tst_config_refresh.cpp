/*
 * Drives the refresh of the remote configuration against local fake services: when a request is
 * sent, when a kept or stored answer serves instead, and which error comes back. A typical test
 * scripts a service's answer, makes that service the chosen host with choose, runs refresh and
 * reads the applied values through config. Hosts, settings and answers live in process-wide state,
 * so cleanup stops the refresh timer before that state is reset. The last two tests fetch a backup
 * page from the same kind of service.
 */
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/backup_pages.h"
#include "api/remote_config.h"
#include "api/sending.h"

#include "host_fixture.h"

#include "support/fake_hosts.h"
#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// Makes the service the chosen host, as a probe batch would.
void choose(const FakeService& service) {
    // The address goes into the active list as well as into the choice, and the flag is set by
    // hand because no probe runs here to set it.
    activeHostList().push_back(service.baseUrl());
    chooseHost(service.baseUrl());
    apiEnvironment().hostChosen = true;
}

// Runs one refresh to its end. If it takes longer than 20 s, the missing result is replaced by an
// outcome that holds a plain std::runtime_error, so a hang shows up as a failed check and is not
// mistaken for one of the API's own exception types.
ConfigRefreshOutcome refresh(ConfigRefreshOptions options = {}) {
    return awaitTask(refreshRemoteConfig(std::move(options)), 20000)
        .value_or(ConfigRefreshOutcome{std::make_exception_ptr(std::runtime_error("hung"))});
}

QString config(const char* key) {
    return remoteConfigValue(key).value_or(QStringLiteral("<none>"));
}

// An exception_ptr cannot be asked for its type, so the error is rethrown and matched by a catch
// clause. Classes derived from E match too. An outcome without an error, or with another type of
// error, gives false.
template <typename E> bool isError(const ConfigRefreshOutcome& outcome) {
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

class ConfigRefreshTest : public QObject {
    Q_OBJECT
    HostFixture fixture;

private slots:
    void init() {
        fixture.setUp();
        // Limits of 3 s keep a request that gets no answer well inside the 20 s that refresh
        // waits.
        Settings::overlay(Json{{"hostProbeTimeoutMs", 3000}, {"pingTimeoutMs", 3000}});
    }
    void cleanup() {
        // The timer has to stop before tearDown resets the state that its ticks work on. The
        // period goes back to 60 s so that the 100 ms one set by the schedule test does not reach
        // the next test.
        stopConfigRefreshTimer();
        setConfigRefreshCheckPeriod(60s);
        fixture.tearDown();
    }

    void aRefreshFetchesStoresAndApplies() {
        auto service = startHttpService();
        QVERIFY(service);
        answerConfig(*service, Json{{"feature", "on"}});
        choose(*service);
        QVERIFY(refresh().succeeded());
        QCOMPARE(config("feature"), QStringLiteral("on"));
        QCOMPARE(service->requestsTo(QStringLiteral("/api/v3/configurations")).size(), 1);
        const RecordedRequest request = service->requests().first();
        QVERIFY(request.signatureValid);
        QVERIFY(request.params().contains("active"));
        // The write to the secure store is polled for, so the test does not depend on it being
        // finished when refresh returns.
        QVERIFY(fixture.waitStored(QStringLiteral("serverConfig")));
        QCOMPARE(
            jsonString(fixture.stored(QStringLiteral("serverConfig")).value_or(Json()), "status"),
            QStringLiteral("ok"));
        QVERIFY(remoteConfigState().configAnswers.contains(QStringLiteral("en")));

        // Fresh within its maximum age, and without a server time kept as it is.
        ConfigRefreshOptions young;
        young.maxAge = 60s;
        QVERIFY(refresh(young).succeeded());
        QVERIFY(refresh().succeeded());
        QCOMPARE(service->requests().size(), 1);
        // The two calls above were served without a request, so the second request can only come
        // from the force option. The state option travels with it as a request parameter.
        ConfigRefreshOptions forced;
        forced.force = true;
        forced.state = QStringLiteral("BH");
        QVERIFY(refresh(forced).succeeded());
        QCOMPARE(service->requests().size(), 2);
        QCOMPARE(jsonString(service->requests().last().params(), "state"), QStringLiteral("BH"));
    }

    void aFailureWithoutAChosenHostFallsBackToTheStoredAnswer() {
        // The stored text has the shape of a whole service answer, with status and config, not
        // just the inner configuration.
        QVERIFY(awaitTask(
            secureWrite(toJsonText(Json{{"status", "ok"}, {"config", {{"feature", "cached"}}}}),
                        QStringLiteral("serverConfig"))));
        // No host is chosen, so the request cannot even be addressed.
        QVERIFY(refresh().succeeded());
        QCOMPARE(config("feature"), QStringLiteral("cached"));
    }

    void aFailureWithAChosenHostKeepsTheConfiguration() {
        // Three sources are told apart by value: "old" is applied now, "cached" lies in the store,
        // and the chosen host refuses the connection. A failed refresh must leave "old" in place
        // and not slip back to the stored answer.
        QVERIFY(awaitTask(
            applyRemoteConfig(Json{{"config", {{"feature", "old"}, {"api_version", "get"}}}})));
        QVERIFY(awaitTask(
            secureWrite(toJsonText(Json{{"status", "ok"}, {"config", {{"feature", "cached"}}}}),
                        QStringLiteral("serverConfig"))));
        const QString refused = refusedHostAddress();
        activeHostList().push_back(refused);
        chooseHost(refused);
        apiEnvironment().hostChosen = true;
        const ConfigRefreshOutcome outcome = refresh();
        QVERIFY(isError<ApiException>(outcome));
        QCOMPARE(config("feature"), QStringLiteral("old"));
        // The configuration applied at the start names "get" as api_version, yet the version in
        // use is still expected to be "3", as in the /api/v3 paths.
        QCOMPARE(apiEnvironment().apiVersion, QStringLiteral("3"));

        // Asked to, it takes the stored answer even with a host chosen.
        ConfigRefreshOptions cached;
        cached.useCache = true;
        QVERIFY(refresh(cached).succeeded());
        QCOMPARE(config("feature"), QStringLiteral("cached"));
    }

    void anAnswerThatIsNotOkIsTheServiceReason() {
        auto service = startHttpService();
        QVERIFY(service);
        service->answer(QStringLiteral("/api/v3/configurations"),
                        FakeAnswer::json(Json{{"status", "fail"}, {"reason", "maintenance"}}));
        choose(*service);
        const ConfigRefreshOutcome outcome = refresh();
        // The service did answer, so the error is of its own type and its message is the reason
        // text from the answer, unchanged.
        QVERIFY(isError<ServerReasonException>(outcome));
        QCOMPARE(errorMessageOf(outcome.error),
                 std::optional<QString>(QStringLiteral("maintenance")));
    }

    void aLanguageChangeDuringTheFetchFetchesAgain() {
        auto service = startHttpService();
        QVERIFY(service);
        // The handler echoes the requested language as the greeting, so the applied value tells
        // which of the two answers won. Only the "en" answer is held back, by 300 ms, to leave
        // time for the language change while it is under way.
        service->handle(QStringLiteral("/api/v3/configurations"), [](const RecordedRequest& r) {
            const QString lang = jsonString(r.params(), "lang");
            FakeAnswer answer =
                FakeAnswer::json(Json{{"status", "ok"}, {"config", {{"greeting", toStd(lang)}}}});
            if (lang == QLatin1String("en"))
                answer.delayMs = 300;
            return answer;
        });
        choose(*service);
        bool done = false;
        ConfigRefreshOutcome outcome;
        refreshRemoteConfig().then([&](ConfigRefreshOutcome result) {
            outcome = result;
            done = true;
        });
        // The language may change only after the first request has arrived. Changed earlier, the
        // first request could already ask for "zh_hans" and there would be nothing to fetch again.
        QVERIFY(QTest::qWaitFor([&] { return service->requests().size() == 1; }, 5000));
        appGlobals().currentLanguage = QStringLiteral("zh_hans");
        QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
        QVERIFY(outcome.succeeded());
        QCOMPARE(service->requests().size(), 2);
        QCOMPARE(config("greeting"), QStringLiteral("zh_hans"));
        QCOMPARE(config("currentLang"), QStringLiteral("zh_hans"));
        // The overtaken "en" answer is not thrown away: it is kept under its own language, while
        // the applied configuration is the "zh_hans" one.
        QVERIFY(remoteConfigState().configAnswers.contains(QStringLiteral("en")));
        QVERIFY(remoteConfigState().configAnswers.contains(QStringLiteral("zh_hans")));
    }

    void aGivenHostIsAskedInsteadOfTheChosenOne() {
        auto chosen = startHttpService();
        auto given = startHttpService();
        QVERIFY(chosen && given);
        answerConfig(*chosen, Json{{"from", "chosen"}});
        answerConfig(*given, Json{{"from", "given"}});
        choose(*chosen);
        // The background run tries the stored hosts one by one.
        apiEnvironment().storedHosts.push_back(given->baseUrl());
        hostState().activeListsInitialised = false;
        ConfigRefreshOptions options;
        options.host = given->baseUrl();
        options.useCache = false;
        QVERIFY(refresh(options).succeeded());
        QCOMPARE(config("from"), QStringLiteral("given"));
        // The chosen host could answer as well, so the zero count proves that it was passed over
        // and not merely overruled by a later answer.
        QCOMPARE(chosen->requests().size(), 0);
    }

    void aCachedAnswerIsAppliedAgainWhenAsked() {
        auto service = startHttpService();
        QVERIFY(service);
        answerConfig(*service, Json{{"feature", "fetched"}});
        choose(*service);
        QVERIFY(refresh().succeeded());
        // Emptying the applied configuration while the kept answer remains means that "fetched"
        // can come back only by applying that answer again. The request count of 1 rules out a new
        // fetch.
        appGlobals().remoteConfig = Json::object();
        ConfigRefreshOptions options;
        options.maxAge = 60s;
        options.reapplyCached = true;
        QVERIFY(refresh(options).succeeded());
        QCOMPARE(config("feature"), QStringLiteral("fetched"));
        QCOMPARE(service->requests().size(), 1);
    }

    void aReplyNamingANewerConfigurationStartsARefresh() {
        auto service = startHttpService();
        QVERIFY(service);
        answerConfig(*service, Json{{"feature", "first"}});
        choose(*service);
        QVERIFY(refresh().succeeded());
        answerConfig(*service, Json{{"feature", "second"}});
        // The time is in milliseconds: 3600 * 1000 is one hour ahead, so it is later than the
        // configuration just fetched.
        const qint64 later = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        service->answer(
            QStringLiteral("/api/v3/other"),
            FakeAnswer::json(Json{{"status", "ok"}, {"last_modified", {{"config", later}}}}));
        const auto reply = awaitTask(
            sendApiRequest(fixture.client, QStringLiteral("/api/v3/other"), RequestOptions{}));
        QVERIFY(reply && !reply->hasError());
        // The refresh is a side effect of the reply to an unrelated request and no task for it is
        // handed back, so the test polls for the new value.
        QVERIFY(
            QTest::qWaitFor([&] { return config("feature") == QLatin1String("second"); }, 10000));
    }

    void theRefreshCheckFetchesWhenTheScheduleIsDue() {
        auto service = startHttpService();
        QVERIFY(service);
        // The interval arrives as text and is read as the number 20. It also makes the later ticks
        // find nothing due, since 400 ms is far below 20 minutes.
        answerConfig(*service, Json{{"config_update_interval", "20"}});
        choose(*service);
        setConfigRefreshCheckPeriod(100ms);
        startConfigRefreshTimer();
        // Never fetched: the first tick fetches, and the next ones find it fresh.
        QVERIFY(QTest::qWaitFor([&] { return service->requests().size() == 1; }, 10000));
        // Four ticks of the 100 ms check, each of which would fetch if it found the schedule due.
        QTest::qWait(400);
        QCOMPARE(service->requests().size(), 1);
        QCOMPARE(remoteConfigState().configRefreshMinutes, 20);
        QVERIFY(configRefreshTimerActive());
    }

    void aBackupPageIsReadWithoutSignature() {
        auto service = startHttpService();
        QVERIFY(service);
        answerBackupPage(
            *service, QStringLiteral("/notes"),
            {{QStringLiteral("https://a.tesk.invalid")},
             {QStringLiteral("https://b.tesk.invalid"), QStringLiteral("https://a.tesk.invalid")}});
        const auto hosts =
            awaitTask(fetchNeedleHosts(service->baseUrl() + QStringLiteral("/notes")));
        // The address a stands in both blocks but is returned once, in the place where it first
        // appeared.
        QCOMPARE(hosts, std::optional<QStringList>(
                            QStringList({QStringLiteral("https://a.tesk.invalid"),
                                         QStringLiteral("https://b.tesk.invalid")})));
        const RecordedRequest request = service->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(!request.query.contains("sign="));
        QVERIFY(!request.query.contains("device="));
    }

    void aBackupPageAnswering503IsFetchedFourTimes() {
        auto service = startHttpService();
        QVERIFY(service);
        service->answer(QStringLiteral("/notes"), FakeAnswer::text("busy", 503));
        const auto hosts =
            awaitTask(fetchNeedleHosts(service->baseUrl() + QStringLiteral("/notes"), 10s), 20000);
        // The result is an empty list, not an empty optional: the fetch ended by itself after one
        // try and three repeats and reported no hosts, where an empty optional would mean that the
        // wait ran out.
        QCOMPARE(hosts, std::optional<QStringList>(QStringList()));
        QCOMPARE(service->requests().size(), 4);
    }
};

TESK_TEST(ConfigRefreshTest)
#include "tst_config_refresh.moc"
