/*
 * Drives the device-limit check, the bare sign-in request and the model's full sign-in against a
 * fake service, then compares what was sent, stored, shown and logged. A test registers canned
 * answers by path, runs a task to its end with awaitTask and reads the recorded requests back.
 * Answers belong to the service object they were set on, so a change of transport has to come
 * before them. The fixture is set up afresh for each data row, while the remote configuration, the
 * captured messages and the loggers are global and are reset explicitly.
 */
#include "account/account_requests.h"
#include "account/sign_in.h"
#include "account/user_model.h"
#include "api/api_errors.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/stored_keys.h"

#include "account_fixture.h"

#include "support/test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kCheckPath = QStringLiteral("/api/v3/user/check-device-limit");
const QString kSignInPath = QStringLiteral("/api/v3/user/signin");
const QString kStatusPath = QStringLiteral("/api/v3/user/get");
const QString kPassword = QStringLiteral("Qv8unusualPass");

// The ids are JSON numbers, as the service would send them; the retry test has to turn 11 into
// text before it can pass it as a token id.
const Json kTwoSessions =
    Json::array({{{"id", 11}, {"device", "laptop"}}, {{"id", 12}, {"device", "phone"}}});

// A Qt message handler is a plain function pointer and can't capture anything, so the lines live
// in a function static that the handler and the test both reach. They outlast a test, so a user of
// this list clears it first.
QStringList& capturedLines() {
    static QStringList lines;
    return lines;
}

// While this is installed, Qt messages are kept here instead of being printed.
void captureLine(QtMsgType, const QMessageLogContext&, const QString& message) {
    capturedLines().append(message);
}

} // namespace

class SignInTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;

    // Covers a whole sign-in: the check passes with a plain "ok", the sign-in returns a record,
    // and the status path answers the refresh that follows it.
    void answerSignIn() {
        fixture.service->answer(kCheckPath, FakeAnswer::json(Json{{"status", "ok"}}));
        fixture.service->answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        fixture.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
    }

    // Over a TCP host a refusal comes with an error beside the answer; it reads the same.
    // The fixture's service speaks HTTP only; a TCP row swaps in one that takes frames too.
    bool useTransport(bool tcpHost) {
        // HTTP rows keep the service that init() already started.
        if (!tcpHost)
            return true;
        // The new service is started before it replaces the old one, so a failed start leaves the
        // fixture as it was and the caller's QVERIFY reports it.
        auto service = std::make_unique<FakeService>();
        if (!service->start())
            return false;
        // This destroys the previous service along with any answers set on it, so call
        // useTransport first in a test. The host is read afterwards because the address belongs to
        // the new service.
        fixture.service = std::move(service);
        useHost(fixture.service->tcpHost());
        return true;
    }

private slots:
    // Qt Test calls this before each data row too, and skips the row's test body when it fails.
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() {
        // accountForm writes phone_prepend into this global; left in place, its prefix would leak
        // into later rows.
        appGlobals().remoteConfig = Json::object();
        fixture.tearDown();
    }

    // Both requests send the account form and its type word.
    void accountForm_data() {
        QTest::addColumn<QString>("prepend");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("phone, default prefix") << ""
                                               << "+86 138 0013 8000"
                                               << "8613800138000"
                                               << "phone";
        // The typed +86 is dropped before the configured prefix goes on: 13800138000 becomes
        // 113800138000 here and 8613800138000 in the default row.
        QTest::newRow("phone, prefix 1") << "1"
                                         << "+86 138 0013 8000"
                                         << "113800138000"
                                         << "phone";
        QTest::newRow("e-mail") << ""
                                << "alice@example.com"
                                << "alice@example.com"
                                << "email";
    }
    void accountForm() {
        QFETCH(QString, prepend);
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(QString, type);
        // The default row leaves the key out altogether, so it covers a missing setting and not an
        // empty one.
        if (!prepend.isEmpty())
            appGlobals().remoteConfig["phone_prepend"] = toStd(prepend);
        answerSignIn();
        // Two levels are checked: the task delivered a result, and its session list is empty,
        // which is how a passed check looks.
        const auto sessions = awaitTask(checkDeviceLimit(fixture.client, kPassword, account));
        QVERIFY(sessions && sessions->isEmpty());
        QVERIFY(awaitTask(requestSignIn(fixture.client, kPassword, account, QString())));
        for (const QString& path : {kCheckPath, kSignInPath}) {
            const auto requests = fixture.service->requestsTo(path);
            QCOMPARE(requests.size(), 1);
            QVERIFY(requests[0].signatureValid);
            const Json params = requests[0].params();
            QCOMPARE(jsonString(params, "name"), name);
            QCOMPARE(jsonString(params, "type"), type);
            QCOMPARE(jsonString(params, "password"), kPassword);
            // An empty token id is not sent.
            QVERIFY(!params.contains("tid"));
        }
    }

    // Input the check refuses without a request.
    void checkRefusesInput_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("keys");
        // Both empty-field rows expect the same key list. The expected text is built with
        // translateFirst, so the test doesn't depend on the wording of a language.
        const QStringList required = {"email_or_phone_login_required_fields",
                                      "email_login_required_fields", "login_required_fields"};
        QTest::newRow("empty password") << "alice@example.com"
                                        << "" << required;
        QTest::newRow("empty account") << "" << kPassword << required;
        QTest::newRow("number sign")
            << "alice#1@example.com" << kPassword << QStringList{"invalid_character"};
    }
    void checkRefusesInput() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QStringList, keys);
        QCOMPARE(refusalText(checkDeviceLimit(fixture.client, password, account)),
                 std::optional<QString>(translateFirst(keys)));
        // Only the empty password is also tried on requestSignIn; the other two rows cover the
        // check alone.
        if (password.isEmpty())
            QCOMPARE(refusalText(requestSignIn(fixture.client, password, account)),
                     std::optional<QString>(translateFirst(keys)));
        // Counts requests to every path after both calls, which proves that the refusal came
        // before anything was sent.
        QCOMPARE(fixture.service->requests().size(), 0);
    }

    void refusalReasons_data() {
        QTest::addColumn<bool>("tcpHost");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("keys");
        const QStringList invalid = {"email_login_credential_invalid", "login_credential_invalid"};
        const QByteArray wrong = R"({"status":"fail","reason":"invalid user or password"})";
        const QByteArray bare = R"({"status":"fail","reason":"invalid link"})";
        // The same reason as the bare answer, but with a session list. On the sign-in path the
        // list makes no difference: the row still expects the device-limit text.
        const QByteArray withTokens =
            R"({"status":"fail","reason":"invalid link","tokens":[{"id":1}]})";
        // Each case is added once per transport, giving names such as "tcp, unmapped". The helper
        // streams the tcpHost column itself, so a row continues with the path. Its explicit
        // reference return type matters: a deduced one would be a value, not the row being filled.
        for (const bool tcp : {false, true}) {
            const auto row = [tcp](const char* name) -> QTestData& {
                return QTest::addRow("%s%s", tcp ? "tcp, " : "", name) << tcp;
            };
            row("check: credentials") << kCheckPath << wrong << invalid;
            // Without tokens there is nothing to choose from, so the check refuses with a text;
            // with tokens it hands over the list, as deviceLimitThenRetry shows.
            row("check: limit, no tokens")
                << kCheckPath << bare << QStringList{"device_limit_reached"};
            row("sign-in: credentials") << kSignInPath << wrong << invalid;
            row("sign-in: limit, tokens")
                << kSignInPath << withTokens << QStringList{"device_limit_reached"};
            // An empty key list marks a reason that has no translation and is shown as received.
            row("unmapped") << kCheckPath << QByteArray(R"({"status":"fail","reason":"odd"})")
                            << QStringList{};
        }
    }
    void refusalReasons() {
        QFETCH(bool, tcpHost);
        QFETCH(QString, path);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, keys);
        // Has to precede the answer below, which would otherwise go to the service being replaced.
        QVERIFY(useTransport(tcpHost));
        fixture.service->answer(path, FakeAnswer::json(Json::parse(answer.toStdString())));
        const QString account = QStringLiteral("alice@example.com");
        const auto text = path == kCheckPath
                              ? refusalText(checkDeviceLimit(fixture.client, kPassword, account))
                              : refusalText(requestSignIn(fixture.client, kPassword, account));
        QCOMPARE(text, std::optional<QString>(keys.isEmpty() ? QStringLiteral("odd")
                                                             : translateFirst(keys)));
    }

    // The limit answer hands the sessions to the screen; signing in with a chosen one sends its
    // id, installs the refreshed record and remembers the credentials.
    void deviceLimitThenRetry_data() {
        QTest::addColumn<bool>("tcpHost");
        QTest::newRow("http") << false;
        QTest::newRow("tcp frames") << true;
    }
    void deviceLimitThenRetry() {
        QFETCH(bool, tcpHost);
        QVERIFY(useTransport(tcpHost));
        // Here the refusal carries sessions, so the check ends with a list and not with an error.
        fixture.service->answer(kCheckPath, FakeAnswer::json(refusal(QStringLiteral("invalid link"),
                                                                     {{"tokens", kTwoSessions}})));
        fixture.service->answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        fixture.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        UserModel* model = fixture.makeModel();
        const QString account = QStringLiteral("+86 138 0013 8000");
        const std::optional<DeviceSessions> sessions =
            awaitTask(runDeviceLimitCheck(model, kPassword, account));
        QVERIFY(sessions);
        QCOMPARE(sessions->size(), 2);
        QVERIFY(sessions->at(1) == kTwoSessions[1]);
        // The check stops at the list; no sign-in is sent until a session has been chosen.
        QCOMPARE(fixture.service->requestsTo(kSignInPath).size(), 0);

        // Turns the numeric id 11 into the text "11", the form in which the request below must
        // carry it as tid.
        const QString chosen = jsonValueText(sessions->at(0).at("id"));
        const auto refreshed = awaitTask(signIn(model, kPassword, chosen, account));
        // The first test is for a finished task, the second for its result being true.
        QVERIFY(refreshed && *refreshed);
        QVERIFY(model->isSignedIn());
        QVERIFY(!model->busy());
        const auto signIns = fixture.service->requestsTo(kSignInPath);
        QCOMPARE(signIns.size(), 1);
        QCOMPARE(jsonString(signIns[0].params(), "tid"), QStringLiteral("11"));
        // One status request shows that signing in also refreshed the record.
        QCOMPARE(fixture.service->requestsTo(kStatusPath).size(), 1);

        const auto stored = awaitTask(loadStoredCredentials());
        QVERIFY(stored && *stored);
        // The national digits: the account form puts the prefix back on the next sign-in.
        QCOMPARE((*stored)->account, QStringLiteral("13800138000"));
        QCOMPARE((*stored)->password, kPassword);
    }

    // A refused sign-in reaches the caller and leaves the model free and signed out.
    void refusedSignIn() {
        // "not found" is shown with the same text as a wrong password, so the expected keys are
        // those of invalid credentials. The account is a plain user name, neither phone nor
        // e-mail.
        fixture.service->answer(kSignInPath,
                                FakeAnswer::json(refusal(QStringLiteral("not found"))));
        UserModel* model = fixture.makeModel();
        const std::optional<QString> shown =
            refusalText(signIn(model, kPassword, std::nullopt, QStringLiteral("gentle_otter")));
        QCOMPARE(shown, std::optional<QString>(
                            translateFirst({QStringLiteral("email_login_credential_invalid"),
                                            QStringLiteral("login_credential_invalid")})));
        QVERIFY(!model->busy());
        QVERIFY(!model->isSignedIn());
    }

    // Each remembered entry loads on its own, the missing one as an empty text; with neither
    // there is nothing.
    void storedCredentials_data() {
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<bool>("withPassword");
        QTest::newRow("both") << true << true;
        QTest::newRow("no password") << true << false;
        QTest::newRow("no account") << false << true;
        QTest::newRow("none") << false << false;
    }
    void storedCredentials() {
        QFETCH(bool, withAccount);
        QFETCH(bool, withPassword);
        if (withAccount)
            QVERIFY(*awaitTask(secureWrite(QStringLiteral("alice"), keys::savedUsername)));
        if (withPassword)
            QVERIFY(*awaitTask(secureWrite(kPassword, keys::savedPassword)));
        const auto loaded = awaitTask(loadStoredCredentials());
        QVERIFY(loaded);
        // The outer optional says that the load finished, the inner one whether either entry was
        // found.
        QCOMPARE(loaded->has_value(), withAccount || withPassword);
        if (withAccount || withPassword) {
            // QString compares null and empty as equal, so a missing entry passes whichever of the
            // two the load returns.
            QCOMPARE((*loaded)->account, withAccount ? QStringLiteral("alice") : QString());
            QCOMPARE((*loaded)->password, withPassword ? kPassword : QString());
        }
    }

    // Neither the log file nor Qt's message output ever carries the password, through a whole
    // sign-in, a refused one and a logged record.
    void passwordNeverLogged() {
        // The old loggers are dropped first so that the new ones write into this temporary folder.
        QTemporaryDir folder;
        resetLoggers();
        createLoggers(folder.path());
        capturedLines().clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLine);

        answerSignIn();
        UserModel* model = fixture.makeModel();
        const QString account = QStringLiteral("alice@example.com");
        QVERIFY(awaitTask(runDeviceLimitCheck(model, kPassword, account)));
        QVERIFY(awaitTask(signIn(model, kPassword, std::nullopt, account)));
        QVERIFY(model->isSignedIn());
        // Takes the place of the successful answer for this path, so the next request is refused.
        fixture.service->answer(kSignInPath, FakeAnswer::json(refusal(QStringLiteral("odd"))));
        QCOMPARE(refusalText(requestSignIn(fixture.client, kPassword, account)),
                 std::optional<QString>(QStringLiteral("odd")));
        // Two direct attempts to leak: streaming the credentials record to Qt's output, and
        // writing the password as free text to the log file.
        qDebug() << StoredCredentials{account, kPassword};
        logToFile(QStringLiteral("sign-in with password=") + kPassword);

        // The normal handler is back before the results are judged, so later messages are printed
        // again.
        qInstallMessageHandler(previous);
        QFile file(logFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        resetLoggers();
        // An empty log would pass the password check without proving anything. The account test on
        // the captured messages has the same purpose: it shows that the record really was printed.
        QVERIFY(!log.isEmpty());
        QVERIFY2(!log.contains(kPassword), qPrintable(log));
        const QString messages = capturedLines().join(u'\n');
        QVERIFY(messages.contains(account));
        QVERIFY2(!messages.contains(kPassword), qPrintable(messages));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included here, below
// the class definition.
TESK_TEST(SignInTest)
#include "tst_sign_in.moc"
