/*
 * Drives the sign-up and password-set screen the way a user does, against a fake service whose
 * answers a test prepares before it acts. Route values shape the page, typed text and clicks feed
 * its form, and the checks read the page's accessors, the dialogs, the router depth and the
 * requests the service recorded. Answers and dialogs arrive through the event loop, so a test
 * waits on a condition with a time limit before it reads their effects. Process-wide state such as
 * clipboard attribution, the message handler and the brand word is reset around each test in init
 * and cleanup, so tests do not depend on their order.
 */
#include "account/registration.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/password_field.h"
#include "account/screens/phone_number_input.h"
#include "content/clipboard_attribution.h"
#include "core/localisation.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"
#include "ui/icon_button.h"
#include "ui/tile_button.h"

#include "form_screen_fixture.h"

#include "support/press.h"
#include "support/recording_parts.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

using namespace tesk;
using namespace tesk::test;

namespace {

// Typed into the form, compared with what was sent and searched for in the captured messages;
// using one constant for all three keeps the search from looking for a text that was not typed.
const QString kPassword = QStringLiteral("Secret-pass-77");
const QString kCode = QStringLiteral("482913");

// Every message the process writes while a test runs.
QStringList& capturedMessages() {
    // A Qt message handler is a plain function without an object to hold state, so the list lives
    // in a function static that handler and tests both reach.
    static QStringList messages;
    return messages;
}

// Does not pass the message on to the handler it replaced, so messages written while it is
// installed end up in the list alone.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    capturedMessages().append(message);
}

// Encodes a flat 180 by 100 picture in memory. PNG is lossless, so a pixel read back from the page
// can be compared exactly with the fill colour.
QString pictureBase64() {
    QImage image(180, 100, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(0x33, 0x66, 0x99));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// prev names an earlier route of the flow. The closing test passes "login" to match the first page
// it opened; the others keep the default.
QVariantMap emailRoute(const QString& prev = QStringLiteral("register")) {
    return {{QStringLiteral("type"), QStringLiteral("register")},
            {QStringLiteral("registerType"), QStringLiteral("email")},
            {QStringLiteral("name"), QStringLiteral("new.user@example.com")},
            {QStringLiteral("prev"), prev}};
}

// Sends single key events instead of setting the text, so the input passes through the fields'
// normal editing. Focus ends in the code field. An empty code sends no keys and leaves that field
// as it was.
void fillForm(RegisterPage* page, const QString& password, const QString& code) {
    page->passwordField()->lineEdit()->setFocus();
    QTest::keyClicks(page->passwordField()->lineEdit(), password);
    page->codeField()->setFocus();
    QTest::keyClicks(page->codeField(), code);
}

} // namespace

// Qt Test runs init before and cleanup after each test function, and once more for each row of a
// function with a matching _data slot, so every row opens its own page.
class RegisterPageTest : public QObject {
    Q_OBJECT

    FormScreenFixture fixture;
    // Assigned afresh in init; the sign-up test reads its shownSlots to learn which content slot
    // was asked for.
    std::shared_ptr<RecordingContent> content;
    // Filled in init with the handler that was active before, so cleanup can put it back.
    QtMessageHandler previousHandler = nullptr;

    // Prepares the whole chain of a successful sign-up: the sign-up itself, the sign-in that
    // follows and the status refresh. Only the sign-up answer is held back by delayMs, which keeps
    // the page busy while a test presses again.
    void answerSignUp(int delayMs = 0) {
        FakeAnswer signUp = FakeAnswer::json(okAnswer());
        signUp.delayMs = delayMs;
        fixture.account.service->answer(kSignUpPath, signUp);
        fixture.account.service->answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
    }

private slots:
    void init() {
        // On failure QVERIFY leaves init and Qt Test skips the test function, so no test acts on a
        // fixture that did not come up.
        QVERIFY(fixture.setUp());
        content = install<RecordingContent>();
        verificationImages().clear();
        clipboardAttribution() = Json::object();
        capturedMessages().clear();
        // Installed last, after the list is emptied, so messages from the set-up do not count as
        // output of the test.
        previousHandler = qInstallMessageHandler(captureMessage);
    }
    void cleanup() {
        // Goes first, so anything written while the fixture is torn down reaches the earlier
        // handler again.
        qInstallMessageHandler(previousHandler);
        fixture.tearDown();
        clipboardAttribution() = Json::object();
        // Takes back the brand word that the screenshots rows choose; it would otherwise carry
        // over into later tests.
        useBrand(QStringLiteral("tesk"));
    }

    // A route without a type is a sign-up; a code with dashes and blanks arrives as digits.
    void routeValuesArrive() {
        RegisterPage* page =
            fixture.openRegister({{QStringLiteral("registerType"), QStringLiteral("email")},
                                  {QStringLiteral("name"), QStringLiteral("new.user@example.com")},
                                  {QStringLiteral("code"), QStringLiteral("12-34 56")}});
        QVERIFY(page);
        QCOMPARE(page->codeField()->text(), QStringLiteral("123456"));
        QCOMPARE(page->submitButton()->label(), translate(QStringLiteral("register")));
        QCOMPARE(page->emailField()->text(), QStringLiteral("new.user@example.com"));
        // A password set has neither of these two, so finding them shows that the missing type was
        // read as a sign-up.
        QVERIFY(page->referralField());
        QVERIFY(page->newsletterBox()->isChecked());
        QCOMPARE(page->resendButton()->text(), translate(QStringLiteral("code_resend")));
        // Opening the page starts no countdown, so a new code can be requested straight away.
        QVERIFY(page->resendButton()->isEnabled());
    }

    // Without "isPhone" a route with only a phone value is in phone mode when phone registration
    // is on; a country outside the allowed list starts empty in the first allowed one.
    void phoneRouteValues() {
        // Both settings are in place before the page opens. The list is split at the bar, so
        // "US|CA" allows two countries; CN is not among them and the page falls back to US, the
        // first entry, dropping the Chinese digits too.
        appGlobals().remoteConfig["phone_register_status"] = "on";
        appGlobals().remoteConfig["phone_countries"] = "US|CA";
        const PhoneNumber chinese{QStringLiteral("+8613800138000"), QStringLiteral("+86"),
                                  QStringLiteral("CN")};
        RegisterPage* page =
            fixture.openRegister({{QStringLiteral("registerType"), QStringLiteral("phone")},
                                  {QStringLiteral("phone"), QVariant::fromValue(chinese)}});
        QVERIFY(page);
        QVERIFY(page->phoneMode());
        QCOMPARE(page->phoneValue().isoCode, std::optional<QString>("US"));
        QCOMPARE(page->phoneInput()->lineEdit()->text(), QString());
        QCOMPARE(page->contactLabel()->text(), translate(QStringLiteral("phone_number")));
        QVERIFY(!page->registerAccountText());

        // The same route plus a name. The name alone takes the page out of phone mode, although
        // the phone value and the setting are unchanged.
        RegisterPage* named =
            fixture.openRegister({{QStringLiteral("registerType"), QStringLiteral("phone")},
                                  {QStringLiteral("name"), QStringLiteral("someone")},
                                  {QStringLiteral("phone"), QVariant::fromValue(chinese)}});
        QVERIFY(named && named != page);
        QVERIFY(!named->phoneMode());
    }

    // A user-name account shows its picture and a reload icon instead of the resend text; the
    // countdown after a reload is 2 seconds, and the icon is hidden meanwhile.
    void usernameAccountReloadsThePicture() {
        // Stored under the same user name the route carries, and before the page opens, because
        // the page looks its picture up by that name.
        verificationImages().insert(QStringLiteral("blue_fox"), pictureBase64());
        FakeAnswer answer = FakeAnswer::json(okAnswer());
        // Keeps the request unanswered for 100 ms, so the countdown and the hidden icon are seen
        // as effects of the press and not of the answer.
        answer.delayMs = 100;
        fixture.account.service->answer(kSignUpCodePath, answer);
        RegisterPage* page =
            fixture.openRegister({{QStringLiteral("registerType"), QStringLiteral("username")},
                                  {QStringLiteral("username"), QStringLiteral("blue_fox")}});
        QVERIFY(page);
        QVERIFY(!page->resendButton());
        QVERIFY(!page->codeHint());
        QVERIFY(page->usernameField()->isReadOnly());
        // The picture is not ready as soon as the page opens. The loading flag is seen first, and
        // the pixel is read only once it has dropped.
        QVERIFY(page->pictureLoading());
        QVERIFY(QTest::qWaitFor([&] { return !page->pictureLoading(); }, 3000));
        // The point (90, 50) is the middle of the 180 by 100 picture, well away from its edges.
        QCOMPARE(page->shownPicture().toImage().pixelColor(90, 50), QColor(0x33, 0x66, 0x99));
        QVERIFY(page->reloadButton()->isVisible());

        QVERIFY(userClick(page->reloadButton()));
        QCOMPARE(page->countdown(), 2);
        QVERIFY(!page->reloadButton()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return fixture.requestCount(kSignUpCodePath) == 1; }, 3000));
        const Json sent = fixture.account.service->requestsTo(kSignUpCodePath).first().params();
        QCOMPARE(jsonString(sent, "name"), QStringLiteral("blue_fox"));
        // The false given as default makes the check fail when the key is absent, so the page has
        // to send resend itself.
        QCOMPARE(sent.value("resend", false), true);
        QVERIFY(QTest::qWaitFor([&] { return page->countdown() == 0; }, 4000));
        QVERIFY(page->reloadButton()->isVisible());
    }

    // "over limit" keeps the countdown running behind its own message; any other refusal
    // lets the user ask again at once.
    void resendRefusals_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("keepsCountdown");
        QTest::newRow("over limit") << "over limit" << true;
        QTest::newRow("other") << "mailbox on fire" << false;
    }
    void resendRefusals() {
        QFETCH(QString, reason);
        QFETCH(bool, keepsCountdown);
        fixture.account.service->answer(kSignUpCodePath, FakeAnswer::json(refusal(reason)));
        RegisterPage* page = fixture.openRegister(emailRoute());
        QVERIFY(page);
        QVERIFY(userClick(page->resendButton()));
        // An e-mail account waits 60 seconds where a user-name account waits 2. The countdown is
        // up before any answer has been shown.
        QCOMPARE(page->countdown(), 60);
        QVERIFY(!page->resendButton()->isEnabled());
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; }, 5000));
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("code_send_failed")));
        // "over limit" is replaced by a translated message, while a reason without a message of
        // its own is shown word for word.
        QCOMPARE(
            dialog->lines(),
            QStringList{keepsCountdown ? translate(QStringLiteral("code_over_limit")) : reason});
        // The countdown began at 60 and the dialog had at most 5 seconds to appear, so about 55 or
        // more remain if it still runs. After any other refusal it has been dropped, and the
        // button is enabled again.
        QCOMPARE(page->countdown() > 50, keepsCountdown);
        QCOMPARE(page->resendButton()->isEnabled(), !keepsCountdown);
        QCOMPARE(fixture.requestCount(kSignUpCodePath), 1);
    }

    // A sign-up stores the credentials, shows the success dialog, the "signup" slot and closes
    // the flow through the page where it began; nothing secret reaches the messages.
    void successfulSignUpClosesTheFlow() {
        answerSignUp();
        // Puts login and code under the register page on top of the one page already there, which
        // gives depth 4. Since prev names login, closing the flow removes login as well and leaves
        // depth 1.
        fixture.open(QStringLiteral("login"), {});
        fixture.open(QStringLiteral("code"), {{QStringLiteral("prev"), QStringLiteral("login")}});
        RegisterPage* page = fixture.openRegister(emailRoute(QStringLiteral("login")));
        QVERIFY(page);
        QCOMPARE(fixture.router->depth(), 4);
        fillForm(page, kPassword, kCode);
        QVERIFY(userClick(page->submitButton()));
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("registerSuccessDialog")) != nullptr; },
            5000));
        QVERIFY(!page->busy());
        QCOMPARE(fixture.requestCount(kSignUpPath), 1);
        const Json sent = fixture.account.service->requestsTo(kSignUpPath).first().params();
        QCOMPARE(jsonString(sent, "name"), QStringLiteral("new.user@example.com"));
        QCOMPARE(jsonString(sent, "code"), kCode);
        // The box is ticked when the page opens and the test does not touch it, so the request
        // carries 1; an absent key would give 0.
        QCOMPARE(sent.value("newsletter", 0), 1);
        // The password may reach the store after the dialog is up, so it is polled. value_or folds
        // a failed read into "nothing stored", which differs from kPassword and leads to another
        // try.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return awaitTask(secureRead(keys::savedPassword, fixture.account.store))
                           .value_or(std::nullopt) == kPassword;
            },
            3000));
        QCOMPARE(awaitTask(secureRead(keys::savedUsername, fixture.account.store))
                     .value_or(std::nullopt),
                 std::optional<QString>(QStringLiteral("new.user@example.com")));

        QVERIFY(userClick(dialog->dismissButton()));
        QVERIFY(QTest::qWaitFor([&] { return fixture.router->depth() == 1; }, 3000));
        QCOMPARE(content->shownSlots, QStringList{"signup"});
        // The token comes from the answers to the sign-in and the status refresh, so this covers
        // what the service returned as well as what was typed. On failure the offending message is
        // printed.
        for (const QString& message : std::as_const(capturedMessages())) {
            QVERIFY2(!message.contains(kPassword), qPrintable(message));
            QVERIFY2(!message.contains(kCode), qPrintable(message));
            QVERIFY2(!message.contains(QStringLiteral("session-token-1")), qPrintable(message));
        }
    }

    // A password set has no referral row; Enter in the code field submits it, and success
    // stores the credentials and closes the screen.
    void passwordSetSubmitsFromTheCodeField() {
        // A password set goes to the change path, then signs in and refreshes the status like a
        // sign-up, so all three paths need an answer.
        fixture.account.service->answer(kChangePath, FakeAnswer::json(okAnswer()));
        fixture.account.service->answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        RegisterPage* page = fixture.openRegister(
            {{QStringLiteral("type"), QStringLiteral("pass_set")},
             {QStringLiteral("registerType"), QStringLiteral("email")},
             {QStringLiteral("name"), QStringLiteral("old.user@example.com")}});
        QVERIFY(page);
        QVERIFY(!page->referralField());
        QVERIFY(!page->newsletterBox());
        // The label names both kinds of account although the route says e-mail; the type of the
        // route decides it here, not registerType.
        QCOMPARE(page->contactLabel()->text(), translate(QStringLiteral("email_or_phone")));
        QCOMPARE(page->submitButton()->label(), translate(QStringLiteral("pass_set")));
        fillForm(page, kPassword, kCode);
        QTest::keyClick(page->codeField(), Qt::Key_Return);
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("passSetSuccessDialog")) != nullptr; },
            5000));
        const Json sent = fixture.account.service->requestsTo(kChangePath).first().params();
        QCOMPARE(jsonString(sent, "name"), QStringLiteral("old.user@example.com"));
        QCOMPARE(jsonString(sent, "code"), kCode);
        QVERIFY(userClick(dialog->dismissButton()));
        QVERIFY(QTest::qWaitFor([&] { return fixture.router->depth() == 1; }, 3000));
        QCOMPARE(awaitTask(secureRead(keys::savedUsername, fixture.account.store))
                     .value_or(std::nullopt),
                 std::optional<QString>(QStringLiteral("old.user@example.com")));
    }

    // A key struck on the focused button signs up.
    void keyOnTheFocusedButton_data() { addSubmitKeyRows(); }
    void keyOnTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        answerSignUp();
        RegisterPage* page = fixture.openRegister(emailRoute());
        QVERIFY(page);
        fillForm(page, kPassword, kCode);
        strikeKeyOn(page->submitButton(), key, modifiers);
        QVERIFY(
            QTest::qWaitFor([&] { return fixture.dialogNamed("registerSuccessDialog"); }, 5000));
        // A key that set the button off on press and again on release would show up here as a
        // second request.
        QCOMPARE(fixture.requestCount(kSignUpPath), 1);
    }

    // A refused sign-up keeps the fields and lets the user try again.
    void refusedSignUpShowsTheFailure() {
        fixture.account.service->answer(kSignUpPath,
                                        FakeAnswer::json(refusal(QStringLiteral("odd reason"))));
        RegisterPage* page = fixture.openRegister(emailRoute());
        QVERIFY(page);
        fillForm(page, kPassword, kCode);
        QTest::keyClick(page->submitButton(), Qt::Key_Return);
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; }, 5000));
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("register_failed")));
        QCOMPARE(dialog->lines(), QStringList{"odd reason"});
        // The busy state has to end on a refusal too, or the next press would be ignored and the
        // user could not try again with the fields still filled.
        QVERIFY(!page->busy());
        QCOMPARE(page->passwordField()->text(), kPassword);
        QCOMPARE(page->codeField()->text(), kCode);
        QCOMPARE(fixture.top(), page);
        // Credentials are stored after a success, so a refusal must leave no password behind.
        QVERIFY(!awaitTask(secureRead(keys::savedPassword, fixture.account.store))
                     .value_or(std::nullopt));
    }

    // Presses during a sign-up send nothing more; a sign-up the model refuses to start (another
    // account operation runs) still ends the busy state.
    void submitIsGuarded() {
        // The 300 ms hold leaves time for the repeated presses further down to fall within one
        // running sign-up.
        answerSignUp(300);
        RegisterPage* page = fixture.openRegister(emailRoute());
        QVERIFY(page);
        fillForm(page, kPassword, kCode);

        // The model refuses to start while another account operation runs: no callback comes,
        // and the busy state still ends.
        userModelOf()->setBusy(true);
        // Called directly, so the outcome does not depend on whether the button would take a
        // click. No request may go out, and the page has to notice the refusal without a callback.
        page->submitRegisterForm();
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }, 3000));
        QCOMPARE(fixture.requestCount(kSignUpPath), 0);
        // Must come down before the next part, or the model would refuse those presses as well and
        // no sign-up would start.
        userModelOf()->setBusy(false);

        // The first click starts the sign-up. The second click and the direct call arrive while
        // its answer is held back and must be swallowed, so the final count is 1 and not 3.
        QVERIFY(userClick(page->submitButton()));
        QVERIFY(userClick(page->submitButton()));
        page->submitRegisterForm();
        QVERIFY(page->busy());
        QVERIFY(
            QTest::qWaitFor([&] { return fixture.dialogNamed("registerSuccessDialog"); }, 5000));
        QCOMPARE(fixture.requestCount(kSignUpPath), 1);
    }

    // Crosses two brand words with two account kinds, giving four rows with names of the form
    // word-kind.
    void screenshots_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("kind");
        for (const char* word : {"velmora", "tesk"}) {
            for (const char* kind : {"email", "username"})
                QTest::addRow("%s-%s", word, kind) << word << kind;
        }
    }
    // Passes when the shots can be rendered; no picture is compared with a stored one here.
    void screenshots() {
        QFETCH(QString, word);
        QFETCH(QString, kind);
        // Chosen before the page is opened, so the page is built under that brand.
        useBrand(word);
        QVariantMap route = emailRoute();
        // insert replaces the value already held under registerType, so this route differs from
        // the e-mail one only in that value and the added user name.
        if (kind == QLatin1String("username")) {
            route.insert(QStringLiteral("registerType"), kind);
            route.insert(QStringLiteral("username"), QStringLiteral("blue_fox"));
        }
        RegisterPage* page = fixture.openRegister(route);
        QVERIFY(page);
        // The code is left empty on purpose, so the shots show a form that is filled in part.
        fillForm(page, kPassword, QString());
        QVERIFY(QTest::qWaitFor([&] { return !page->pictureLoading(); }, 3000));
        // Lets the event loop run a little longer, so that pending layout and paint events are
        // handled before the rendering.
        QTest::qWait(50);
        QVERIFY(tesk::test::renderShots(fixture.root.get(),
                                        QStringLiteral("register-") + kind + u'-' + word));
    }
};

// The class uses Q_OBJECT inside a source file, so its moc output has to be included below the
// class definition.
TESK_TEST(RegisterPageTest)
#include "tst_register_page.moc"
