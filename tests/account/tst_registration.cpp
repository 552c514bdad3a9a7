/*
 * Checks sign-up, verification codes, password change and user-name suggestions below the screens,
 * against a fake service that records what it receives. The request functions are called with the
 * fixture's client when parameters or refusal texts matter; the operations that take a UserModel
 * are used when the busy flag, the signed-in state or the kept pictures matter. A test sets the
 * answer for a path, runs the task to its end, then looks at the result and at the recorded
 * requests. Input that breaks a rule has to be refused before anything is sent, so those tests
 * also demand an empty request list. Verification pictures, clipboard attribution and remote
 * config are shared by the whole process and are reset between tests.
 */
#include "account/account_requests.h"
#include "account/registration.h"
#include "account/user_model.h"
#include "api/api_errors.h"
#include "content/clipboard_attribution.h"
#include "core/localisation.h"

#include "account_fixture.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// One constant both sets the fake answer and selects the recorded requests, so a call that goes to
// a different path shows up as a count of 0 instead of passing unnoticed.
const QString kSignUpPath = QStringLiteral("/api/v3/user/signup");
const QString kSignInPath = QStringLiteral("/api/v3/user/signin");
const QString kChangePath = QStringLiteral("/api/v3/user/change");
const QString kRegisterCodePath = QStringLiteral("/api/v3/send_verification/signup");
const QString kResetCodePath = QStringLiteral("/api/v3/send_verification/password_reset");

// The extra fields are merged with update, which overwrites equal keys; an extra "status" would
// therefore replace "ok". Without an argument the answer holds the status alone, so neither a
// token nor a picture can come from it.
Json okAnswer(Json extra = Json::object()) {
    Json answer = {{"status", "ok"}};
    answer.update(extra);
    return answer;
}

// Turns one data column into the list of message keys for translateFirst. The order is kept, so
// "phone_exist,account_exist" puts the specific key before the general one; a text without a comma
// gives a list of one.
QStringList keyList(const QString& keys) {
    return keys.split(QLatin1Char(','));
}

} // namespace

// Each data row gets its own init and cleanup. The checks for exactly 0 or 1 requests depend on
// that, because they count everything recorded since the fixture was set up.
class RegistrationTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;

    // The sign-up, the sign-in that follows it and the status refresh all succeed.
    void answerSignUp() {
        // A sign-up is three calls in a row, and a missing answer for any of them would keep the
        // operation from succeeding. Both the sign-in and the status refresh return the status
        // answer.
        fixture.service->answer(kSignUpPath, FakeAnswer::json(okAnswer()));
        fixture.service->answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        fixture.service->answer(QStringLiteral("/api/v3/user/get"),
                                FakeAnswer::json(statusAnswer()));
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        // The pictures are kept in a map for the whole process, so one left over would make the
        // row that expects no picture fail.
        verificationImages().clear();
        clipboardAttribution() = Json::object();
    }
    void cleanup() {
        // Puts an empty object in place of the remote settings, so nothing set or loaded during a
        // test decides the outcome of the next one.
        appGlobals().remoteConfig = Json::object();
        clipboardAttribution() = Json::object();
        fixture.tearDown();
    }

    // Only the first failing rule is reported, and nothing is sent.
    void signUpInputChecks_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("invitation");
        QTest::addColumn<QString>("keys");
        // The two names lie on either side of the length rule: 6 characters are accepted, as the
        // short-password row shows by getting as far as the password, and 33 are refused.
        const QString six = QStringLiteral("abcdef");
        const QString long33 = QString(33, QLatin1Char('a'));
        // Account and password are valid here. An empty code counts as a missing field and gives
        // the required-fields text, not the one for a malformed code.
        QTest::newRow("no code") << six << "secret1"
                                 << ""
                                 << ""
                                 << "username_register_required_fields,register_required_fields";
        // The "#" is what breaks the rule; "ref42", used in the parameter test, is accepted.
        QTest::newRow("invalid invitation") << six << "secret1"
                                            << "1234"
                                            << "ref#1"
                                            << "invalid_character";
        QTest::newRow("33 characters") << long33 << "secret1"
                                       << "1234"
                                       << ""
                                       << "username_invalid_length,account_invalid_length";
        // Breaks two rules at once, a 33-character account and a 5-character password. The
        // expected text is the account's, which pins the order of the checks; swapping them would
        // fail this row.
        QTest::newRow("long account before short password")
            << long33 << "12345"
            << "1234"
            << ""
            << "username_invalid_length,account_invalid_length";
        // The same 5-character password as in the row above, now with a valid account, so the
        // password rule gets its turn.
        QTest::newRow("6 characters, short password") << six << "12345"
                                                      << "1234"
                                                      << ""
                                                      << "pass_invalid_length";
        // As long as the valid "1234", so the letter is the only thing that can cause the refusal.
        QTest::newRow("code with a letter") << six << "secret1"
                                            << "12a4"
                                            << ""
                                            << "verification_code_invalid";
    }
    void signUpInputChecks() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, invitation);
        QFETCH(QString, keys);
        // The nullopt is the sign-up channel, the value sent as signupChannel. It is left out
        // because it plays no part in the input rules.
        const auto text =
            refusalText(requestSignUp(fixture.client, std::nullopt, code, invitation, false,
                                      password, QStringLiteral("username"), account));
        // The refusal carries a text that is ready for the screen, so the keys are translated
        // before comparing.
        QCOMPARE(text, std::optional<QString>(translateFirst(keyList(keys))));
        // Shows that the rule was applied on this side. A refusal by the service would give a text
        // as well, but would leave a recorded request.
        QCOMPARE(fixture.service->requests().size(), 0);
    }

    // The parameters in their order; optional ones absent when not chosen; the source cut.
    void signUpParameters_data() {
        QTest::addColumn<QString>("invitation");
        QTest::addColumn<bool>("newsletter");
        QTest::addColumn<QStringList>("names");
        // The names are listed in the order they must be sent. An invitation code goes between
        // password and src, and newsletter comes last; without them the other seven keep their
        // places.
        QTest::newRow("plain") << "" << false
                               << QStringList{"name", "password",      "src",         "code",
                                              "type", "signupChannel", "country_code"};
        QTest::newRow("invitation and newsletter")
            << "ref42" << true
            << QStringList{"name", "password",      "invitation_code", "src",       "code",
                           "type", "signupChannel", "country_code",    "newsletter"};
    }
    void signUpParameters() {
        QFETCH(QString, invitation);
        QFETCH(bool, newsletter);
        QFETCH(QStringList, names);
        answerSignUp();
        // Both this source, with 250 characters, and the channel below, with 210, exceed the
        // limit, so each should be cut to 200. It is set before the call because the source is
        // taken from the shared attribution and not passed as an argument.
        clipboardAttribution()["source"] = toStd(QString(250, QLatin1Char('s')));
        const auto user = awaitTask(
            requestSignUp(fixture.client, QString(210, QLatin1Char('c')), QStringLiteral("123456"),
                          invitation, newsletter, QStringLiteral("secret1"),
                          QStringLiteral("email"), QStringLiteral("new@example.com")));
        QVERIFY(user);
        // The sign-up answer holds only a status, so a token here proves that the user came from
        // the calls that follow it.
        QCOMPARE(user->token, QStringLiteral("session-token-1"));

        const auto requests = fixture.service->requestsTo(kSignUpPath);
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].signatureValid);
        const Json params = requests[0].params();
        QStringList sent;
        // Walks the parameters in the order they are held and picks out the expected names,
        // passing over others the client may add. One list comparison then covers both presence
        // and order.
        for (auto it = params.begin(); it != params.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (names.contains(key))
                sent.append(key);
        }
        QCOMPARE(sent, names);
        QCOMPARE(jsonString(params, "src"), QString(200, QLatin1Char('s')));
        QCOMPARE(jsonString(params, "signupChannel"), QString(200, QLatin1Char('c')));
        // Json tells numbers from booleans, so this demands the number 1; a true would not compare
        // equal.
        if (newsletter)
            QVERIFY(params.value("newsletter", Json()) == Json(1));

        // Then signed in with the same account and password.
        const auto signIns = fixture.service->requestsTo(kSignInPath);
        // One sign-up leads to exactly one sign-in, made with the account and password just
        // registered, so the user does not have to enter them again.
        QCOMPARE(signIns.size(), 1);
        QCOMPARE(jsonString(signIns[0].params(), "name"), QStringLiteral("new@example.com"));
        QCOMPARE(jsonString(signIns[0].params(), "password"), QStringLiteral("secret1"));
    }

    void serviceReasons_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("typeWord");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("keys");
        // The reason is matched by its exact spelling, odd as it is here. Correcting it would turn
        // it into an unknown reason, which is shown unchanged, and the row would fail.
        QTest::newRow("sign-up: phone exists") << "signup"
                                               << "phone"
                                               << "already exsited"
                                               << "phone_exist,account_exist";
        QTest::newRow("sign-up: referral") << "signup"
                                           << "email"
                                           << "not found source"
                                           << "referral_code_invalid";
        QTest::newRow("sign-up: registrations") << "signup"
                                                << "email"
                                                << "over limit users"
                                                << "device_registration_limit_reached";
        // The two adjacent literals of the last column form a single string, which keyList splits
        // at the comma into a specific and a general key.
        QTest::newRow("code: timeout") << "code"
                                       << "email"
                                       << "sms server timeout"
                                       << "email_verification_server_timeout,"
                                          "verification_server_timeout";
        QTest::newRow("code: not accepted") << "code"
                                            << "username"
                                            << "invalid username"
                                            << "username_not_accepted,account_not_accepted";
        // Refusals of a password change are mapped as well; a wrong code gives the same text as a
        // code that fails the input check of a sign-up.
        QTest::newRow("change: invalid code") << "change"
                                              << "email"
                                              << "invalid code"
                                              << "verification_code_invalid";
        QTest::newRow("change: not found") << "change"
                                           << "email"
                                           << "not found email"
                                           << "email_not_found,account_not_found";
    }
    void serviceReasons() {
        QFETCH(QString, operation);
        QFETCH(QString, typeWord);
        QFETCH(QString, reason);
        QFETCH(QString, keys);
        // Each account is valid for its kind. One that broke an input rule would be refused before
        // sending, and the service's reason would not be reached.
        const QString account = typeWord == QLatin1String("phone") ? QStringLiteral("13812345678")
                                : typeWord == QLatin1String("username")
                                    ? QStringLiteral("gentle_otter")
                                    : QStringLiteral("new@example.com");
        std::optional<QString> text;
        // The operation picks the function under test together with the path its refusal is set
        // for; the two have to match, or the function would not get the prepared reason.
        if (operation == QLatin1String("signup")) {
            fixture.service->answer(kSignUpPath, FakeAnswer::json(refusal(reason)));
            text =
                refusalText(requestSignUp(fixture.client, std::nullopt, QStringLiteral("123456"),
                                          {}, false, QStringLiteral("secret1"), typeWord, account));
        } else if (operation == QLatin1String("code")) {
            fixture.service->answer(kRegisterCodePath, FakeAnswer::json(refusal(reason)));
            text = refusalText(requestVerificationCode(fixture.client, false, typeWord, false,
                                                       QStringLiteral("register"), account));
        } else {
            fixture.service->answer(kChangePath, FakeAnswer::json(refusal(reason)));
            // No type word is passed here: the kind is worked out from the account, and an e-mail
            // address leads to the e-mail wording.
            text = refusalText(requestPasswordChange(fixture.client, QStringLiteral("123456"),
                                                     QStringLiteral("secret1"), account));
        }
        QCOMPARE(text, std::optional<QString>(translateFirst(keyList(keys))));
        // An unmapped reason reaches the screen unchanged.
        fixture.service->answer(kSignUpPath, FakeAnswer::json(refusal(QStringLiteral("odd"))));
        // Runs in every row, so the pass-through is tried with phone, e-mail and user-name
        // accounts in turn.
        QCOMPARE(
            refusalText(requestSignUp(fixture.client, std::nullopt, QStringLiteral("123456"), {},
                                      false, QStringLiteral("secret1"), typeWord, account)),
            std::optional<QString>(QStringLiteral("odd")));
    }

    void codeRequestChecks_data() {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("typeWord");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("keys");
        // A reset takes an e-mail address or a phone number, so an empty account gets the text
        // naming both. The register rows get the text of their own kind.
        QTest::newRow("reset, empty e-mail") << "pass_set" << false << "email"
                                             << ""
                                             << "email_or_phone_invalid,account_invalid";
        QTest::newRow("register, empty phone") << "register" << true << "phone"
                                               << ""
                                               << "phone_invalid,account_invalid";
        QTest::newRow("register, no e-mail") << "register" << false << "email"
                                             << "not-an-address"
                                             << "email_invalid,account_invalid";
        // Three characters are too few, whereas the sign-up checks let a name of 6 pass; a code
        // request applies a length rule to user names as well.
        QTest::newRow("register, short name") << "register" << false << "username"
                                              << "abc"
                                              << "username_invalid_length,account_invalid_length";
    }
    void codeRequestChecks() {
        QFETCH(QString, purpose);
        QFETCH(bool, phone);
        QFETCH(QString, typeWord);
        QFETCH(QString, account);
        QFETCH(QString, keys);
        // The fourth argument is the resend flag. It stays false, as only the account and its kind
        // are under test.
        const auto text = refusalText(
            requestVerificationCode(fixture.client, phone, typeWord, false, purpose, account));
        QCOMPARE(text, std::optional<QString>(translateFirst(keyList(keys))));
        QCOMPARE(fixture.service->requests().size(), 0);
    }

    // A reset for a phone number goes out in its account form, to the reset path.
    void resetCodeForAPhone() {
        fixture.service->answer(kResetCodePath, FakeAnswer::json(okAnswer()));
        // The arguments say "not a phone" and "email", yet the account itself decides: "+86 138
        // 1234 5678" is recognised as a phone number and loses its plus sign and blanks, giving
        // 8613812345678.
        const auto image = awaitTask(requestVerificationCode(
            fixture.client, false, QStringLiteral("email"), true, QStringLiteral("pass_set"),
            QStringLiteral("+86 138 1234 5678")));
        // An empty string inside the optional means that the request succeeded and brought no
        // picture. That differs from an empty optional, so the comparison also proves success.
        QCOMPARE(image, std::optional<QString>(QString()));
        const auto requests = fixture.service->requestsTo(kResetCodePath);
        QCOMPARE(requests.size(), 1);
        const Json params = requests[0].params();
        QCOMPARE(jsonString(params, "name"), QStringLiteral("8613812345678"));
        // resend must be sent as a boolean; the number 1, used for newsletter, would not compare
        // equal.
        QVERIFY(params.value("resend", Json()) == Json(true));
    }

    // The picture of a user-name code is kept under the name; an answer without one keeps
    // nothing.
    void verificationImageIsKept_data() {
        QTest::addColumn<bool>("withImage");
        QTest::newRow("picture") << true;
        QTest::newRow("none") << false;
    }
    void verificationImageIsKept() {
        QFETCH(bool, withImage);
        // Kept and compared as plain text; nothing in this test turns it into an image.
        const QString picture = QStringLiteral("iVBORw0KGgo=");
        fixture.service->answer(
            kRegisterCodePath,
            FakeAnswer::json(withImage ? okAnswer({{"base64_verification_image", toStd(picture)}})
                                       : okAnswer()));
        UserModel* model = fixture.makeModel();
        // Has to succeed in both rows, since an answer without a picture is still a good answer.
        // Only the map shows the difference afterwards.
        QVERIFY(awaitTask(sendVerificationCode(model, false, QStringLiteral("username"),
                                               QStringLiteral("register"),
                                               QStringLiteral("gentle_otter"))));
        QCOMPARE(verificationImages().contains(QStringLiteral("gentle_otter")), withImage);
        if (withImage)
            QCOMPARE(verificationImages().value(QStringLiteral("gentle_otter")), picture);
    }

    // A second sign-up while the first runs sends nothing; the flag is down afterwards.
    void doubleSignUpSendsOnce() {
        answerSignUp();
        // The 200 ms hold keeps the first sign-up running while the second is started and
        // finished. It is set after answerSignUp so that it applies to the sign-up path in place
        // of the quick answer.
        FakeAnswer slow = FakeAnswer::json(okAnswer());
        slow.delayMs = 200;
        fixture.service->answer(kSignUpPath, slow);
        UserModel* model = fixture.makeModel();
        // The task is kept and not awaited yet. The busy flag is already up when signUp returns,
        // and this is what the second call runs into.
        auto first = signUp(model, std::nullopt, QStringLiteral("123456"), {}, false,
                            QStringLiteral("secret1"), QStringLiteral("email"),
                            QStringLiteral("new@example.com"));
        QVERIFY(model->busy());
        const auto second = awaitTask(signUp(
            model, std::nullopt, QStringLiteral("123456"), {}, false, QStringLiteral("secret1"),
            QStringLiteral("email"), QStringLiteral("new@example.com")));
        // Being turned away is a normal result with the value false, not an error, so the outer
        // optional is filled while the value inside it is false.
        QVERIFY(second && !*second);
        // Only now is the first task run to its end. Its success shows that the rejected call did
        // not disturb it or take down its flag.
        const auto firstUser = awaitTask(std::move(first));
        QVERIFY(firstUser && *firstUser);
        QCOMPARE(fixture.service->requestsTo(kSignUpPath).size(), 1);
        QVERIFY(!model->busy());
        QVERIFY(model->isSignedIn());
        // Set by a sign-up; the password change below also signs the user in but leaves this
        // false.
        QVERIFY(model->isNewUser());
    }

    // A refused sign-up reaches the caller and leaves the flag down.
    void refusedSignUpClearsBusy() {
        fixture.service->answer(kSignUpPath,
                                FakeAnswer::json(refusal(QStringLiteral("expired code"))));
        UserModel* model = fixture.makeModel();
        // The refusal passes through the model with its reason already turned into a text for the
        // screen, just as it comes from the request function.
        const std::optional<QString> shown = refusalText(signUp(
            model, std::nullopt, QStringLiteral("123456"), {}, false, QStringLiteral("secret1"),
            QStringLiteral("email"), QStringLiteral("new@example.com")));
        QCOMPARE(shown,
                 std::optional<QString>(translate(QStringLiteral("verification_code_expired"))));
        // The failing path has to lower the flag too. If it stayed up, the model would refuse to
        // start the user's next attempt.
        QVERIFY(!model->busy());
    }

    // The password change sends the account form and signs in with it and the new password.
    void passwordChangeForAPhone() {
        fixture.service->answer(kChangePath, FakeAnswer::json(okAnswer()));
        fixture.service->answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        fixture.service->answer(QStringLiteral("/api/v3/user/get"),
                                FakeAnswer::json(statusAnswer()));
        UserModel* model = fixture.makeModel();
        // Three calls stand behind this result: the change, a sign-in with the new password and
        // the status refresh.
        const auto refreshed =
            awaitTask(changePassword(model, QStringLiteral("654321"), QStringLiteral("newpass1"),
                                     QStringLiteral("+86 138 1234 5678")));
        // The first part says that the task did not fail, the second that it reported true.
        QVERIFY(refreshed && *refreshed);
        const auto changes = fixture.service->requestsTo(kChangePath);
        QCOMPARE(changes.size(), 1);
        const Json params = changes[0].params();
        // The number is sent without plus sign and blanks, and the type follows from the account,
        // as the caller passes none.
        QCOMPARE(jsonString(params, "name"), QStringLiteral("8613812345678"));
        QCOMPARE(jsonString(params, "type"), QStringLiteral("phone"));
        QCOMPARE(jsonString(params, "code"), QStringLiteral("654321"));
        const auto signIns = fixture.service->requestsTo(kSignInPath);
        QCOMPARE(signIns.size(), 1);
        // The sign-in has to use the password just set, not one stored earlier.
        QCOMPARE(jsonString(signIns[0].params(), "password"), QStringLiteral("newpass1"));
        QVERIFY(!model->isNewUser());
        QVERIFY(!model->busy());
    }

    void usernameSuggestions_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("names");
        // Given as raw text and parsed in the test, so each row shows the answer as the service
        // would write it.
        QTest::newRow("names") << QByteArray(
                                      R"({"status":"ok","username_suggestions":["a1","b2"]})")
                               << QStringList{"a1", "b2"};
        // An answer without the field counts as success with no suggestions, so the caller gets an
        // empty list and not an error.
        QTest::newRow("none") << QByteArray(R"({"status":"ok"})") << QStringList{};
    }
    void usernameSuggestions() {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, names);
        const QString path = QStringLiteral("/api/v3/username/suggestion");
        fixture.service->answer(path, FakeAnswer::json(Json::parse(answer.toStdString())));
        UserModel* model = fixture.makeModel();
        const std::optional<QStringList> got = awaitTask(suggestUsername(model));
        // The optional has to be filled in both rows; for "none" it holds an empty list, which is
        // not equal to an empty optional.
        QCOMPARE(got, std::optional<QStringList>(names));
        const auto requests = fixture.service->requestsTo(path);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
    }
};

TESK_TEST(RegistrationTest)
#include "tst_registration.moc"
