/*
 * Drives a guest start against a fake service and checks what is sent, what is stored and how a
 * refusal surfaces. A test registers a canned answer for the guest path, awaits signInAsGuest with
 * a model or requestGuestUser with just a client, then reads the recorded requests back from the
 * service. The inputs are process-wide: native values, device texts, remote configuration and API
 * environment, so they must be in place before the call under test. Two tests, switches and
 * refusalTexts, send no guest request and look at the decisions alone.
 */
#include "account/account_requests.h"
#include "account/guest_session.h"
#include "account/user_model.h"
#include "api/api_errors.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/stored_keys.h"

#include "account_fixture.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// A guest answer as the service gives it; `access` replaces the access map.
Json guestAnswer(Json access = Json{{"oid", "g1"},
                                    {"type", "free"},
                                    {"end", "2099-01-01 00:00:00"},
                                    {"flow", 536870912}}) {
    // The nested pairs build objects because each inner list starts with a string key. The access
    // map sits beside the token map inside "guest", and a caller's own map replaces all four
    // default entries, not just those it names.
    return Json{{"status", "ok"},
                {"guest",
                 {{"token",
                   {{"token", "guest-token-1"},
                    {"app", "tesk"},
                    {"uid", "20001"},
                    {"created", "2026-12-16 05:00:00"},
                    {"roles", ""}}},
                  {"access", std::move(access)}}}};
}

const char* kGuestPath = "/api/v3/guest/get";

} // namespace

// Qt Test finds the private slots by name through the meta-object. A slot with a _data partner
// runs once per row of that partner, so the two names have to change together.
class GuestSessionTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;

private slots:
    // Runs before each test and each data row. The device texts contain capitals, which is what
    // lets requestCarriesTheNativeSign see them lowercased on the way out.
    void init() {
        QVERIFY(fixture.setUp());
        fixture.context->setNativeSecurityVersion(QStringLiteral("sv-7"));
        fixture.context->setNativeSign(QStringLiteral("native-sign-abc"));
        deviceIdentity().deviceName = QStringLiteral("Desk-PC");
        deviceIdentity().coreDeviceModel = QStringLiteral("Windows 11 Pro");
        appGlobals().setOsVersionText(QStringLiteral("Windows 10.0.22631"));
    }
    // Runs even when a failed check has left the test function early, so remote settings written
    // by one row do not reach the next.
    void cleanup() {
        appGlobals().remoteConfig = Json::object();
        fixture.tearDown();
    }

    // An empty guestOn or repeat means the key is left out of the remote configuration. A trial is
    // offered when guest mode is on and is either unused or repeatable: "On" and "on" with used =
    // true give true, while "1" and "0" with used = true give false.
    void switches_data() {
        QTest::addColumn<QString>("guestOn");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("used");
        QTest::addColumn<bool>("offered");
        QTest::newRow("off") << "false"
                             << "true" << false << false;
        QTest::newRow("absent") << ""
                                << "" << false << false;
        QTest::newRow("on, unused") << "TRUE"
                                    << "" << false << true;
        QTest::newRow("on as 1, used, no repeat") << "1"
                                                  << "0" << true << false;
        QTest::newRow("on, used, repeat allowed") << "On"
                                                  << "on" << true << true;
        // "TRUE", "1" and "On" count as on in the rows above, so letter case does not matter, but
        // "yes" is not an accepted word.
        QTest::newRow("other text is off") << "yes"
                                           << "" << false << false;
    }
    void switches() {
        QFETCH(QString, guestOn);
        QFETCH(QString, repeat);
        QFETCH(bool, used);
        QFETCH(bool, offered);
        appGlobals().remoteConfig = Json::object();
        if (!guestOn.isEmpty())
            appGlobals().remoteConfig["guest_mode_status"] = toStd(guestOn);
        if (!repeat.isEmpty())
            appGlobals().remoteConfig["guest_mode_repeat_status"] = toStd(repeat);
        // The mark lives in the preference store, and the write is awaited so that
        // readGuestSwitches finds it. Rows with used = false expect no mark even after a row that
        // set one, so they depend on the fixture not carrying the store over.
        if (used)
            QVERIFY(awaitTask(preferenceStoreInstance()->setPreference(keys::guest, true)));
        const GuestSwitches switches = readGuestSwitches();
        QCOMPARE(switches.usedBefore, used);
        QCOMPARE(switches.trialOffered(), offered);
    }

    // The request carries the native values untouched and no signature of the request layer.
    void requestCarriesTheNativeSign() {
        fixture.service->answer(QString::fromLatin1(kGuestPath), FakeAnswer::json(guestAnswer()));
        UserModel* model = fixture.makeModel();
        QVERIFY(awaitTask(signInAsGuest(model)));

        const auto requests = fixture.service->requestsTo(QString::fromLatin1(kGuestPath));
        // A failed QCOMPARE returns from the test, so this size check also keeps requests[0] below
        // from indexing an empty list.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        const Json params = requests[0].params();
        // The sign and the security version must match the init() values letter for letter,
        // whereas the device texts that follow arrive in lower case.
        QCOMPARE(jsonString(params, "sign"), QStringLiteral("native-sign-abc"));
        QCOMPARE(jsonString(params, "security_version"), QStringLiteral("sv-7"));
        QCOMPARE(jsonString(params, "device_name"), QStringLiteral("desk-pc"));
        QCOMPARE(jsonString(params, "device_brand"), QStringLiteral("windows"));
        QCOMPARE(jsonString(params, "device_model"), QStringLiteral("windows 11 pro"));
        QCOMPARE(jsonString(params, "device_os_version"), QStringLiteral("windows 10.0.22631"));
        // The common parameters still go along.
        QCOMPARE(jsonString(params, "device"), QStringLiteral("test-device-0001"));
        QCOMPARE(jsonString(params, "platform"), QStringLiteral("windows"));
        // The sign field holds the native value and not one computed over the parameters, so the
        // service's signature check has to fail here. A valid signature would mean the request
        // layer had replaced the native sign.
        QVERIFY(!requests[0].signatureValid);

        // The record is a guest's, installed and stored.
        QVERIFY(model->user());
        QCOMPARE(model->user()->token, QStringLiteral("guest-token-1"));
        // A guest has a user record with a token and still does not count as signed in, so user()
        // being set does not tell a guest from an account holder.
        QVERIFY(!model->isSignedIn());
        QCOMPARE(model->userType(), QStringLiteral("guest"));
        // Reads the record back from storage, so a sign-in that changed only the model in memory
        // would fail here.
        const auto stored = fixture.stored(QStringLiteral("user"));
        QVERIFY(stored);
        QCOMPARE(jsonString(*stored, "token"), QStringLiteral("guest-token-1"));
    }

    // Clipboard attribution goes along, but a clipboard value named "sign" never replaces the
    // native one.
    void clipboardLeavesTheSignAlone() {
        // The setting lists clipboard entries to append, separated by a bar. Nothing else supplies
        // src, so ad7 is added, while sign is already taken and from-clipboard is dropped.
        appGlobals().remoteConfig["req_append_clipboard_data"] = "sign|src";
        apiEnvironment().clipboardAttribution = Json{{"sign", "from-clipboard"}, {"src", "ad7"}};
        fixture.service->answer(QString::fromLatin1(kGuestPath), FakeAnswer::json(guestAnswer()));
        QVERIFY(awaitTask(requestGuestUser(fixture.client)));
        const auto requests = fixture.service->requestsTo(QString::fromLatin1(kGuestPath));
        QCOMPARE(requests.size(), 1);
        const Json params = requests[0].params();
        QCOMPARE(jsonString(params, "sign"), QStringLiteral("native-sign-abc"));
        QCOMPARE(jsonString(params, "src"), QStringLiteral("ad7"));
    }

    // The guest endpoint is the same POST in every API mode.
    void samePathInEveryApiMode_data() {
        QTest::addColumn<bool>("tcpHost");
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("current") << false << "3"
                                 << "http" << QByteArray("POST");
        QTest::newRow("legacy") << false << "1"
                                << "http" << QByteArray("POST");
        // Over TCP the service records the method as FRAME instead of an HTTP verb. The path and
        // the sign are checked the same way as in the other rows.
        QTest::newRow("tcp frames") << true << "3"
                                    << "tcp" << QByteArray("FRAME");
    }
    void samePathInEveryApiMode() {
        QFETCH(bool, tcpHost);
        QFETCH(QString, apiVersion);
        QFETCH(QString, transport);
        QFETCH(QByteArray, method);
        // The client is pointed at this local service, so the answer is registered here and the
        // requests are read from here, not from fixture.service.
        FakeService service;
        QVERIFY(service.start());
        service.answer(QString::fromLatin1(kGuestPath), FakeAnswer::json(guestAnswer()));
        auto& environment = apiEnvironment();
        const QString host = tcpHost ? service.tcpHost() : service.baseUrl();
        useHost(host);
        environment.activeHosts = {host};
        environment.apiVersion = apiVersion;
        // Has to follow the host and version assignments, since the mode is worked out anew from
        // them. Called earlier, it would leave the request in the mode of the previous values.
        environment.recomputeApiMode();
        const auto user = awaitTask(requestGuestUser(fixture.client));
        QVERIFY(user);
        QCOMPARE(user->token, QStringLiteral("guest-token-1"));
        const auto requests = service.requestsTo(QString::fromLatin1(kGuestPath));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].transport, transport);
        QCOMPARE(requests[0].method, method);
        QCOMPARE(jsonString(requests[0].params(), "sign"), QStringLiteral("native-sign-abc"));
    }

    void trafficOfTheGuestRecord_data() {
        QTest::addColumn<QByteArray>("access");
        QTest::addColumn<double>("flow");
        QTest::newRow("given") << QByteArray(R"({"end":"2099-01-01 00:00:00","flow":2048})")
                               << 2048.0;
        QTest::newRow("absent") << QByteArray(R"({"end":"2099-01-01 00:00:00"})") << 0.0;
        // Each row replaces the whole access map, so this one lacks the end date as well. The
        // record must still be built, with unusable text counting as 0 and not as an error.
        QTest::newRow("not a number") << QByteArray(R"({"flow":"lots"})") << 0.0;
    }
    void trafficOfTheGuestRecord() {
        QFETCH(QByteArray, access);
        QFETCH(double, flow);
        fixture.service->answer(QString::fromLatin1(kGuestPath),
                                FakeAnswer::json(guestAnswer(Json::parse(access.toStdString()))));
        const auto user = awaitTask(requestGuestUser(fixture.client));
        QVERIFY(user);
        // Never unlimited: a guest without a traffic figure has none left.
        QVERIFY(user->flow.has_value());
        QCOMPARE(*user->flow, flow);
    }

    void refusalsReachTheErrorCallback_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("apiFailure");
        // The two rows fail by different routes. A refusal inside a 200 answer must not surface as
        // an ApiException, while a 500 must. The message comes from the body in both cases, from
        // "reason" in the first and "message" in the second.
        QTest::newRow("reason") << QByteArray(R"({"status":"fail","reason":"over limit guest"})")
                                << 200 << "over limit guest" << false;
        QTest::newRow("http failure")
            << QByteArray(R"({"message":"busy"})") << 500 << "busy" << true;
    }
    void refusalsReachTheErrorCallback() {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, apiFailure);
        fixture.service->answer(QString::fromLatin1(kGuestPath),
                                FakeAnswer::json(Json::parse(answer.toStdString()), status));
        UserModel* model = fixture.makeModel();
        int notifications = 0;
        // Connected before the sign-in starts, so a notification sent at any point of the failed
        // attempt is counted.
        connect(model, &UserModel::changed, this, [&notifications] { ++notifications; });
        std::exception_ptr failure;
        try {
            (void)awaitTask(signInAsGuest(model));
        } catch (...) {
            failure = std::current_exception();
        }
        // Must stay ahead of the rethrow below: if the sign-in had succeeded, failure would be
        // null, and std::rethrow_exception on a null pointer is undefined behaviour.
        QVERIFY(failure);
        QCOMPARE(errorMessageOf(failure).value_or(QString()), message);
        bool isApi = false;
        // The type behind an exception_ptr shows only when it is thrown again. The empty catch-all
        // lets other types reach the comparison with isApi still false.
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException&) {
            isApi = true;
        } catch (...) {
        }
        QCOMPARE(isApi, apiFailure);
        QVERIFY(!model->user());
        // Listeners are not told of a failed guest start.
        QCOMPARE(notifications, 0);
    }

    // An empty key means the reason has no text of its own and is shown as it came. Of these
    // reasons, just "over limit guest" also marks the guest trial as used.
    void refusalTexts_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("marksUsed");
        QTest::newRow("redis") << "not connect redis"
                               << "guest_mode_off_msg" << false;
        QTest::newRow("pid") << "not found pid"
                             << "guest_mode_off_msg" << false;
        QTest::newRow("record") << "record not found"
                                << "guest_mode_off_msg" << false;
        QTest::newRow("ip") << "invalid client ip"
                            << "guest_mode_limit_reached" << false;
        QTest::newRow("request") << "invalid request"
                                 << "guest_mode_limit_reached" << false;
        QTest::newRow("over limit") << "over limit guest"
                                    << "guest_mode_limit_reached" << true;
        // Differs from the row above only in its capital O, which shows that reasons are matched
        // with regard to letter case.
        QTest::newRow("other") << "Over limit guest"
                               << "" << false;
    }
    void refusalTexts() {
        QFETCH(QString, reason);
        QFETCH(QString, key);
        QFETCH(bool, marksUsed);
        const GuestRefusal refusal = guestRefusalFor(reason);
        QCOMPARE(refusal.textKey.value_or(QString()), key);
        QCOMPARE(refusal.marksUsed, marksUsed);
        QCOMPARE(refusal.text(), key.isEmpty() ? reason : translate(key));
        // Catches a missing translation, where the bare key would be shown as the text. Reasons
        // without a key are exempt.
        QVERIFY(refusal.text() != key || key.isEmpty());
    }
};

// The moc include has to come after the class, because Q_OBJECT is used in a .cpp file and the
// generated code needs the full class definition.
TESK_TEST(GuestSessionTest)
#include "tst_guest_session.moc"
