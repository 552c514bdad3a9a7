/*
 * Drives the sign-in screen with simulated keys and clicks against a fake account service, then
 * checks the requests sent, the dialogs shown and what is stored. A typical test registers the
 * service's answers, opens the screen through the shared fixture, types both credentials, submits
 * and waits for a screen change or a dialog. An accepted attempt makes two requests in order, the
 * device check and then the sign-in, so an answer broken at the first must leave the second
 * uncounted. A device check refused with a list of sessions opens the device list, and the sign-in
 * is then sent from there. Answers have to be registered before the submit that needs them.
 */
#include "account/input_validators.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/password_field.h"
#include "api/http_exchange.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/icon_button.h"
#include "ui/tile_button.h"

#include "form_screen_fixture.h"

#include "support/press.h"
#include "support/recording_parts.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLineEdit>
#include <QPushButton>

using namespace tesk;
using namespace tesk::test;

namespace {

// Has no character that the screen refuses: a "#" in a password stops the attempt before anything
// is sent, as the "forbidden character" row shows.
const QString kPassword = QStringLiteral("Secret-pass-77");
const QString kEmail = QStringLiteral("alice@example.com");

// The ids are numbers here, but the device list and the sign-in request use them as text, so 12 is
// picked as "12". The second session leaves out platform, system version and last use, and the
// list must still count it.
Json deviceSessions() {
    return Json::array({{{"id", 11},
                         {"device", "laptop-1"},
                         {"device_name", "Old laptop"},
                         {"platform", "windows"},
                         {"device_os_version", "10"},
                         {"last_used", "2026-11-30 08:15:00"}},
                        {{"id", 12}, {"device", "phone-2"}, {"device_name", "Phone"}}});
}

// Sends key events instead of setting the text, so the fields' own key handling runs. It adds to
// whatever the fields hold and does not clear them, an empty string sends no key at all, and focus
// ends in the password field.
void typeCredentials(LoginPage* page, const QString& account, const QString& password) {
    QLineEdit* field = page->accountField()->lineEdit();
    field->setFocus();
    QTest::keyClicks(field, account);
    page->passwordField()->lineEdit()->setFocus();
    QTest::keyClicks(page->passwordField()->lineEdit(), password);
}

// Key_Return is the main Enter key; the one on the number pad is Key_Enter, which has to be passed
// explicitly.
void press(QWidget* widget, Qt::Key key = Qt::Key_Return) {
    QTest::keyClick(widget, key);
}

} // namespace

// Qt Test runs init before and cleanup after each test function, and for each row of a data-driven
// one. A slot named like a test plus "_data" supplies its rows. The fixture is one member shared
// by all of them, so whatever a test changes has to be undone in cleanup.
class LoginPageTest : public QObject {
    Q_OBJECT

    FormScreenFixture fixture;
    // Installed anew by init, so the slots it recorded belong to the current test or row alone.
    std::shared_ptr<RecordingContent> content;

    // Registers what a successful attempt needs. The delay applies to the device check alone and
    // holds the attempt open at its first step: 300 ms leaves time for repeated submits, 5000 ms
    // outlasts a screenshot.
    void answerSignIn(int checkDelayMs = 0) {
        FakeAnswer check = FakeAnswer::json(okAnswer());
        check.delayMs = checkDelayMs;
        fixture.account.service->answer(kDeviceCheckPath, check);
        fixture.account.service->answer(kSignInPath, FakeAnswer::json(statusAnswer()));
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
    }

    // Submits credentials the device-limit check answers with the two sessions; the device
    // list they open, or null.
    DeviceListPage* reachDeviceList(FakeAnswer signIn) {
        // The refusal carries the sessions under "tokens", and they are what the device list
        // shows. The same reason without sessions, given to the sign-in request, is how
        // failedReplacementKeepsTheList makes a replacement fail.
        fixture.account.service->answer(kDeviceCheckPath,
                                        FakeAnswer::json(refusal(QStringLiteral("invalid link"),
                                                                 {{"tokens", deviceSessions()}})));
        fixture.account.service->answer(kSignInPath, signIn);
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        LoginPage* page = fixture.openLogin();
        if (!page)
            return nullptr;
        typeCredentials(page, kEmail, kPassword);
        press(page->passwordField()->lineEdit());
        DeviceListPage* list = nullptr;
        // The predicate stores the page it finds, so after a successful wait the pointer is the
        // one from the last poll. On a timeout the caller gets null and must check it before use.
        const bool shown = QTest::qWaitFor(
            [&] { return (list = fixture.topAs<DeviceListPage>()) != nullptr; }, 5000);
        return shown ? list : nullptr;
    }

    // Polls for up to five seconds and reports a timeout as false, so callers wrap it in QVERIFY.
    bool waitForLoginClosed() {
        return QTest::qWaitFor([&] { return !fixture.topAs<LoginPage>(); }, 5000);
    }

private slots:
    // A failed QVERIFY here makes Qt Test skip the test body, so no test runs on a half-built
    // fixture. It also returns at once, and the recorder is then not installed.
    void init() {
        QVERIFY(fixture.setUp());
        content = install<RecordingContent>();
    }
    // Runs after a failed test too. Without it the tiny retry delay and reply limit of the service
    // failure test, or the brand of the last screenshot, would carry over into the next test.
    void cleanup() {
        httpExchangeLimits() = {};
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    // A phone number travels as the configured prefix and its national digits, is remembered
    // as its digits, and a new account shows the home notice again; success closes the screen.
    void phoneAccountInServiceForm() {
        answerSignIn();
        // The prefix is set before the screen opens and before anything is submitted, since the
        // expected account name is built from it.
        appGlobals().remoteConfig["phone_prepend"] = "86";
        (void)awaitTask(preferenceStoreInstance()->setPreference(keys::hideHomeNotice, true));
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        // With the prefix 86 this must be sent as 8613800138000: the plus sign and the blanks go,
        // and the prefix appears once, followed by the eleven national digits 13800138000.
        const QString typed = QStringLiteral("+86 138 0013 8000");
        typeCredentials(page, typed, kPassword);
        press(page->passwordField()->lineEdit());
        QVERIFY(waitForLoginClosed());

        // Both requests must carry the same account form. Taking the first entry needs at least
        // one recorded request for each path, which is why the wait for the screen to close comes
        // before.
        for (const QString& path : {kDeviceCheckPath, kSignInPath}) {
            const Json sent = fixture.account.service->requestsTo(path).first().params();
            QCOMPARE(jsonString(sent, "name"), QStringLiteral("8613800138000"));
            QCOMPARE(jsonString(sent, "type"), QStringLiteral("phone"));
            QCOMPARE(jsonString(sent, "password"), kPassword);
        }
        QCOMPARE(awaitTask(secureRead(keys::savedUsername)),
                 std::optional<QString>(normalizePhoneDigits(typed)));
        QCOMPARE(awaitTask(secureRead(keys::savedPassword)), std::optional<QString>(kPassword));
        // The test stored true before signing in, so a false here must have been written by the
        // sign-in; a mere default would not explain it.
        QCOMPARE(preferenceStoreInstance()->getBoolPreference(keys::hideHomeNotice),
                 std::optional<bool>(false));
        QVERIFY(userModelOf()->isSignedIn());
        // The exact list also catches a second showing of the slot.
        QCOMPARE(content->shownSlots, QStringList{QStringLiteral("login")});
    }

    // Inputs the service must never see: nothing is sent, the failure dialog says why and the
    // button shows its label again.
    void refusedBeforeSending_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        // Holds candidate keys for the expected line, which translateFirst resolves to one text.
        // The two empty-field rows share the same three candidates, and the forbidden character
        // has a single key.
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("empty password")
            << kEmail << QString()
            << QStringList{"email_or_phone_login_required_fields", "email_login_required_fields",
                           "login_required_fields"};
        QTest::newRow("empty account")
            << QString() << kPassword
            << QStringList{"email_or_phone_login_required_fields", "email_login_required_fields",
                           "login_required_fields"};
        QTest::newRow("forbidden character")
            << kEmail << QStringLiteral("pass#word") << QStringList{"invalid_character"};
    }
    void refusedBeforeSending() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QStringList, keys);
        // Working answers are registered although none should be used: a request sent by mistake
        // would then go through and show up in the zero counts below.
        answerSignIn();
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        typeCredentials(page, account, password);
        // Submits with the button, where most tests press Enter in the password field, so the
        // checks are seen to apply on this way in as well.
        QVERIFY(userClick(page->submitButton()));
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; }, 5000));
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("login_failed")));
        QCOMPARE(dialog->lines(), QStringList{translateFirst(keys)});
        QCOMPARE(fixture.requestCount(kDeviceCheckPath), 0);
        QCOMPARE(fixture.requestCount(kSignInPath), 0);
        QVERIFY(!page->busy());
        // The refusal must leave the typed account in place, so the user can correct it.
        QCOMPARE(page->accountField()->text(), account);
    }

    // The button, Enter in the password field and Enter on the focused button during one
    // attempt make one request of each kind.
    void repeatedSubmitSendsOnce() {
        // The delay keeps the first attempt pending while the click and the second Enter arrive.
        // Without it the attempt could be over before they do, and the counts would prove nothing.
        answerSignIn(300);
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        typeCredentials(page, kEmail, kPassword);
        press(page->passwordField()->lineEdit());
        // Checked without waiting: the page has to be busy by the time the key press returns, or
        // the click that follows could start a second attempt.
        QVERIFY(page->busy());
        QVERIFY(userClick(page->submitButton()));
        page->submitButton()->setFocus();
        press(page->submitButton(), Qt::Key_Enter);
        QVERIFY(waitForLoginClosed());
        QCOMPARE(fixture.requestCount(kDeviceCheckPath), 1);
        QCOMPARE(fixture.requestCount(kSignInPath), 1);
    }

    // A key struck on the focused button signs in.
    void keyOnTheFocusedButton_data() { addSubmitKeyRows(); }
    // Each row gives a key and its modifiers as plain integers. The counts of exactly one also
    // catch a key that would submit twice, for instance once through the button and once through
    // the form.
    void keyOnTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        answerSignIn();
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        typeCredentials(page, kEmail, kPassword);
        strikeKeyOn(page->submitButton(), key, modifiers);
        QVERIFY(waitForLoginClosed());
        QCOMPARE(fixture.requestCount(kDeviceCheckPath), 1);
        QCOMPARE(fixture.requestCount(kSignInPath), 1);
    }

    // A refusal of the service shows its mapped text, and so does a service that fails on the
    // wire (a reset in the middle of the answer, 503 through every retry, a body that is no
    // JSON, one far too large) with its reason; the screen stays usable and the next attempt
    // signs in.
    void serviceFailureShownAndScreenStaysUsable_data() {
        // Selects the broken answer built in the test: -1 is a refusal by the service, 0 to 2 have
        // branches of their own, and 3 falls to the last branch. A new fault needs a branch before
        // that one.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("line");
        QTest::newRow("refusal") << -1
                                 << translate(QStringLiteral("email_login_credential_invalid"));
        QTest::newRow("reset in the body") << 0 << translate(QStringLiteral("error_7400"));
        // The expected text is a template whose "code" and "phrase" places are filled with 503 and
        // its standard phrase.
        QTest::newRow("503 through every retry")
            << 1
            << translate(QStringLiteral("error_503_with_code"), std::nullopt,
                         {{QStringLiteral("code"), QStringLiteral("503")},
                          {QStringLiteral("phrase"), QStringLiteral("Service Unavailable")}});
        // A body that cannot be parsed and one that is too large are told to the user with the
        // same text, so these two rows expect the same line.
        QTest::newRow("body that is no JSON") << 2 << translate(QStringLiteral("error_9500"));
        QTest::newRow("body over the limit") << 3 << translate(QStringLiteral("error_9500"));
    }

    void serviceFailureShownAndScreenStaysUsable() {
        QFETCH(int, fault);
        QFETCH(QString, line);
        // With a first delay of one millisecond the retries after a 503 end well inside the five
        // seconds allowed for the dialog.
        httpExchangeLimits().firstRetryDelay = std::chrono::milliseconds(1);
        // 64 * 1024 is 65,536 bytes. The oversized answer has 262,144 bytes of filler and exceeds
        // it, while the other answers are far smaller and fail for their own reasons.
        httpExchangeLimits().maxReplyBytes = 64 * 1024;
        FakeAnswer broken = FakeAnswer::json(okAnswer());
        if (fault == -1) {
            broken = FakeAnswer::json(refusal(QStringLiteral("invalid user or password")));
        } else if (fault == 0) {
            // Four bytes are less than the whole JSON body, so the client has begun to read an
            // answer that never completes.
            broken.resetAfterBytes = 4;
            broken.resetInBody = true;
        } else if (fault == 1) {
            broken = FakeAnswer::empty(503);
        } else if (fault == 2) {
            // The comma before the closing brace makes this invalid JSON, although status 200 and
            // the content type promise a good answer. The body itself has to be parsed to notice.
            broken = FakeAnswer::text("{\"status\": \"ok\",}", 200, "application/json");
        } else {
            // Well-formed JSON with a good status, so only its size can make it fail.
            broken = FakeAnswer::text("{\"status\":\"ok\",\"x\":\"" + QByteArray(256 * 1024, 'x') +
                                          "\"}",
                                      200, "application/json");
        }
        fixture.account.service->answer(kDeviceCheckPath, broken);
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        typeCredentials(page, kEmail, kPassword);
        press(page->passwordField()->lineEdit());
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; }, 5000));
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("login_failed")));
        QCOMPARE(dialog->lines(), QStringList{line});
        QVERIFY(!page->busy());
        QCOMPARE(page->submitButton()->label(), translate(QStringLiteral("login_button")));
        // The fault hits the device check, and the sign-in request must not be sent until that
        // check has been answered well.
        QCOMPARE(fixture.requestCount(kSignInPath), 0);

        QVERIFY(userClick(dialog->dismissButton()));
        // The dialog has to be gone before the next click, which is meant for the button on the
        // page beneath it.
        QVERIFY(QTest::qWaitFor([&] { return !fixture.dialogNamed("formFailureDialog"); }, 3000));
        // Puts working answers in place of the broken one. The credentials are not typed again:
        // the second attempt uses what the fields still hold, and its sign-in is the first to be
        // counted.
        answerSignIn();
        QVERIFY(userClick(page->submitButton()));
        QVERIFY(waitForLoginClosed());
        QCOMPARE(fixture.requestCount(kSignInPath), 1);
    }

    // At the device limit the list opens with the sessions; picking one signs in replacing it,
    // and success closes the progress dialog, the list and the sign-in screen.
    void deviceLimitReplacesThePickedDevice() {
        // The delay holds the replacement in flight long enough for the progress dialog to be seen
        // open before success closes it.
        FakeAnswer signIn = FakeAnswer::json(statusAnswer());
        signIn.delayMs = 200;
        DeviceListPage* list = reachDeviceList(signIn);
        QVERIFY(list);
        // With the device list last on the stack, at size - 1, the sign-in screen lies directly
        // below it at size - 2.
        auto* page = qobject_cast<LoginPage*>(
            fixture.router->screens().at(fixture.router->screens().size() - 2));
        QVERIFY(page);
        QVERIFY(!page->busy());
        QCOMPARE(list->devices().size(), 2);
        // The list is built from the device check's refusal alone, so neither a sign-in nor a
        // status request may have been made yet.
        QCOMPARE(fixture.requestCount(kSignInPath), 0);
        QCOMPARE(fixture.requestCount(kStatusPath), 0);

        // The row must show its loading state as soon as the call returns, while the progress
        // dialog is given time to open.
        list->unbind(QStringLiteral("12"));
        QVERIFY(list->rowLoading(QStringLiteral("12")));
        QVERIFY(QTest::qWaitFor([&] { return dialogHost()->openCount() == 1; }, 2000));
        QVERIFY(QTest::qWaitFor(
            [&] { return !fixture.topAs<DeviceListPage>() && !fixture.topAs<LoginPage>(); }, 5000));
        // The picked session travels as "tid" in an ordinary sign-in request; that is how the
        // service learns which device to replace.
        const Json sent = fixture.account.service->requestsTo(kSignInPath).first().params();
        QCOMPARE(jsonString(sent, "tid"), QStringLiteral("12"));
        QCOMPARE(dialogHost()->openCount(), 0);
        QVERIFY(userModelOf()->isSignedIn());
    }

    // A failed replacement closes the progress dialog, shows the failure over the list and
    // gives the row back.
    void failedReplacementKeepsTheList() {
        // Two different refusals are in play: the device check's, with sessions, opens the list,
        // and the sign-in's, without them, fails the replacement.
        DeviceListPage* list =
            reachDeviceList(FakeAnswer::json(refusal(QStringLiteral("invalid link"))));
        QVERIFY(list);
        list->unbind(QStringLiteral("11"));
        MessageDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; }, 5000));
        // One open dialog, and it is the failure dialog, so the progress dialog must already be
        // closed.
        QCOMPARE(dialogHost()->openCount(), 1);
        QCOMPARE(dialog->lines(), QStringList{translate(QStringLiteral("device_limit_reached"))});
        // Comparing pointers shows that the very same list stayed, not a new one opened in its
        // place.
        QCOMPARE(fixture.topAs<DeviceListPage>(), list);
        QVERIFY(!list->rowLoading(QStringLiteral("11")));
        QVERIFY(!userModelOf()->isSignedIn());
    }

    // A remembered account fills its field, with or without a remembered password. A password
    // fills its field hidden, with the toggle off and the button focused; focusing it selects
    // it, and the first character typed replaces it. Without one the password field waits
    // for it.
    void storedCredentialsPrefill_data() {
        QTest::addColumn<QString>("storedPassword");
        QTest::newRow("name only") << QString();
        QTest::newRow("name and password") << kPassword;
    }
    void storedCredentialsPrefill() {
        QFETCH(QString, storedPassword);
        (void)awaitTask(secureWrite(kEmail, keys::savedUsername));
        // For the name-only row nothing is written, so the password entry is missing altogether
        // instead of stored as empty.
        if (!storedPassword.isEmpty())
            (void)awaitTask(secureWrite(storedPassword, keys::savedPassword));
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        QLineEdit* password = page->passwordField()->lineEdit();
        QCOMPARE(page->accountField()->text(), kEmail);
        // A null QString compares equal to an empty one, so the same line serves the row without a
        // password.
        QCOMPARE(password->text(), storedPassword);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(page->storedPasswordShown(), !storedPassword.isEmpty());
        // A remembered password must not be made visible, so the toggle is disabled exactly while
        // one is shown.
        QCOMPARE(page->passwordField()->toggle()->isEnabled(), storedPassword.isEmpty());
        // Focus belongs where the user has to act next: the empty password field, or the button
        // when both fields are filled. The cast gives both branches of the conditional a common
        // type.
        QWidget* focused =
            storedPassword.isEmpty() ? static_cast<QWidget*>(password) : page->submitButton();
        QVERIFY(QTest::qWaitFor([&] { return focused->hasFocus(); }, 2000));
        if (storedPassword.isEmpty())
            return;

        password->setFocus();
        // Polled, so the selection may be made shortly after the focus arrives.
        QVERIFY(QTest::qWaitFor([&] { return password->selectedText() == kPassword; }, 2000));
        // Leaves the field and returns, this time typing without waiting for the selection. The
        // first character must replace the remembered password even then.
        QTest::keyClick(password, Qt::Key_Tab);
        password->setFocus();
        QTest::keyClicks(password, QStringLiteral("n"));
        QCOMPARE(password->text(), QStringLiteral("n"));
        QVERIFY(!page->storedPasswordShown());
        QVERIFY(page->passwordField()->toggle()->isEnabled());
        // Only the first character replaces: "n" is now ordinary text, so "ew" is added to it and
        // gives "new".
        QTest::keyClicks(password, QStringLiteral("ew"));
        QCOMPARE(password->text(), QStringLiteral("new"));
    }

    // Any other edit of a remembered password (here a Backspace) empties it: it is never
    // half kept.
    void editingStoredPasswordClearsIt() {
        (void)awaitTask(secureWrite(kEmail, keys::savedUsername));
        (void)awaitTask(secureWrite(kPassword, keys::savedPassword));
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        QLineEdit* password = page->passwordField()->lineEdit();
        password->setFocus();
        // Puts the cursor at the end with nothing selected. In a plain line edit the Backspace
        // would then leave "Secret-pass-7"; here the field must end up empty.
        password->end(false);
        QTest::keyClick(password, Qt::Key_Backspace);
        QCOMPARE(password->text(), QString());
        QVERIFY(!page->storedPasswordShown());
    }

    // Route values win over remembered ones.
    void routeValuesWin() {
        (void)awaitTask(secureWrite(kEmail, keys::savedUsername));
        (void)awaitTask(secureWrite(kPassword, keys::savedPassword));
        // Both remembered entries exist and differ from the route values, so a field that fell
        // back to its stored entry would show.
        LoginPage* page =
            fixture.openLogin({{QStringLiteral("name"), QStringLiteral("bob@x.org")},
                               {QStringLiteral("password"), QStringLiteral("other")}});
        QVERIFY(page);
        QCOMPARE(page->accountField()->text(), QStringLiteral("bob@x.org"));
        QCOMPARE(page->passwordField()->text(), QStringLiteral("other"));
    }

    // Enter with options showing completes the address and stays; the next Enter moves on.
    void emailCompletionWithEnter() {
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        QLineEdit* field = page->accountField()->lineEdit();
        QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        QTest::keyClicks(field, QStringLiteral("Ann@GM"));
        QCOMPARE(page->accountField()->shownOptions(), QStringList{QStringLiteral("@gmail.com")});
        press(field);
        QCOMPARE(page->accountField()->text(), QStringLiteral("Ann@gmail.com"));
        // If the first Enter also moved the focus, the user would leave the field before seeing
        // the completed address.
        QVERIFY(field->hasFocus());
        press(field);
        QVERIFY(page->passwordField()->lineEdit()->hasFocus());
    }

    // The register link goes back to a code-request screen the flow came from instead of
    // opening a second one.
    void registerLink_data() {
        QTest::addColumn<QString>("prev");
        QTest::addColumn<bool>("opensCode");
        QTest::newRow("default") << QString() << true;
        QTest::newRow("from code") << "code" << false;
    }
    void registerLink() {
        QFETCH(QString, prev);
        QFETCH(bool, opensCode);
        QVariantMap params;
        if (!prev.isEmpty())
            params.insert(QStringLiteral("prev"), prev);
        LoginPage* page = fixture.openLogin(params);
        QVERIFY(page);
        // Found by object names, so renaming either of them on the page breaks this test.
        auto* link = page->findChild<QWidget*>(QStringLiteral("registerRow"))
                         ->findChild<QLabel*>(QStringLiteral("formLink"));
        QVERIFY(userClick(link));
        QVERIFY(QTest::qWaitFor([&] { return !fixture.topAs<LoginPage>(); }, 3000));
        // No code-request screen was opened by the test itself. With "prev" set to "code" the page
        // must simply close, so finding one on top would mean the link had opened it.
        auto* code = fixture.topAs<CodeRequestPage>();
        QCOMPARE(code != nullptr, opensCode);
    }

    void screenshots_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("state");
        // Two brands by three states give six rows, with names such as "velmora-busy".
        for (const char* word : {"velmora", "tesk"}) {
            for (const char* state : {"empty", "filled", "busy"})
                QTest::newRow((QByteArray(word) + '-' + state).constData()) << word << state;
        }
    }
    void screenshots() {
        QFETCH(QString, word);
        QFETCH(QString, state);
        // Set before the screen is opened, so the page is built under the chosen brand.
        useBrand(word);
        // The five-second check outlasts the 400 ms wait below, so the busy picture is taken while
        // the attempt is still pending.
        answerSignIn(5000);
        LoginPage* page = fixture.openLogin();
        QVERIFY(page);
        if (state != QLatin1String("empty"))
            typeCredentials(page, kEmail, kPassword);
        if (state == QLatin1String("busy"))
            page->onSignInPressed();
        QTest::qWait(state == QLatin1String("busy") ? 400 : 50);
        // The file name puts the state before the brand, the reverse of the row name: row
        // "tesk-empty" is saved as "login-empty-tesk".
        QVERIFY(tesk::test::renderShots(fixture.root.get(),
                                        QStringLiteral("login-") + state + u'-' + word));
    }
};

// A Q_OBJECT class declared in a .cpp file needs its .moc file included after the class, or its
// meta-object code is missing when linking.
TESK_TEST(LoginPageTest)
#include "tst_login_page.moc"
