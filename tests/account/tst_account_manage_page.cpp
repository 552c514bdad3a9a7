/*
 * Drives the account management page with clicks and keystrokes against a fake account service and
 * checks the cards that change the e-mail, the phone number and the password. A test first sets
 * the fake answers and the remote configuration it needs, then opens the page, opens a card's form
 * and acts on it. Requests are answered asynchronously, so results are polled for with a time
 * limit and then read from the widgets, from the requests the fake recorded and from secure
 * storage. The set-up before each test leaves a user signed in and default answers in place, which
 * single tests replace. Brand and route are global state, so they are put back after each test.
 */
#include "account/screens/account_manage_page.h"
#include "account/screens/email_change_card.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/password_change_card.h"
#include "account/screens/password_field.h"
#include "account/screens/phone_change_card.h"
#include "account/screens/phone_number_input.h"
#include "core/localisation.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"
#include "ui/icon_button.h"
#include "ui/tile_button.h"

#include "form_screen_fixture.h"

#include "support/fake_account_changes.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tesk;
using namespace tesk::test;

namespace {

// The path constants become QStrings once here because they are handed both to the fake service
// and to the request counters. fromLatin1 maps byte by byte, so the constants must stay within
// Latin-1.
const QString kCodePath = QString::fromLatin1(kContactCodePath);
const QString kConfirmPath = QString::fromLatin1(kContactConfirmPath);
const QString kResetPath = QString::fromLatin1(kPasswordResetPath);
const QString kAccountManage = QStringLiteral("accountManage");

// Works on its own copy of the answer, so the caller's value keeps its delay. The default of 300
// ms is long enough for a test to act while the request runs, and it must stay below the 500 ms
// that cancelDuringRequest waits for a late answer.
FakeAnswer slowly(FakeAnswer answer, int delayMs = 300) {
    answer.delayMs = delayMs;
    return answer;
}

} // namespace

// Qt Test runs all the test functions on one object, so the fixture member outlives a single test.
// It is brought to a fresh state by init() and cleanup(), not by construction.
class AccountManagePageTest : public QObject {
    Q_OBJECT

    FormScreenFixture fixture;

    // The result can be null as far as the callers are concerned: each checks it with QVERIFY
    // before using it. Answers and configuration that must shape the first display have to be set
    // before this call.
    AccountManagePage* openPage() { return fixture.openPage<AccountManagePage>(kAccountManage); }

    // Opens the card's form as a click on "update" does.
    [[nodiscard]] static bool openCard(ChangeCard* card) {
        // Failure is returned instead of being checked here, because QVERIFY expands to a bare
        // return and cannot stand in a function with a result. The caller's QVERIFY then reports
        // the test line that went wrong.
        if (!userClick(card->headerButton()))
            return false;
        // The card focuses its first field on the next turn of the event loop.
        QTest::qWait(0);
        // True tells that the click was delivered and one round of events ran, not that the form
        // is open. Tests that depend on the open state check editing() themselves.
        return true;
    }

    // Puts the same address into both e-mail fields, so the mismatch error cannot get in the way,
    // and adds a password. The form has to be open already. Nothing is submitted here; the caller
    // decides how the code is requested.
    static void fillEmail(EmailChangeCard* card, const QString& address) {
        QTest::keyClicks(card->newEmailField()->lineEdit(), address);
        QTest::keyClicks(card->confirmEmailField()->lineEdit(), address);
        QTest::keyClicks(card->passwordField()->lineEdit(), QStringLiteral("secret1"));
    }

    // Polls for up to five seconds and keeps the pointer found by the last poll. The result of the
    // wait is dropped on purpose: on a timeout the pointer is still null, and the callers test for
    // that.
    MessageDialog* waitForDialog(const char* name) {
        MessageDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = fixture.dialogNamed(name)) != nullptr; },
                              5000);
        return dialog;
    }

private slots:
    // Runs before each test function and again before each data row. The fixture has to be set up
    // first, as the lines after it reach into its account service and its user model. A failed
    // check here keeps the test itself from running.
    void init() {
        QVERIFY(fixture.setUp());
        registerRouteScreen(accountManageRoute());
        answerAccountChanges(*fixture.account.service);
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(statusAnswer()));
        userModelOf()->setUser(signedInUser());
    }
    // A failed check returns from a test at once, so whatever has to be undone belongs here and
    // not at the end of a test. The brand is reset because screenshots() switches it.
    void cleanup() {
        unregisterRouteScreen(kAccountManage);
        useBrand(QStringLiteral("tesk"));
        fixture.tearDown();
    }

    // The whole e-mail change: the code once however often it is asked for, then the
    // confirmation, the refreshed record on the card and the user name for the sign-in.
    void emailChange() {
        // The record as it should read after the change. It is prepared now but installed only
        // after the code was sent, so that the page first opens with the old address.
        Json changed = statusAnswer();
        changed["user"]["email"] = "new@example.com";
        // The delay keeps the code request running while the test presses again; with an immediate
        // answer the repeated presses could meet a finished request and prove nothing.
        fixture.account.service->answer(kCodePath, slowly(FakeAnswer::json(okAnswer())));
        AccountManagePage* page = openPage();
        QVERIFY(page);
        EmailChangeCard* card = page->emailCard();
        QCOMPARE(card->valueLabel()->text(), QStringLiteral("alice@example.com"));
        QCOMPARE(card->headerButton()->text(), translate(QStringLiteral("update")));
        QVERIFY(openCard(card));
        QVERIFY(card->editing());
        QCOMPARE(card->headerButton()->text(), translate(QStringLiteral("cancel")));
        QVERIFY(
            QTest::qWaitFor([&] { return card->newEmailField()->lineEdit()->hasFocus(); }, 2000));
        fillEmail(card, QStringLiteral("new@example.com"));

        // Three attempts in a row: two clicks and one direct call. The direct call goes past the
        // button, so the guard against a second request has to hold in sendChangeCode() too and
        // not just in the state of the button.
        QVERIFY(userClick(card->sendButton()));
        QVERIFY(userClick(card->sendButton()));
        card->sendChangeCode();
        QVERIFY(card->busy());
        // The count stands at 60 while the card is still busy, so it starts with the press and
        // does not wait for the answer.
        QCOMPARE(card->countdown(), 60);
        QVERIFY(QTest::qWaitFor([&] { return card->codeSent(); }, 5000));
        QCOMPARE(fixture.requestCount(kCodePath), 1);
        QVERIFY(!card->busy());
        QVERIFY(card->codeField()->isVisible());
        QVERIFY(!card->sendButton()->isVisible());
        QVERIFY(!card->resendButton()->isEnabled());
        QVERIFY(card->resendButton()->text().endsWith(translate(QStringLiteral("second_unit"))));

        // Installed between sending the code and confirming it. The card can show the new address
        // below only by reading the status again after the confirmation.
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(changed));
        QTest::keyClicks(card->codeField(), QStringLiteral("123456"));
        QTest::keyClick(card->codeField(), Qt::Key_Return);
        MessageDialog* dialog = waitForDialog("cardSuccessDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("update_success_title")));
        QVERIFY(!card->editing());
        QVERIFY(!card->codeSent());
        QVERIFY(card->newEmailField()->text().isEmpty());
        QCOMPARE(card->valueLabel()->text(), QStringLiteral("new@example.com"));
        const auto confirms = fixture.account.service->requestsTo(kConfirmPath);
        QCOMPARE(confirms.size(), 1);
        QCOMPARE(jsonString(confirms[0].params(), "code"), QStringLiteral("123456"));
        // Storing the name may finish after the dialog appears, so the store is polled. value_or
        // turns a failed read into "nothing stored", which lets the polling go on instead of
        // breaking off. The expected name is still "alice" because only the e-mail of the record
        // was changed.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return awaitTask(secureRead(keys::savedUsername)).value_or(std::nullopt) ==
                       std::optional<QString>(QStringLiteral("alice"));
            },
            3000));
    }

    // The field errors tell only: from the first keystroke until the text is an address, and
    // until both texts are the same as typed.
    void emailFieldErrors() {
        AccountManagePage* page = openPage();
        QVERIFY(page);
        EmailChangeCard* card = page->emailCard();
        QVERIFY(openCard(card));
        // An untouched field shows no error, although an empty text is no address either.
        QVERIFY(card->newEmailError()->isHidden());
        QTest::keyClicks(card->newEmailField()->lineEdit(), QStringLiteral("n"));
        QCOMPARE(card->newEmailError()->text(), translate(QStringLiteral("email_invalid")));
        QTest::keyClicks(card->newEmailField()->lineEdit(), QStringLiteral("ew@example.com"));
        QVERIFY(card->newEmailError()->isHidden());
        QTest::keyClicks(card->confirmEmailField()->lineEdit(), QStringLiteral(" new@example.com"));
        QCOMPARE(card->confirmEmailError()->text(), translate(QStringLiteral("email_mismatch")));
        // Home and Delete take away just the leading space, which makes both texts equal, and the
        // mismatch error goes with it.
        QTest::keyClick(card->confirmEmailField()->lineEdit(), Qt::Key_Home);
        QTest::keyClick(card->confirmEmailField()->lineEdit(), Qt::Key_Delete);
        QVERIFY(card->confirmEmailError()->isHidden());
        // The password is still empty at this point, so the button's enabled state does not wait
        // for a complete form.
        QVERIFY(card->sendButton()->isEnabled());
    }

    // A refused code: "over limit" reads as "code_over_limit" and the count goes on; any other
    // refusal offers "code_resend" at once.
    void codeRefusal_data() {
        // The first column is the reason the fake service refuses with; the second says whether
        // the wait before another code must go on after that refusal.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("keepsCountdown");
        QTest::newRow("over limit") << "over limit" << true;
        QTest::newRow("exists") << "already exsited" << false;
    }
    void codeRefusal() {
        QFETCH(QString, reason);
        QFETCH(bool, keepsCountdown);
        fixture.account.service->answer(kCodePath, FakeAnswer::json(refusal(reason)));
        AccountManagePage* page = openPage();
        QVERIFY(page);
        EmailChangeCard* card = page->emailCard();
        QVERIFY(openCard(card));
        fillEmail(card, QStringLiteral("new@example.com"));
        QVERIFY(userClick(card->sendButton()));
        MessageDialog* dialog = waitForDialog("formFailureDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("code_send_failed")));
        QCOMPARE(dialog->lines(),
                 QStringList{keepsCountdown ? translate(QStringLiteral("code_over_limit"))
                                            : translateFirst({"email_exist", "account_exist"})});
        // One comparison serves both rows. With "over limit" a count such as 58 gives true; with
        // the other reason a count of 0 gives false. The bound of 50 instead of an exact 60 leaves
        // room for the seconds that pass until the dialog is found.
        QCOMPARE(card->countdown() > 50, keepsCountdown);
        QVERIFY(!card->busy());
        QVERIFY(!card->codeSent());
    }

    // "cancel" while a request runs closes the form at once; the answer that comes later
    // changes nothing on the card, also when the form was opened again.
    void cancelDuringRequest_data() {
        QTest::addColumn<QString>("card");
        QTest::newRow("email") << "email";
        QTest::newRow("phone") << "phone";
        QTest::newRow("password") << "password";
    }
    void cancelDuringRequest() {
        QFETCH(QString, card);
        // Both paths are slowed because the row decides which of them is used: the e-mail and
        // phone cards ask for a code, while the password card sends its reset.
        fixture.account.service->answer(kCodePath, slowly(FakeAnswer::json(okAnswer())));
        fixture.account.service->answer(kResetPath, slowly(FakeAnswer::json(okAnswer())));
        AccountManagePage* page = openPage();
        QVERIFY(page);
        ChangeCard* shown = nullptr;
        QString path;
        // Each branch fills its own card and starts the request by calling the card directly.
        // Afterwards only the base pointer and the path are needed, so the checks below are the
        // same for the three cards.
        if (card == QLatin1String("email")) {
            shown = page->emailCard();
            QVERIFY(openCard(shown));
            fillEmail(page->emailCard(), QStringLiteral("new@example.com"));
            page->emailCard()->sendChangeCode();
            path = kCodePath;
        } else if (card == QLatin1String("phone")) {
            shown = page->phoneCard();
            QVERIFY(openCard(shown));
            QTest::keyClicks(page->phoneCard()->phoneInput()->lineEdit(),
                             QStringLiteral("13800138000"));
            QTest::keyClicks(page->phoneCard()->passwordField()->lineEdit(),
                             QStringLiteral("secret1"));
            page->phoneCard()->sendChangeCode();
            path = kCodePath;
        } else {
            shown = page->passwordCard();
            QVERIFY(openCard(shown));
            QTest::keyClicks(page->passwordCard()->currentPasswordField()->lineEdit(),
                             QStringLiteral("secret1"));
            QTest::keyClicks(page->passwordCard()->newPasswordField()->lineEdit(),
                             QStringLiteral("secret2"));
            page->passwordCard()->confirmPasswordChange();
            path = kResetPath;
        }
        // Holds only because the answer is 300 ms away; it proves that the cancel below falls into
        // a running request.
        QVERIFY(shown->busy());
        QVERIFY(userClick(shown->headerButton()));
        QVERIFY(!shown->editing());
        QVERIFY(!shown->busy());
        // The form is opened again before the old answer is due, so a late answer would meet an
        // open form and any effect on it would show.
        QVERIFY(openCard(shown));
        // Cancelling does not take the request back; the fake still counts it. Once it is recorded
        // its answer is at most 300 ms away, so the 500 ms wait below outlasts it by about 200 ms.
        QVERIFY(QTest::qWaitFor([&] { return fixture.requestCount(path) == 1; }, 3000));
        // The dropped request's answer lands within this; it must change nothing.
        QTest::qWait(500);
        QVERIFY(shown->editing());
        QVERIFY(!shown->busy());
        // The code step belongs to the contact cards. For the password card the cast gives null
        // and this check is skipped.
        if (auto* contact = qobject_cast<ContactChangeCard*>(shown))
            QVERIFY(!contact->codeSent());
        QVERIFY(!fixture.dialogNamed("cardSuccessDialog"));
    }

    // A change the service confirms after "cancel" closed the form shows nothing on the card,
    // but the sign-in still offers the account's new name.
    void confirmedAfterCancel_data() {
        // "name" is what the refreshed record carries and "stored" is what the sign-in must find.
        // An e-mail address is kept as it is, while "+86 138 0013 8000" loses its country code and
        // its spaces and becomes "13800138000".
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("email") << "email"
                               << "new@example.com"
                               << "new@example.com";
        QTest::newRow("phone") << "phone"
                               << "+86 138 0013 8000"
                               << "13800138000";
    }
    void confirmedAfterCancel() {
        QFETCH(QString, card);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        // Seeds the store with a name that neither row expects, so the polling at the end can
        // succeed only through a new write. The write is awaited to make sure it cannot land later
        // and cover that result.
        QVERIFY(*awaitTask(secureWrite(QStringLiteral("alice"), keys::savedUsername)));
        Json changed = statusAnswer();
        changed["user"]["name"] = toStd(name);
        fixture.account.service->answer(kStatusPath, FakeAnswer::json(changed));
        // A gate lets the test choose the moment of the answer, where a fixed delay would race
        // with the cancel. It is shared because the answer and the test both hold it.
        auto gate = std::make_shared<AnswerGate>();
        FakeAnswer held = FakeAnswer::json(okAnswer());
        held.gate = gate;
        fixture.account.service->answer(kConfirmPath, held);
        AccountManagePage* page = openPage();
        QVERIFY(page);
        ContactChangeCard* shown = nullptr;
        if (card == QLatin1String("email")) {
            shown = page->emailCard();
            QVERIFY(openCard(shown));
            fillEmail(page->emailCard(), QStringLiteral("new@example.com"));
        } else {
            shown = page->phoneCard();
            QVERIFY(openCard(shown));
            QTest::keyClicks(page->phoneCard()->phoneInput()->lineEdit(),
                             QStringLiteral("13800138000"));
            QTest::keyClicks(shown->passwordField()->lineEdit(), QStringLiteral("secret1"));
        }
        QVERIFY(userClick(shown->sendButton()));
        QVERIFY(QTest::qWaitFor([&] { return shown->codeSent(); }, 5000));
        QTest::keyClicks(shown->codeField(), QStringLiteral("123456"));
        QVERIFY(userClick(shown->confirmButton()));
        // The request must have reached the service before the form is closed; otherwise the test
        // would show a confirmation that was never sent.
        QVERIFY(QTest::qWaitFor([&] { return fixture.requestCount(kConfirmPath) == 1; }, 3000));
        QVERIFY(userClick(shown->headerButton()));
        QVERIFY(!shown->editing());

        // Opened only now that the form is closed, so the confirmation surely arrives after the
        // cancel.
        gate->open();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return awaitTask(secureRead(keys::savedUsername)).value_or(std::nullopt) ==
                       std::optional<QString>(stored);
            },
            5000));
        // These checks come after the stored name has changed, which shows that the answer was
        // handled. Made any earlier, they would pass without proving anything.
        QVERIFY(!shown->editing());
        QVERIFY(!shown->busy());
        QVERIFY(!fixture.dialogNamed("cardSuccessDialog"));
    }

    // Without "phone_countries" only China is offered, whatever the configured country.
    void phoneCountryOutsideTheList() {
        // Names a country other than the expected one, so the "CN" below cannot come from this
        // setting.
        appGlobals().remoteConfig["default_iso_code"] = "us";
        AccountManagePage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->phoneCard()->phoneValue().isoCode,
                 std::optional<QString>(QStringLiteral("CN")));
        QVERIFY(page->phoneCard()->phoneInput()->lineEdit()->text().isEmpty());
    }

    // The phone card sends the full number without "+"; the country picked stays after
    // "cancel", the number does not.
    void phoneChange() {
        appGlobals().remoteConfig["phone_countries"] = "us|cn";
        // The configuration is written in lower case and the card reports upper case: "cn" here is
        // expected back as "CN".
        appGlobals().remoteConfig["default_iso_code"] = "cn";
        AccountManagePage* page = openPage();
        QVERIFY(page);
        PhoneChangeCard* card = page->phoneCard();
        QCOMPARE(card->valueLabel()->text(), translate(QStringLiteral("not_applicable")));
        QCOMPARE(card->phoneValue().isoCode, std::optional<QString>(QStringLiteral("CN")));
        QVERIFY(openCard(card));
        QTest::keyClicks(card->phoneInput()->lineEdit(), QStringLiteral("13800138000"));
        QTest::keyClicks(card->passwordField()->lineEdit(), QStringLiteral("secret1"));
        // Return in the password field asks for the code, so this path works without the send
        // button.
        QTest::keyClick(card->passwordField()->lineEdit(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return card->codeSent(); }, 5000));
        const auto codes = fixture.account.service->requestsTo(kCodePath);
        QCOMPARE(codes.size(), 1);
        // The country code is put in front of the typed digits without a plus sign: 86 and
        // 13800138000 give "8613800138000".
        QCOMPARE(jsonString(codes[0].params(), "contact"), QStringLiteral("8613800138000"));
        QCOMPARE(jsonString(codes[0].params(), "type"), QStringLiteral("phone"));

        // Chosen while a code is already out, so the cancel that follows has a new country, a
        // number and a running count to deal with at the same time.
        card->phoneInput()->chooseCountry(QStringLiteral("US"));
        QVERIFY(userClick(card->headerButton()));
        QCOMPARE(card->phoneValue().isoCode, std::optional<QString>(QStringLiteral("US")));
        // The number is an empty optional, not an empty string, after the cancel.
        QVERIFY(!card->phoneValue().number);
        QVERIFY(card->phoneInput()->lineEdit()->text().isEmpty());
        QCOMPARE(card->countdown(), 0);
    }

    // The new password goes and is kept exactly as typed; the toggles are each their own.
    void passwordChange() {
        AccountManagePage* page = openPage();
        QVERIFY(page);
        PasswordChangeCard* card = page->passwordCard();
        QCOMPARE(card->valueLabel()->text(), QStringLiteral("***********"));
        QVERIFY(openCard(card));
        QVERIFY(userClick(card->newPasswordField()->toggle()));
        QVERIFY(card->newPasswordField()->passwordVisible());
        QVERIFY(!card->currentPasswordField()->passwordVisible());
        QTest::keyClicks(card->currentPasswordField()->lineEdit(), QStringLiteral("secret1"));
        // Return in the first field moves the focus on and does not submit; in the new password
        // field below it submits.
        QTest::keyClick(card->currentPasswordField()->lineEdit(), Qt::Key_Return);
        QVERIFY(card->newPasswordField()->lineEdit()->hasFocus());
        // The trailing space is deliberate. Trimming anywhere on the way would show up in the
        // request parameter or in the stored password, both of which are compared with "secret2 ".
        QTest::keyClicks(card->newPasswordField()->lineEdit(), QStringLiteral("secret2 "));
        QTest::keyClick(card->newPasswordField()->lineEdit(), Qt::Key_Return);
        MessageDialog* dialog = waitForDialog("cardSuccessDialog");
        QVERIFY(dialog);
        // The dialog can appear before the form has closed, so the closing is waited for
        // separately. Closing also hides the password that the toggle made visible above.
        QVERIFY(QTest::qWaitFor([&] { return !card->editing(); }, 3000));
        QVERIFY(!card->newPasswordField()->passwordVisible());
        const auto resets = fixture.account.service->requestsTo(kResetPath);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(jsonString(resets[0].params(), "new_password"), QStringLiteral("secret2 "));
        QCOMPARE(awaitTask(secureRead(keys::savedPassword)).value_or(std::nullopt),
                 std::optional<QString>(QStringLiteral("secret2 ")));

        // The service's checks reach the card's failure dialog.
        QVERIFY(userClick(dialog->dismissButton()));
        // The second round reuses the same card, with the first dialog dismissed beforehand. Both
        // fields get "secret2", which must be refused as no change.
        QVERIFY(openCard(card));
        QTest::keyClicks(card->currentPasswordField()->lineEdit(), QStringLiteral("secret2"));
        QTest::keyClicks(card->newPasswordField()->lineEdit(), QStringLiteral("secret2"));
        QVERIFY(userClick(card->confirmButton()));
        dialog = waitForDialog("formFailureDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->lines(), QStringList{translate(QStringLiteral("pass_new_same_msg"))});
        // Still the one request of the first round: equal passwords are turned down before
        // anything is sent. The form stays open so that the entry can be corrected.
        QCOMPARE(fixture.requestCount(kResetPath), 1);
        QVERIFY(card->editing());
        QVERIFY(!card->busy());
    }

    // Signed out, the page gives way to the account-required dialog.
    void signedOutAsksForAnAccount() {
        // Undoes the sign-in made by init() and must come before the page opens. The page itself
        // is still created; the dialog follows it.
        userModelOf()->setUser(std::nullopt);
        QVERIFY(openPage());
        QVERIFY(waitForDialog("accountRequiredDialog"));
    }

    // Two brands times three cards give six rows, named like "velmora-email".
    void screenshots_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("card");
        for (const QString& word : {QStringLiteral("velmora"), QStringLiteral("tesk")}) {
            for (const QString& card :
                 {QStringLiteral("email"), QStringLiteral("phone"), QStringLiteral("password")})
                QTest::newRow(qPrintable(word + u'-' + card)) << word << card;
        }
    }
    void screenshots() {
        QFETCH(QString, word);
        QFETCH(QString, card);
        // The brand is set before the page is built, so that the page is created under it.
        useBrand(word);
        AccountManagePage* page = openPage();
        QVERIFY(page);
        if (card == QLatin1String("email")) {
            QVERIFY(openCard(page->emailCard()));
            QTest::keyClicks(page->emailCard()->newEmailField()->lineEdit(),
                             QStringLiteral("new@example"));
        } else if (card == QLatin1String("phone")) {
            QVERIFY(openCard(page->phoneCard()));
            QTest::keyClicks(page->phoneCard()->phoneInput()->lineEdit(),
                             QStringLiteral("13800138000"));
            QTest::keyClicks(page->phoneCard()->passwordField()->lineEdit(),
                             QStringLiteral("secret1"));
            // The phone picture shows the step after sending, so the test waits until the code is
            // out before it renders.
            page->phoneCard()->sendChangeCode();
            QVERIFY(QTest::qWaitFor([&] { return page->phoneCard()->codeSent(); }, 5000));
        } else {
            QVERIFY(openCard(page->passwordCard()));
            QTest::keyClicks(page->passwordCard()->currentPasswordField()->lineEdit(),
                             QStringLiteral("secret1"));
        }
        // Gives queued layout and paint work a moment to run before the picture is taken.
        QTest::qWait(50);
        // The parts are joined in the other order than in the row name: row "velmora-email" is
        // written as "account-manage-email-velmora".
        QVERIFY(tesk::test::renderShots(fixture.root.get(),
                                        QStringLiteral("account-manage-") + card + u'-' + word));
    }
};

// The class is declared with Q_OBJECT inside a .cpp file, so the generated .moc has to be included
// after it, as the next line does.
TESK_TEST(AccountManagePageTest)
#include "tst_account_manage_page.moc"
