/*
 * Exercises contact changes, password resets, account deletion and device registration against a
 * fake HTTP service on loopback, checking both what is sent and what the caller gets back. The
 * rule checks call the request functions directly with the fixture's client and expect a refusal
 * text with no request recorded. The flows that need a session go through a signed-in UserModel,
 * whose uid "42" and token "session-token-1" come from the fixture's status answer. A test sets
 * the service's answer for a path before it starts the call that meets it.
 */
#include "account/account_deletion.h"
#include "account/account_requests.h"
#include "account/contact_changes.h"
#include "account/device_registration.h"
#include "account/password_reset.h"
#include "account/user_model.h"
#include "api/signing.h"
#include "core/localisation.h"
#include "core/stored_keys.h"

#include "account_fixture.h"

#include "support/fake_account_changes.h"
#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kCodePath = QString::fromLatin1(kContactCodePath);
const QString kConfirmPath = QString::fromLatin1(kContactConfirmPath);
const QString kResetPath = QString::fromLatin1(kPasswordResetPath);
const QString kDeletePath = QString::fromLatin1(kAccountDeletePath);
const QString kRegisterPath = QString::fromLatin1(kDeviceRegisterPath);
const QString kStatusPath = QStringLiteral("/api/v3/user/get");

// A data column holds one string, so fallback keys are joined by commas:
// "email_invalid_length,account_invalid_length" becomes two keys, in the order translateFirst gets
// them.
QStringList keyList(const QString& keys) {
    return keys.split(QLatin1Char(','));
}

// Keeps the object's own iteration order, because the tests compare the names as a sequence:
// "type, contact, password, token" is not alphabetical, so sorting here would break them.
QStringList paramNames(const Json& params) {
    QStringList names;
    for (auto it = params.begin(); it != params.end(); ++it)
        names.append(QString::fromStdString(it.key()));
    return names;
}

std::optional<QString> optionalText(const QString& text) {
    return text == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// Qt Test calls init and cleanup around each data row, not just each function, so the fixture is
// set up and torn down once per case.
class AccountChangesTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;

    // A signed-in model whose record is alice's, stored together with her remembered
    // credentials and the last expired order.
    UserModel* signedInModel() {
        // makeModel waits for the initial load, so that load is over before the record is set and
        // cannot replace it afterwards.
        UserModel* model = fixture.makeModel();
        // The deletion test looks for all four stored keys. Each has to be written here, or a
        // refused deletion would seem to have erased the one left out.
        model->setUser(signedInUser());
        (void)awaitTask(model->saveUser(signedInUser()));
        (void)awaitTask(secureWrite(QStringLiteral("alice"), keys::savedUsername));
        (void)awaitTask(secureWrite(QStringLiteral("secret1"), keys::savedPassword));
        (void)awaitTask(secureWrite(QStringLiteral("9001"), keys::lastExpiredOrder));
        return model;
    }

    // The outer optional is awaitTask's and the inner one the read's; value_or folds them
    // together, so a read that gives no result also counts as not stored.
    bool hasStored(const QString& key) {
        return awaitTask(secureRead(key)).value_or(std::nullopt).has_value();
    }

private slots:
    // When the service does not start, setUp returns false and the failed check keeps Qt Test from
    // running the test function for that row.
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() {
        // The remote configuration lives in the process-wide globals and outlasts the fixture, so
        // it is emptied before the next case.
        appGlobals().remoteConfig = Json::object();
        fixture.tearDown();
    }

    // Only the first failing rule is reported, and nothing is sent.
    void contactCodeChecks_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("keys");
        // The string literal is split in the middle of a key. With "email" filled in for both
        // markers it yields email_update_code_required_fields, update_code_required_fields,
        // email_update_required_fields and update_required_fields.
        const QString required = QStringLiteral(
            "%1_update_code_required_fields,update_code_required_fields,%1_update_required_"
            "fields,update_required_fields");
        // Address and repeat are valid and equal, so the empty password alone causes the refusal.
        QTest::newRow("no password") << "email"
                                     << "new@example.com"
                                     << "new@example.com"
                                     << "" << required.arg("email");
        QTest::newRow("no number") << "phone"
                                   << ""
                                   << "<none>"
                                   << "secret1" << required.arg("phone");
        QTest::newRow("invalid character") << "email"
                                           << "new@example.com"
                                           << "new@example.com"
                                           << "sec;ret"
                                           << "invalid_character";
        // The repeat equals the contact, so the mismatch rule cannot answer in place of the
        // missing "@".
        QTest::newRow("no address") << "email"
                                    << "new.example.com"
                                    << "new.example.com"
                                    << "secret1"
                                    << "email_invalid";
        QTest::newRow("mismatch before length") << "email"
                                                << "a@b.c"
                                                << "a@b.cc"
                                                << "secret1"
                                                << "email_mismatch";
        // For an email an absent repeat counts as a mismatch. The phone rows leave it out as well
        // and reach other rules.
        QTest::newRow("repeat missing") << "email"
                                        << "new@example.com"
                                        << "<none>"
                                        << "secret1"
                                        << "email_mismatch";
        QTest::newRow("short address") << "email"
                                       << "a@b.c"
                                       << "a@b.c"
                                       << "secret1"
                                       << "email_invalid_length,account_invalid_length";
        // The contact equals the current address that the test function passes for the "email"
        // type.
        QTest::newRow("same address") << "email"
                                      << "alice@example.com"
                                      << "alice@example.com"
                                      << "secret1"
                                      << "email_new_same_msg";
        // Five digits fail on length, and the message is the phone's: the address rule that
        // refuses "new.example.com" does not apply to numbers.
        QTest::newRow("5 digits, no address pattern")
            << "phone"
            << "12345"
            << "<none>"
            << "secret1"
            << "phone_invalid_length,account_invalid_length";
        // Equal to the current number passed for "phone"; its 13 digits get past the length rule
        // that stops "12345".
        QTest::newRow("same number") << "phone"
                                     << "8613800138000"
                                     << "<none>"
                                     << "secret1"
                                     << "phone_new_same_msg";
    }
    void contactCodeChecks() {
        QFETCH(QString, type);
        QFETCH(QString, contact);
        QFETCH(QString, repeated);
        QFETCH(QString, password);
        QFETCH(QString, keys);
        // The current contact follows the type, so the "same address" and "same number" rows each
        // meet their own value.
        const QString current = type == QLatin1String("email") ? QStringLiteral("alice@example.com")
                                                               : QStringLiteral("8613800138000");
        // refusalText catches only ServerReasonException, so these local checks must fail with the
        // same exception type as a refusal by the service.
        const auto text =
            refusalText(requestContactCode(fixture.client, contact, optionalText(repeated), current,
                                           type, password, QStringLiteral("t")));
        // The expected text goes through the same translation lookup, so the rows name keys and do
        // not depend on the wording.
        QCOMPARE(text, std::optional<QString>(translateFirst(keyList(keys))));
        // The service is started anew for each row, so a count of 0 speaks for this call alone.
        QCOMPARE(fixture.service->requests().size(), 0);
    }

    void contactConfirmChecks_data() {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("keys");
        QTest::newRow("no code") << "new@example.com"
                                 << ""
                                 << "email_update_required_fields,update_required_fields";
        // "12#4" is not a plain number either, so this row also fixes the order: the character
        // rule answers before the code rule.
        QTest::newRow("invalid character in the code") << "new@example.com"
                                                       << "12#4"
                                                       << "invalid_character";
        // Both the address and the code are wrong here. The next row sends the same code with a
        // new address and gets the code's message, which shows that the address is checked first.
        QTest::newRow("same address before the code") << "alice@example.com"
                                                      << "12a4"
                                                      << "email_new_same_msg";
        QTest::newRow("code with a letter") << "new@example.com"
                                            << "12a4"
                                            << "verification_code_invalid";
    }
    // Type, password and current address stay fixed, so only the contact and the code decide which
    // rule answers.
    void contactConfirmChecks() {
        QFETCH(QString, contact);
        QFETCH(QString, code);
        QFETCH(QString, keys);
        const auto text = refusalText(requestContactConfirm(
            fixture.client, code, contact, QStringLiteral("alice@example.com"),
            QStringLiteral("email"), QStringLiteral("secret1"), QStringLiteral("t")));
        QCOMPARE(text, std::optional<QString>(translateFirst(keyList(keys))));
        QCOMPARE(fixture.service->requests().size(), 0);
    }

    // The service's reasons as the user reads them; only the code request names time-outs.
    void contactRefusals_data() {
        // True runs the code request and false the confirmation; each gets the refusal on its own
        // path.
        QTest::addColumn<bool>("sending");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        // The reason has to stay spelled this way, as it is the text the request code is expected
        // to recognise. The same reason means something else to a password reset, where it becomes
        // pass_new_same_msg.
        QTest::newRow("exists") << true << "already exsited"
                                << translateFirst({"phone_exist", "account_exist"});
        QTest::newRow("not found") << false << "not found phone"
                                   << translateFirst({"phone_not_found", "account_not_found"});
        QTest::newRow("not accepted")
            << true << "invalid phone"
            << translateFirst({"phone_not_accepted", "account_not_accepted"});
        QTest::newRow("password") << false << "invalid password" << translate("password_invalid");
        QTest::newRow("time-out of the code")
            << true << "sms server timeout"
            << translateFirst({"phone_verification_server_timeout", "verification_server_timeout"});
        // The same reason as in the row above, but a confirmation does not translate it and shows
        // it as received.
        QTest::newRow("time-out of the confirmation") << false << "sms server timeout"
                                                      << "sms server timeout";
        QTest::newRow("code") << false << "invalid code" << translate("verification_code_invalid");
        // A reason without a translation of its own reaches the user unchanged.
        QTest::newRow("unknown") << true << "over limit"
                                 << "over limit";
    }
    void contactRefusals() {
        QFETCH(bool, sending);
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        fixture.service->answer(sending ? kCodePath : kConfirmPath,
                                FakeAnswer::json(refusal(reason)));
        // The number is well formed and the current contact is passed empty, so the local rules
        // let the call through and the refusal comes from the service.
        const QString number = QStringLiteral("8613911112222");
        const auto text =
            sending
                ? refusalText(requestContactCode(fixture.client, number, std::nullopt, {},
                                                 QStringLiteral("phone"), QStringLiteral("secret1"),
                                                 QStringLiteral("t")))
                : refusalText(requestContactConfirm(
                      fixture.client, QStringLiteral("123456"), number, {}, QStringLiteral("phone"),
                      QStringLiteral("secret1"), QStringLiteral("t")));
        QCOMPARE(text, std::optional<QString>(shown));
    }

    // The code goes out for the session's token with the trimmed inputs; the confirmation
    // refreshes the status, which brings the new address, and leaves the model idle.
    void contactChangeEndToEnd() {
        answerAccountChanges(*fixture.service);
        Json changed = statusAnswer();
        // The status answer differs from the signed-in record in the address alone, so the email
        // checks at the end tell a refreshed record from the old one.
        changed["user"]["email"] = "new@example.com";
        fixture.service->answer(kStatusPath, FakeAnswer::json(changed));
        UserModel* model = signedInModel();

        QVERIFY(awaitTask(sendContactCode(model, QStringLiteral("new@example.com"),
                                          QStringLiteral("email"), QStringLiteral("secret1"),
                                          QStringLiteral("new@example.com"))));
        const auto codes = fixture.service->requestsTo(kCodePath);
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes[0].method, QByteArray("POST"));
        QVERIFY(codes[0].signatureValid);
        const Json params = codes[0].params();
        // Only the first four names and their order are fixed; names that follow them may change
        // without breaking the test.
        QCOMPARE(paramNames(params).mid(0, 4),
                 (QStringList{"type", "contact", "password", "token"}));
        QCOMPARE(jsonString(params, "token"), QStringLiteral("session-token-1"));

        // A QCoro task starts running when it is called, so the model is already busy on the next
        // line although nothing has been awaited yet.
        auto confirm =
            confirmContactChange(model, QStringLiteral("123456"), QStringLiteral("new@example.com"),
                                 QStringLiteral("email"), QStringLiteral("secret1"));
        QVERIFY(model->busy());
        // A second confirmation while the first runs sends nothing and gives nothing.
        const auto second = awaitTask(
            confirmContactChange(model, QStringLiteral("123456"), QStringLiteral("new@example.com"),
                                 QStringLiteral("email"), QStringLiteral("secret1")));
        // The outer optional says that the second task ended; the inner one is its result and must
        // be empty.
        QVERIFY(second && !*second);
        // Awaiting the second call runs the event loop, so the first may have moved on meanwhile;
        // its result stays in the task until it is taken here.
        const auto refreshed = awaitTask(std::move(confirm));
        // Counted after both calls have ended, so a single request proves that the second one sent
        // nothing.
        QCOMPARE(fixture.service->requestsTo(kConfirmPath).size(), 1);
        QVERIFY(refreshed && *refreshed);
        QCOMPARE((*refreshed)->email, std::optional<QString>(QStringLiteral("new@example.com")));
        QCOMPARE(model->user()->email, std::optional<QString>(QStringLiteral("new@example.com")));
        QVERIFY(!model->busy());
    }

    // A refused confirmation reaches the card and leaves the flag down and the record as it was.
    void refusedConfirmationClearsBusy() {
        fixture.service->answer(kConfirmPath,
                                FakeAnswer::json(refusal(QStringLiteral("invalid code"))));
        UserModel* model = signedInModel();
        const std::optional<QString> shown = refusalText(
            confirmContactChange(model, QStringLiteral("123456"), QStringLiteral("new@example.com"),
                                 QStringLiteral("email"), QStringLiteral("secret1")));
        QCOMPARE(shown,
                 std::optional<QString>(translate(QStringLiteral("verification_code_invalid"))));
        QVERIFY(!model->busy());
        QCOMPARE(model->user()->email, std::optional<QString>(QStringLiteral("alice@example.com")));
        // The status is asked for only after an accepted confirmation. The zero also shows that
        // preparing the signed-in model sends no status request.
        QCOMPARE(fixture.service->requestsTo(kStatusPath).size(), 0);
    }

    void passwordChecks_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("keys");
        QTest::newRow("no current") << ""
                                    << "secret2"
                                    << "pass_update_required_fields,update_required_fields";
        // The "&" is in the new password while the current one is acceptable, so the character
        // rule covers the new password too.
        QTest::newRow("invalid character") << "secret1"
                                           << "sec&ret2"
                                           << "invalid_character";
        // Five characters are too few; the seven of "secret1" pass, as the next row gets as far as
        // the comparison.
        QTest::newRow("short new") << "secret1"
                                   << "12345"
                                   << "pass_invalid_length";
        QTest::newRow("identical") << "secret1"
                                   << "secret1"
                                   << "pass_new_same_msg";
    }
    void passwordChecks() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, keys);
        // The new password comes before the current one in this call, the reverse of the data
        // columns.
        const auto text =
            refusalText(requestPasswordReset(fixture.client, next, current, QStringLiteral("t")));
        QCOMPARE(text, std::optional<QString>(translateFirst(keyList(keys))));
        QCOMPARE(fixture.service->requests().size(), 0);
    }

    // The passwords go as typed with the session's token; the session is not refreshed.
    void passwordChange() {
        answerAccountChanges(*fixture.service);
        UserModel* model = signedInModel();
        // The trailing space is deliberate: it has to arrive in new_password, which shows that
        // passwords are not trimmed.
        QVERIFY(
            awaitTask(resetPassword(model, QStringLiteral("secret2 "), QStringLiteral("secret1"))));
        const auto resets = fixture.service->requestsTo(kResetPath);
        QCOMPARE(resets.size(), 1);
        const Json params = resets[0].params();
        QCOMPARE(paramNames(params).mid(0, 3), (QStringList{"password", "new_password", "token"}));
        QCOMPARE(jsonString(params, "new_password"), QStringLiteral("secret2 "));
        QCOMPARE(jsonString(params, "token"), QStringLiteral("session-token-1"));
        QCOMPARE(fixture.service->requestsTo(kStatusPath).size(), 0);

        // The second reset uses two different passwords, so the local "identical" rule stays quiet
        // and the message has to come from the service's reason.
        fixture.service->answer(kResetPath,
                                FakeAnswer::json(refusal(QStringLiteral("already exsited"))));
        const std::optional<QString> shown = refusalText(
            resetPassword(model, QStringLiteral("secret3"), QStringLiteral("secret2 ")));
        QCOMPARE(shown, std::optional<QString>(translate(QStringLiteral("pass_new_same_msg"))));
    }

    // Only a confirmed deletion ends the session; a refusal, in any form, keeps the record,
    // the stored credentials and the last order, and tells the caller.
    void deletionKeepsEverythingUnlessConfirmed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("ok") << 200 << R"({"status":"ok"})" << true;
        QTest::newRow("refused") << 200 << R"({"status":"fail","reason":"not allowed"})" << false;
        // A 200 answer without a "status" field is no confirmation, so everything has to stay as
        // it was.
        QTest::newRow("no status") << 200 << R"({"done":true})" << false;
        QTest::newRow("server error") << 500 << R"({"reason":"boom"})" << false;
    }
    void deletionKeepsEverythingUnlessConfirmed() {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        fixture.service->answer(kDeletePath,
                                FakeAnswer::json(Json::parse(answer.toStdString()), status));
        UserModel* model = signedInModel();
        // Two flags keep a returned false apart from an exception. A row that is not deleted must
        // throw, so a deletion that quietly returned false would fail the test.
        bool confirmed = false;
        bool failed = false;
        try {
            confirmed = awaitTask(deleteAccount(model));
        } catch (...) {
            // Any exception counts as telling the caller, because the refused rows and the 500
            // answer need not end in the same type.
            failed = true;
        }

        const auto requests = fixture.service->requestsTo(kDeletePath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(jsonString(requests[0].params(), "uid"), QStringLiteral("42"));
        QCOMPARE(jsonString(requests[0].params(), "token"), QStringLiteral("session-token-1"));
        QCOMPARE(failed, !deleted);
        QCOMPARE(confirmed, deleted);
        QCOMPARE(model->isSignedIn(), !deleted);
        // Each key has to share the fate of the session: all four gone after "ok", all four
        // present otherwise. The message names the key that differs.
        for (const QString& key : {keys::user.text(), keys::savedUsername.text(),
                                   keys::savedPassword.text(), keys::lastExpiredOrder.text()})
            QVERIFY2(hasStored(key) == !deleted, qPrintable(key));
    }

    // A deletion refused with "invalid token" signs the user out through the model and leaves
    // nothing to show: the task still ends, so a screen can close its busy state after it.
    void deletionEndsWhenTheSessionIsGone() {
        // The reason decides the outcome: the "not allowed" refusal of the previous test keeps the
        // session, while this one ends it.
        fixture.service->answer(kDeletePath,
                                FakeAnswer::json(refusal(QStringLiteral("invalid token"))));
        UserModel* model = signedInModel();
        bool handled = false;
        try {
            (void)awaitTask(deleteAccount(model));
        } catch (const HandledFailure&) {
            // Only HandledFailure is caught, so a refusal that still carried a message for the
            // screen would escape and fail the test.
            handled = true;
        }
        QVERIFY(handled);
        // The sign-out may finish after the deletion task has ended, so it is waited for, up to 3
        // seconds, instead of being checked at once.
        QVERIFY(QTest::qWaitFor([&] { return !model->isSignedIn(); }, 3000));
    }

    // The registration type by the stored "version" and this build.
    void registrationType_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("type");
        QTest::newRow("first launch") << "<none>"
                                      << "1.2.3"
                                      << "10"
                                      << "new";
        QTest::newRow("newer version") << "1.2.3+10"
                                       << "1.2.4"
                                       << "10"
                                       << "update";
        // The version outranks the build: 2.0.0 is newer than 1.9.9, so build 3 against 50 does
        // not matter.
        QTest::newRow("newer major, older build") << "1.9.9+50"
                                                  << "2.0.0"
                                                  << "3"
                                                  << "update";
        // Builds are compared as numbers: 10 is above 9, whereas as text "10" would sort before
        // "9" and the update would be missed.
        QTest::newRow("same version, newer build") << "1.2.3+9"
                                                   << "1.2.3"
                                                   << "10"
                                                   << "update";
        QTest::newRow("same version and build") << "1.2.3+10"
                                                << "1.2.3"
                                                << "10"
                                                << "<none>";
        // With equal versions the build decides, and 10 is below the stored 11, so a downgrade
        // registers no type.
        QTest::newRow("same version, older build") << "1.2.3+11"
                                                   << "1.2.3"
                                                   << "10"
                                                   << "<none>";
        // Without a stored build there is nothing to compare, and an equal version alone is no
        // update.
        QTest::newRow("no build stored") << "1.2.3"
                                         << "1.2.3"
                                         << "10"
                                         << "<none>";
        // "b9" cannot be read as a number, and the result is the same as for a missing build.
        QTest::newRow("build not a number") << "1.2.3+b9"
                                            << "1.2.3"
                                            << "10"
                                            << "<none>";
        QTest::newRow("older version and build") << "1.3.0+11"
                                                 << "1.2.9"
                                                 << "10"
                                                 << "<none>";
    }
    void registrationType() {
        QFETCH(QString, stored);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, type);
        QCOMPARE(deviceRegistrationType(optionalText(stored), version, build), optionalText(type));
    }

    // What goes out, and the stored "version" moves on only after an answer without an error.
    void deviceRegistration_data() {
        QTest::addColumn<bool>("firstLaunch");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("typeSent");
        QTest::addColumn<bool>("stored");
        QTest::newRow("new, registered") << true << 200 << true << true;
        // The failed request is still expected to end normally, as registerDevice is awaited
        // without a catch; only the stored version shows the failure.
        QTest::newRow("new, failed") << true << 500 << true << false;
        // A request goes out even when nothing has changed, but without "type".
        QTest::newRow("same version") << false << 200 << false << true;
    }
    void deviceRegistration() {
        QFETCH(bool, firstLaunch);
        QFETCH(int, status);
        QFETCH(bool, typeSent);
        QFETCH(bool, stored);
        // The same "version+build" form as the stored values in registrationType, such as
        // "1.2.3+10".
        const QString current = appGlobals().appVersion() + u'+' + appGlobals().buildNumber();
        // setUp empties the preference store, so a first launch needs no preparation; otherwise
        // the current version is written beforehand and no type applies.
        if (!firstLaunch)
            QVERIFY(
                awaitTask(preferenceStoreInstance()->setPreference(keys::version, toStd(current))));
        // Set before the call because the expected "uuid" is the MD5 hex of this id.
        deviceIdentity().windowsMachineId = QStringLiteral("machine-1");
        fixture.service->answer(kRegisterPath, FakeAnswer::json(Json{{"status", "ok"}}, status));
        QVERIFY(awaitTask(registerDevice(fixture.client)));

        const auto requests = fixture.service->requestsTo(kRegisterPath);
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].signatureValid);
        const Json params = requests[0].params();
        QCOMPARE(jsonString(params, "bundleId"), appGlobals().bundleId());
        QCOMPARE(jsonString(params, "uuid"), md5Hex(QStringLiteral("machine-1")));
        QCOMPARE(params.contains("type"), typeSent);
        if (typeSent)
            QCOMPARE(jsonString(params, "type"), QStringLiteral("new"));
        // After a failure nothing is stored, so the next start would count as a first launch
        // again. In the "same version" row the value written beforehand has to survive.
        QCOMPARE(preferenceStoreInstance()->getStringPreference(keys::version),
                 stored ? std::optional<QString>(current) : std::nullopt);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source and
// not in a header.
TESK_TEST(AccountChangesTest)
#include "tst_account_changes.moc"
