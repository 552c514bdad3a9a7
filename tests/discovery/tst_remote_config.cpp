/*
 * Applies made-up configuration answers and checks what becomes of them: texts read by key,
 * derived settings, switches, the time of the next fetch, the hooks of the screens and the stored
 * host lists. Each test hands JSON to apply(), which waits for applyRemoteConfig, and then reads
 * the results from remoteConfigState(), apiEnvironment(), appGlobals() or the preference store.
 * These are global and outlive a single call, so several tests apply twice to see what is replaced
 * and what is kept.
 */
#include "api/remote_config.h"

#include "api/api_environment.h"

#include "host_fixture.h"
#include "support/recording_parts.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// Waits for the asynchronous work, so the checks after it see the applied state. Callers verify
// the result, otherwise they could go on to read values of an earlier configuration.
bool apply(const Json& answer) {
    return awaitTask(applyRemoteConfig(answer));
}

QString config(const char* key) {
    return remoteConfigValue(key).value_or(QStringLiteral("<none>"));
}

} // namespace

class RemoteConfigTest : public QObject {
    Q_OBJECT
    HostFixture fixture;

private slots:
    void init() { fixture.setUp(); }
    // Applying a configuration can start the refresh timer. It is stopped before the fixture goes
    // down, so it cannot fire into a later test or upset the one that expects no timer.
    void cleanup() {
        stopConfigRefreshTimer();
        fixture.tearDown();
    }

    // The two maps are not merged: once "config" is a map, "only_kv" from the other one is not
    // found at all.
    void configMapIsPreferredOverConstKv() {
        QVERIFY(apply(Json{{"const", {{"kv", {{"source", "kv"}, {"only_kv", "1"}}}}},
                           {"config", {{"source", "config"}}}}));
        QCOMPARE(config("source"), QStringLiteral("config"));
        QCOMPARE(config("only_kv"), QStringLiteral("<none>"));
        // The answer did not contain this key; applying it adds the current language to the
        // values.
        QCOMPARE(config("currentLang"), QStringLiteral("en"));

        QVERIFY(apply(Json{{"const", {{"kv", {{"source", "kv"}}}}}}));
        QCOMPARE(config("source"), QStringLiteral("kv"));
        // A "config" that is no map does not hide "const"."kv".
        QVERIFY(apply(Json{{"config", "broken"}, {"const", {{"kv", {{"source", "kv"}}}}}}));
        QCOMPARE(config("source"), QStringLiteral("kv"));
    }

    // Texts are cleaned on the way in: a backslash followed by n becomes a line break and "&nbsp;"
    // a blank. Numbers and booleans turn into their JSON spelling, and null counts as absent.
    void valuesBecomeTexts() {
        QVERIFY(apply(Json{{"config",
                            {{"notice", "first\\nsecond&nbsp;line"},
                             {"count", 5},
                             {"enabled", true},
                             {"absent", nullptr},
                             {"switch", {{"status", "on"}, {"windows", "all"}}},
                             {"rules", {{"text", "a\\nb"}}}}}}));
        QCOMPARE(config("notice"), QStringLiteral("first\nsecond line"));
        QCOMPARE(config("count"), QStringLiteral("5"));
        QCOMPARE(config("enabled"), QStringLiteral("true"));
        QCOMPARE(config("absent"), QStringLiteral("<none>"));
        // A structured value reads back as JSON, its texts cleaned inside.
        QVERIFY(isRemoteStatusOn("switch"));
        // Cleaning has to happen before the map is written as JSON. Done afterwards, it would put
        // a bare line break inside the quoted text, and parsing here would fail.
        const auto rules = parseJson(config("rules"));
        QVERIFY(rules.has_value());
        QCOMPARE(fromStd((*rules)["text"].get<std::string>()), QStringLiteral("a\nb"));
    }

    // Only the text "5" moves the limit. A fraction, a word, an empty text and a missing key all
    // end at 3, so callers can count on a usable number whatever was configured.
    void derivedValues_data() {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole number") << QStringLiteral("5") << 5;
        QTest::newRow("fraction") << QStringLiteral("2.5") << 3;
        QTest::newRow("word") << QStringLiteral("many") << 3;
        QTest::newRow("empty") << QString() << 3;
        QTest::newRow("absent") << QStringLiteral("<absent>") << 3;
    }

    // "ON" in capitals switches coupons on, so letter case does not matter there. The API version
    // goes to apiEnvironment() and also becomes the current mode.
    void derivedValues() {
        QFETCH(QString, limit);
        QFETCH(int, expected);
        Json values = Json{{"enable_coupon", "ON"},
                           {"official_web_domain", "https://www.tesk.invalid"},
                           {"api_version", "get"}};
        if (limit != QLatin1String("<absent>"))
            values["popup_display_limit"] = toStd(limit);
        QVERIFY(apply(Json{{"config", values}}));
        const auto& state = remoteConfigState();
        QCOMPARE(state.popupDisplayLimit, expected);
        QVERIFY(state.couponsEnabled);
        QCOMPARE(state.officialWebDomain, QStringLiteral("https://www.tesk.invalid"));
        QCOMPARE(apiEnvironment().apiVersion, QStringLiteral("get"));
        QCOMPARE(apiEnvironment().currentApiMode(), QStringLiteral("get"));

        // An empty configuration does not keep the derived values of the one before: coupons go
        // off and the API version returns to "3".
        QVERIFY(apply(Json{{"config", Json::object()}}));
        QVERIFY(!remoteConfigState().couponsEnabled);
        QCOMPARE(apiEnvironment().apiVersion, QStringLiteral("3"));
    }

    // The update data is replaced as a whole, which drops "stale", but isUpdating is carried over
    // because it describes work running locally and is not part of the answer. It also works with
    // an empty "config", since "update" is read from "const".
    void updateInfoKeepsTheLocalUpdatingFlag() {
        appGlobals().updateInfo = Json{{"isUpdating", true}, {"stale", 1}};
        QVERIFY(apply(
            Json{{"config", Json::object()}, {"const", {{"update", {{"version", "2.0.0"}}}}}}));
        QCOMPARE(toJsonText(appGlobals().updateInfo),
                 QStringLiteral("{\"isUpdating\":true,\"version\":\"2.0.0\"}"));
    }

    // A switch needs both an accepted status ("on", "1" or "TRUE" here) and a list that matches
    // the app. The list may sit under the platform, the channel, the bundle, or platform or
    // channel joined to the bundle by "::". It is "all" in any letter case or versions separated
    // by "|", compared whole: "1.0" does not match 1.0.0.
    void statusSwitch_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        // The app is version 1.0.0 of channel "tesk", bundle "net.lumatesk.desktop".
        QTest::newRow("windows all") << R"({"status":"on","windows":"all"})" << true;
        QTest::newRow("status off") << R"({"status":"off","windows":"all","tesk":"all"})" << false;
        QTest::newRow("versions lack ours") << R"({"status":"1","tesk":"0.9.0|1.0.1"})" << false;
        QTest::newRow("channel version list") << R"({"status":"1","tesk":"0.9.0|1.0.0"})" << true;
        QTest::newRow("bundle in caps ALL")
            << R"({"status":"TRUE","net.lumatesk.desktop":"ALL"})" << true;
        QTest::newRow("channel and bundle")
            << R"({"status":"on","tesk::net.lumatesk.desktop":"1.0.0"})" << true;
        QTest::newRow("windows and bundle")
            << R"({"status":"on","windows::net.lumatesk.desktop":"2.0|1.0.0"})" << true;
        QTest::newRow("other channel") << R"({"status":"on","seo":"all"})" << false;
        QTest::newRow("version prefix only") << R"({"status":"on","windows":"1.0"})" << false;
        QTest::newRow("no lists") << R"({"status":"on"})" << false;
        QTest::newRow("no status") << R"({"windows":"all"})" << false;
        QTest::newRow("not json") << R"({status: on})" << false;
        QTest::newRow("a list") << R"(["on"])" << false;
        QTest::newRow("absent") << "<absent>" << false;
    }

    // The value is passed as a text holding JSON, so broken JSON can be tried too. The switch is
    // checked twice, by asking directly and through the flag derived while applying, and both must
    // agree.
    void statusSwitch() {
        QFETCH(QString, value);
        QFETCH(bool, on);
        Json values = Json::object();
        if (value != QLatin1String("<absent>"))
            values["app_review_switch"] = toStd(value);
        QVERIFY(apply(Json{{"config", values}}));
        QCOMPARE(isRemoteStatusOn("app_review_switch"), on);
        QCOMPARE(remoteConfigState().appReviewSwitch, on);
    }

    // Looks at the version list alone and needs no "status" in the map. An empty list and a
    // missing key both mean off.
    void switchEnabledForVersionReadsOneEntry() {
        const Json map = Json{{"a", "all"}, {"b", "0.1|1.0.0"}, {"c", ""}};
        QVERIFY(switchEnabledForVersion(QStringLiteral("a"), map));
        QVERIFY(switchEnabledForVersion(QStringLiteral("b"), map));
        QVERIFY(!switchEnabledForVersion(QStringLiteral("c"), map));
        QVERIFY(!switchEnabledForVersion(QStringLiteral("d"), map));
    }

    // Status "on" is not enough: without domains the test stays disabled. Domains are taken over
    // even when the status is off, and a missing "on_fail_action" means no disconnect.
    void internetTestSettings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("disconnect");
        QTest::newRow("on with domains")
            << R"({"status":"on","domains":["a.invalid","b.invalid"],"on_fail_action":"disconnect"})"
            << QStringList{"a.invalid", "b.invalid"} << true << true;
        QTest::newRow("on without domains")
            << R"({"status":"on","domains":[]})" << QStringList{} << false << false;
        QTest::newRow("off") << R"({"status":"off","domains":["a.invalid"]})"
                             << QStringList{"a.invalid"} << false << false;
        // Undecodable JSON keeps the settings of the previous configuration.
        QTest::newRow("broken keeps previous")
            << R"({"status":)" << QStringList{"kept.invalid"} << true << true;
    }

    void internetTestSettings() {
        QFETCH(QString, value);
        QFETCH(QStringList, domains);
        QFETCH(bool, enabled);
        QFETCH(bool, disconnect);
        // Seeds the settings that the broken row expects to find untouched. The tesk:: qualifier
        // is needed because inside this class the plain name means the test method.
        tesk::internetTestSettings() = InternetTestSettings{{"kept.invalid"}, true, true};
        QVERIFY(apply(Json{{"config", {{"internet_test_status", toStd(value)}}}}));
        QCOMPARE(tesk::internetTestSettings().domains, domains);
        QCOMPARE(tesk::internetTestSettings().enabled, enabled);
        QCOMPARE(tesk::internetTestSettings().disconnectOnFailure, disconnect);
    }

    // With a fetch at 10:00 and an interval of 20 minutes, the next one is due at 10:17. A missing
    // or zero interval counts as 15, giving 10:12. An interval under three minutes is not raised:
    // 2 gives 09:59, before the fetch itself.
    void nextConfigIsTheFetchTimePlusTheIntervalLessThreeMinutes_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("minutes");
        QTest::newRow("20 minutes") << "20"
                                    << "2024-05-01 10:17:00.000Z" << 20;
        QTest::newRow("absent") << "<absent>"
                                << "2024-05-01 10:12:00.000Z" << 15;
        QTest::newRow("zero") << "0"
                              << "2024-05-01 10:12:00.000Z" << 15;
        QTest::newRow("two minutes, before the fetch") << "2"
                                                       << "2024-05-01 09:59:00.000Z" << 2;
    }

    void nextConfigIsTheFetchTimePlusTheIntervalLessThreeMinutes() {
        QFETCH(QString, interval);
        QFETCH(QString, next);
        QFETCH(int, minutes);
        const QDateTime fetched(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        // The clock runs 95 seconds ahead of the fetch, so the two bases can be told apart:
        // counted from now, the 20 minute row would give 10:18:35 instead of 10:17:00.
        Clock::setNow(fetched.addSecs(95));
        // The time is handed over as local time while the expected text is in UTC, so a missing
        // conversion shows on machines outside UTC.
        fixture.client->fetchTimes[QStringLiteral("en")][QStringLiteral("config")] =
            fetched.toLocalTime();
        Json values = Json::object();
        if (interval != QLatin1String("<absent>"))
            values["config_update_interval"] = toStd(interval);
        QVERIFY(apply(Json{{"config", values}}));
        auto prefs = preferenceStoreInstance();
        QCOMPARE(prefs->getStringPreference(QStringLiteral("nextConfig")).value_or(QString()),
                 next);
        // The minutes kept in the state are the full interval; the three minutes are taken off the
        // stored time alone.
        QCOMPARE(remoteConfigState().configRefreshMinutes, minutes);
        QVERIFY(configRefreshTimerActive());
    }

    // With no fetch time known, the current time is the base: 23:59:30.250 plus 5 less 3 minutes
    // is 00:01:30.250 on the first day of the next year, with the milliseconds kept.
    void nextConfigWithoutAFetchCountsFromNow() {
        Clock::setNow(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 30, 250), Qt::UTC));
        QVERIFY(apply(Json{{"config", {{"config_update_interval", "5"}}}}));
        QCOMPARE(preferenceStoreInstance()
                     ->getStringPreference(QStringLiteral("nextConfig"))
                     .value_or(QString()),
                 QStringLiteral("2025-01-01 00:01:30.250Z"));
    }

    // The flag has to be set before applying, because that is when the timer would be started; the
    // interval of 30 is valid and no reason to leave it out.
    void theBackgroundRunStartsNoRefreshTimer() {
        appGlobals().backgroundRun = true;
        QVERIFY(apply(Json{{"config", {{"config_update_interval", "30"}}}}));
        QVERIFY(!configRefreshTimerActive());
    }

    void applyRunsTheHooksOfTheScreens() {
        auto content = install<RecordingContent>();
        auto menuContent = install<RecordingMenus>();
        auto notifications = install<RecordingNotifications>();
        auto country = install<RecordingCountry>();
        // References and lambdas rather than copies, so the comparisons after each apply() read
        // the current counts of the recorders.
        const int& menus = menuContent->menuReloads;
        const int& notices = notifications->shown;
        const int& clearedAds = content->failedAdClears;
        const auto ads = [&] { return content->adLoads.size(); };
        const auto tours = [&] { return content->tourLoads.size(); };
        const auto regions = [&] { return country->regionLoads.size(); };

        // Without a screen or a chosen host only the menus, notices and ad units follow.
        QVERIFY(apply(Json{{"config", Json::object()}}));
        QCOMPARE(menus, 1);
        // Sizes cannot be negative, so a sum of 0 proves that none of the three was loaded.
        QCOMPARE(ads() + tours() + regions(), 0);
        QCOMPARE(notices, 1);
        QCOMPARE(clearedAds, 1);

        pretendScreenUp();
        apiEnvironment().setHostChosen(true);
        QVERIFY(apply(Json{{"config", Json::object()}}));
        QCOMPARE(menus, 2);
        QCOMPARE(ads(), 1);
        QCOMPARE(tours(), 1);
        QCOMPARE(regions(), 1);
    }

    // The configured text is split at "|". "bad address" is dropped as unusable, the old host is
    // not entered twice, and the new host comes before it, which leaves two entries out of three.
    void hubListsOfTheConfigurationMergeIntoTheStoredLists() {
        auto& environment = apiEnvironment();
        environment.storedHosts = {QStringLiteral("https://old.tesk.invalid")};
        QVERIFY(apply(
            Json{{"config",
                  {{"hub_domains", "https://new.tesk.invalid|bad address|https://old.tesk.invalid"},
                   {"hub_needles", "https://page.tesk.invalid/p"}}}}));
        QCOMPARE(environment.storedHosts,
                 QStringList({QStringLiteral("https://new.tesk.invalid"),
                              QStringLiteral("https://old.tesk.invalid")}));
        QCOMPARE(environment.storedBackupPages,
                 QStringList{QStringLiteral("https://page.tesk.invalid/p")});
        // The active lists stay as they were.
        QVERIFY(!hostState().activeListsInitialised);
        // Both lists are written to the store in the background, so the test waits for each entry
        // before it reads the contents.
        QVERIFY(fixture.waitStored(QStringLiteral("needleList")));
        QVERIFY(fixture.waitStored(QStringLiteral("hostList")));
        QCOMPARE(toJsonText(fixture.stored(QStringLiteral("needleList")).value_or(Json())),
                 QStringLiteral("[\"https://page.tesk.invalid/p\"]"));
        QCOMPARE(toJsonText(fixture.stored(QStringLiteral("hostList")).value_or(Json())),
                 QStringLiteral("[\"https://new.tesk.invalid\",\"https://old.tesk.invalid\"]"));
    }
};

TESK_TEST(RemoteConfigTest)
#include "tst_remote_config.moc"
