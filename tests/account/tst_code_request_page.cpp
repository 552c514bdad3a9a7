/*
 * Exercises the screen that asks for a verification code, for registration and for setting a
 * password, with a fake account service behind it. Remote configuration and route parameters are
 * put in place first, since they decide which contact methods, country and texts the screen starts
 * with. The tests then type and click, wait for the register screen or a failure dialog to come
 * up, and compare the recorded request with what the next screen received. Router, dialog host and
 * configuration are shared state, so a test relies on the set-up and tear-down around it.
 */
#include "account/phone_countries.h"
#include "account/registration.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/phone_number_input.h"
#include "core/localisation.h"
#include "ui/tile_button.h"

#include "form_screen_fixture.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace tesk;
using namespace tesk::test;

namespace {

// The arguments are the number, the dial code and the country, in that order. The number carries
// the dial code itself, as in "+8613800138000" with "+86". Nothing is checked, so a test can also
// build a number that holds the dial code alone.
PhoneNumber phoneOf(const char* number, const char* dial, const char* iso) {
    return {QString::fromLatin1(number), QString::fromLatin1(dial), QString::fromLatin1(iso)};
}

// Finds a button by its dynamic "method" property. Null is a regular result: the tests use it to
// show that a method has no button. A button without the property reads as an empty string and
// does not match a method name.
TileButton* methodButton(CodeRequestPage* page, const QString& method) {
    for (TileButton* button : page->methodButtons()) {
        if (button->property("method").toString() == method)
            return button;
    }
    return nullptr;
}

// keyClicks delivers to the given widget whether it has the focus or not, so the focus is set
// first to match real typing. Text already in the field is not cleared; the keys go in at the
// cursor.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

} // namespace

class CodeRequestPageTest : public QObject {
    Q_OBJECT

    FormScreenFixture fixture;

    // Sets one answer for both code paths, so a test need not know which of them the page will
    // use. Called without an argument it lets each code request succeed. It has to run before the
    // request is made.
    void answerCodeRequests(FakeAnswer answer = FakeAnswer::json(okAnswer())) {
        fixture.account.service->answer(kSignUpCodePath, answer);
        fixture.account.service->answer(kResetCodePath, answer);
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        // The verification images are kept outside the fixture, so they are emptied here to stop
        // one test from seeing those of another.
        verificationImages().clear();
    }
    // Also runs after a test that stopped at a failed check, which is why the brand changed by
    // screenshots() is reset here.
    void cleanup() {
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    // A password set offers the e-mail method alone, whatever the switches say; its label and
    // placeholder say that a phone number is welcome too.
    void passwordSetOffersEmailOnly() {
        // Both other methods are switched on to show that the "pass_set" type, and not the
        // configuration, narrows the choice to e-mail.
        appGlobals().remoteConfig["phone_register_status"] = "on";
        appGlobals().remoteConfig["username_register_status"] = "on";
        CodeRequestPage* page = fixture.openCodeRequest(
            {{QStringLiteral("type"), QStringLiteral("pass_set")},
             {QStringLiteral("name"), QStringLiteral("someone@example.com")}});
        QVERIFY(page);
        QCOMPARE(page->methods(), QStringList{"email"});
        // With a single method there is nothing to switch to, so no buttons are shown at all.
        QVERIFY(page->methodButtons().isEmpty());
        QCOMPARE(page->method(), QStringLiteral("email"));
        QCOMPARE(page->fieldLabel()->text(), translate(QStringLiteral("email_or_phone")));
        QCOMPARE(page->emailField()->lineEdit()->placeholderText(),
                 translate(QStringLiteral("placeholder_email_or_phone")));
        QCOMPARE(page->emailField()->text(), QStringLiteral("someone@example.com"));
        QVERIFY(!page->phoneInput()->isVisible());
    }

    // Registration lists the enabled methods once the configuration is in; the starting
    // method follows "default_register_method".
    void registrationOffersTheEnabledMethods() {
        appGlobals().remoteConfig["phone_register_status"] = "on";
        appGlobals().remoteConfig["username_register_status"] = "on";
        appGlobals().remoteConfig["default_register_method"] = "phone";
        CodeRequestPage* page = fixture.openCodeRequest();
        QVERIFY(page);
        // The order is part of the check: e-mail, phone, user name, even though the page starts
        // with the phone method.
        QCOMPARE(page->methods(), (QStringList{"email", "phone", "username"}));
        QCOMPARE(page->method(), QStringLiteral("phone"));
        QCOMPARE(page->fieldLabel()->text(), translate(QStringLiteral("phone_number")));
        QVERIFY(page->phoneInput()->isVisible());
        QVERIFY(methodButton(page, QStringLiteral("email")));
        QVERIFY(methodButton(page, QStringLiteral("username")));
        // The current method gets no button of its own, so the lookup gives null for "phone" and
        // finds the other two.
        QVERIFY(!methodButton(page, QStringLiteral("phone")));
        QVERIFY(userClick(methodButton(page, QStringLiteral("email"))));
        QCOMPARE(page->method(), QStringLiteral("email"));
        QVERIFY(!page->isPhone());
        QVERIFY(page->emailField()->isVisible());
    }

    // A route number of a country the service does not take starts empty in the first allowed
    // country; the selector offers the allowed countries only, in their order.
    void disallowedRouteCountryIsReplaced() {
        appGlobals().remoteConfig["phone_register_status"] = "on";
        appGlobals().remoteConfig["phone_countries"] = "us|ca";
        // The phone value travels as a typed variant while the flag is text. Here the flag is
        // "true"; another test below passes "1", and both must select the phone method.
        CodeRequestPage* page = fixture.openCodeRequest(
            {{QStringLiteral("phone"), QVariant::fromValue(phoneOf("+8613800138000", "+86", "CN"))},
             {QStringLiteral("isPhone"), QStringLiteral("true")}});
        QVERIFY(page);
        QCOMPARE(page->method(), QStringLiteral("phone"));
        // CN is not in "us|ca", so the first entry takes its place and is reported in upper case.
        // The number is dropped with its country, because its digits belong to +86.
        QCOMPARE(page->phoneNumber().isoCode, std::optional<QString>(QStringLiteral("US")));
        QVERIFY(!page->phoneNumber().number);
        QCOMPARE(page->phoneInput()->lineEdit()->text(), QString());
        QCOMPARE(page->phoneInput()->countryButton()->text(), QStringLiteral("+1"));

        QVERIFY(userClick(page->phoneInput()->countryButton()));
        // The cast gives null if some other dialog is on top, and the check below then stops the
        // test.
        auto* picker = qobject_cast<CountryPickerDialog*>(dialogHost()->top().dialog());
        QVERIFY(picker);
        // The dialog has to be fully in before a row is clicked, because the click position is
        // worked out from the list's geometry.
        QTRY_VERIFY(dialogEntered(picker));
        QCOMPARE(picker->listedCodes(), (QStringList{"US", "CA"}));
        QCOMPARE(picker->searchField()->placeholderText(),
                 translate(QStringLiteral("country_dial_code_search")));
        // List items are no widgets, so the click goes to the viewport, in whose coordinates
        // visualItemRect() answers. Item 1 is the second row, "CA".
        QVERIFY(userClick(
            picker->countryList()->viewport(),
            picker->countryList()->visualItemRect(picker->countryList()->item(1)).center()));
        // The country code is compared because the button text cannot tell the two apart: US and
        // CA both show "+1".
        QVERIFY(QTest::qWaitFor(
            [&] { return page->phoneNumber().isoCode == std::optional<QString>("CA"); }, 2000));
        QCOMPARE(dialogHost()->openCount(), 0);
        QCOMPARE(page->phoneInput()->countryButton()->text(), QStringLiteral("+1"));
        // Picking another country counts as an edit even though no digit was typed.
        QVERIFY(page->changedSinceSent());
    }

    // A sent code opens the register screen; back on this screen the button moves on without a
    // new request until the contact is edited.
    void sentCodeIsNotRequestedAgainUntilAnEdit() {
        answerCodeRequests();
        CodeRequestPage* page = fixture.openCodeRequest();
        QVERIFY(page);
        // Becomes null if the page is destroyed while the register screen covers it, so the
        // comparison after the pop fails plainly instead of matching a stale pointer.
        QPointer<CodeRequestPage> shown(page);
        typeInto(page->emailField()->lineEdit(), QStringLiteral("new.user@example.com"));
        QVERIFY(userClick(page->submitButton()));
        QVERIFY(QTest::qWaitFor([&] { return fixture.topAs<RegisterPage>() != nullptr; }, 5000));
        QCOMPARE(fixture.requestCount(kSignUpCodePath), 1);
        // first() needs a non-empty list, which the count just checked guarantees.
        const Json sent = fixture.account.service->requestsTo(kSignUpCodePath).first().params();
        QCOMPARE(jsonString(sent, "name"), QStringLiteral("new.user@example.com"));
        QCOMPARE(jsonString(sent, "type"), QStringLiteral("email"));
        RegisterPage* next = fixture.topAs<RegisterPage>();
        QCOMPARE(next->emailField()->text(), QStringLiteral("new.user@example.com"));
        // The page under the register screen keeps its state: it remembers the sent code, and its
        // button now offers the next step instead of another code.
        QVERIFY(page->codeSent());
        QCOMPARE(page->submitButton()->label(), translate(QStringLiteral("next_step")));

        fixture.router->pop();
        QCOMPARE(fixture.top(), shown.data());
        QVERIFY(userClick(page->submitButton()));
        // Checked without waiting, unlike the first time: no request runs, so the click itself has
        // to bring up the register screen.
        QVERIFY(fixture.topAs<RegisterPage>());
        QCOMPARE(fixture.requestCount(kSignUpCodePath), 1);

        fixture.router->pop();
        // A single further character makes the contact differ from the one the code was sent to,
        // so the next press has to send a second request.
        typeInto(page->emailField()->lineEdit(), QStringLiteral("x"));
        QVERIFY(page->changedSinceSent());
        QVERIFY(userClick(page->submitButton()));
        QVERIFY(QTest::qWaitFor([&] { return fixture.topAs<RegisterPage>() != nullptr; }, 5000));
        QCOMPARE(fixture.requestCount(kSignUpCodePath), 2);
    }

    // A phone number is sent without its "+" and handed on as a phone value.
    void phoneNumberIsSentAndHandedOn() {
        appGlobals().remoteConfig["phone_register_status"] = "on";
        appGlobals().remoteConfig["phone_countries"] = "CN|US";
        answerCodeRequests();
        // The number is just the dial code, so the phone field starts without digits of its own
        // and what is typed next is the whole national number.
        CodeRequestPage* page = fixture.openCodeRequest(
            {{QStringLiteral("isPhone"), QStringLiteral("1")},
             {QStringLiteral("phone"), QVariant::fromValue(phoneOf("+86", "+86", "CN"))}});
        QVERIFY(page);
        QCOMPARE(page->method(), QStringLiteral("phone"));
        typeInto(page->phoneInput()->lineEdit(), QStringLiteral("13800138000"));
        // The field groups the digits for reading, while the value keeps them bare with the dial
        // code: "138 0013 8000" on screen is "+8613800138000" inside.
        QCOMPARE(page->phoneInput()->lineEdit()->text(), QStringLiteral("138 0013 8000"));
        QCOMPARE(page->phoneNumber().number, std::optional<QString>("+8613800138000"));
        QTest::keyClick(page->phoneInput()->lineEdit(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return fixture.topAs<RegisterPage>() != nullptr; }, 5000));
        const Json sent = fixture.account.service->requestsTo(kSignUpCodePath).first().params();
        QCOMPARE(jsonString(sent, "name"), QStringLiteral("8613800138000"));
        QCOMPARE(jsonString(sent, "type"), QStringLiteral("phone"));
        RegisterPage* next = fixture.topAs<RegisterPage>();
        QVERIFY(next->phoneMode());
        // Three forms of one number meet on the next screen: the value with its plus sign, the
        // grouped text in the field, and the account text without the plus, which equals the name
        // sent in the request.
        QCOMPARE(next->phoneValue().number, std::optional<QString>("+8613800138000"));
        QCOMPARE(next->phoneInput()->lineEdit()->text(), QStringLiteral("138 0013 8000"));
        QCOMPARE(next->registerAccountText(), std::optional<QString>("8613800138000"));
    }

    // "over limit" goes on to the register screen without a dialog; any other refusal shows
    // the failure dialog and stays.
    void refusalsOfTheCodeRequest_data() {
        // "movesOn" picks the branch of checks below: the register screen for "over limit", the
        // failure dialog for the other reason.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("over limit") << "over limit" << true;
        QTest::newRow("other reason") << "mailbox on fire" << false;
    }
    void refusalsOfTheCodeRequest() {
        QFETCH(QString, reason);
        QFETCH(bool, movesOn);
        answerCodeRequests(FakeAnswer::json(refusal(reason)));
        CodeRequestPage* page = fixture.openCodeRequest();
        QVERIFY(page);
        typeInto(page->emailField()->lineEdit(), QStringLiteral("new.user@example.com"));
        QTest::keyClick(page->emailField()->lineEdit(), Qt::Key_Return);
        if (movesOn) {
            QVERIFY(
                QTest::qWaitFor([&] { return fixture.topAs<RegisterPage>() != nullptr; }, 5000));
            QCOMPARE(dialogHost()->openCount(), 0);
            // Moving on does not count as having sent a code, because the service refused this
            // request.
            QVERIFY(!page->codeSent());
        } else {
            MessageDialog* dialog = nullptr;
            QVERIFY(QTest::qWaitFor(
                [&] { return (dialog = fixture.dialogNamed("formFailureDialog")) != nullptr; },
                5000));
            QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("code_send_failed")));
            // A reason the page has no text of its own for is shown word for word.
            QCOMPARE(dialog->lines(), QStringList{reason});
            // After a refusal the same page is on top with the address still filled in, so the
            // user can try again.
            QCOMPARE(fixture.top(), page);
            QCOMPARE(page->emailField()->text(), QStringLiteral("new.user@example.com"));
        }
        QVERIFY(!page->busy());
        QVERIFY(!page->submitButton()->showsSpinner() || !page->busy());
    }

    // The user-name method fetches suggestions once, with its button busy; the first is chosen;
    // the custom name turns capitals into lower case and is what gets sent.
    void usernameMethodOffersSuggestions() {
        appGlobals().remoteConfig["username_register_status"] = "on";
        FakeAnswer suggestions = FakeAnswer::json(
            okAnswer({{"username_suggestions", Json::array({"blue_fox", "red_owl"})}}));
        // The delay leaves time to see the page busy before the suggestions are in.
        suggestions.delayMs = 200;
        fixture.account.service->answer(kSuggestionPath, suggestions);
        answerCodeRequests();
        CodeRequestPage* page = fixture.openCodeRequest();
        QVERIFY(page);
        TileButton* button = methodButton(page, QStringLiteral("username"));
        QVERIFY(button);
        QVERIFY(userClick(button));
        // The method does not change with the click. The page stays busy until the suggestions
        // arrive and only then switches to the user-name method.
        QVERIFY(page->busy());
        QVERIFY(QTest::qWaitFor([&] { return page->method() == QLatin1String("username"); }, 5000));
        QVERIFY(!page->busy());
        QCOMPARE(fixture.requestCount(kSuggestionPath), 1);
        QCOMPARE(page->usernameSuggestions(), (QStringList{"blue_fox", "red_owl"}));
        const QList<QRadioButton*> choices = page->usernameChoices();
        // Two suggestions plus the option to make up a name give three choices, with the custom
        // one last at index 2.
        QCOMPARE(choices.size(), 3);
        QVERIFY(choices.at(0)->isChecked());
        QCOMPARE(choices.at(2)->text(), translate(QStringLiteral("create_username_option")));
        QCOMPARE(page->fieldLabel()->text(), translate(QStringLiteral("username_title")));
        QCOMPARE(page->submitButton()->label(), translate(QStringLiteral("next_step")));
        QVERIFY(!page->customUsernameField()->isVisible());

        QVERIFY(userClick(choices.at(2)));
        // Choosing the last option yields the marker "custom", not a name; the name itself comes
        // from the field that now appears.
        QCOMPARE(page->selectedUsername(), std::optional<QString>(QStringLiteral("custom")));
        QVERIFY(page->customUsernameField()->isVisible());
        // Emptied first so that the typed text is the whole name, whatever the field held before.
        page->customUsernameField()->clear();
        typeInto(page->customUsernameField(), QStringLiteral("NewName1"));
        // The capitals are lowered in the field itself: "NewName1" reads "newname1" at once, and
        // that same text is found in the request and on the register screen.
        QCOMPARE(page->customUsernameField()->text(), QStringLiteral("newname1"));
        QTest::keyClick(page->customUsernameField(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return fixture.topAs<RegisterPage>() != nullptr; }, 5000));
        const Json sent = fixture.account.service->requestsTo(kSignUpCodePath).first().params();
        QCOMPARE(jsonString(sent, "name"), QStringLiteral("newname1"));
        QCOMPARE(jsonString(sent, "type"), QStringLiteral("username"));
        QCOMPARE(fixture.topAs<RegisterPage>()->usernameField()->text(),
                 QStringLiteral("newname1"));
    }

    // Presses during a request send nothing more.
    void doubleSubmitSendsOneRequest() {
        // A refusal is used because it keeps the page in place and ends in a dialog, which gives
        // the test a clear sign that the request is over. The 300 ms delay makes the later presses
        // fall into the running request.
        FakeAnswer slow = FakeAnswer::json(refusal(QStringLiteral("mailbox on fire")));
        slow.delayMs = 300;
        answerCodeRequests(slow);
        CodeRequestPage* page = fixture.openCodeRequest();
        QVERIFY(page);
        typeInto(page->emailField()->lineEdit(), QStringLiteral("new.user@example.com"));
        QVERIFY(userClick(page->submitButton()));
        QVERIFY(userClick(page->submitButton()));
        QTest::keyClick(page->emailField()->lineEdit(), Qt::Key_Return);
        // Counting waits for the dialog; before that, a second request could still be on its way.
        QVERIFY(QTest::qWaitFor([&] { return fixture.dialogNamed("formFailureDialog"); }, 5000));
        QCOMPARE(fixture.requestCount(kSignUpCodePath), 1);
    }

    // The sign-in row goes back to a sign-in screen that opened this one, else opens one.
    void signInRowFollowsPrev() {
        CodeRequestPage* page = fixture.openCodeRequest();
        QVERIFY(page);
        // The link is found by its object name, so renaming it in the row breaks this test.
        auto* link = page->signInRow()->findChild<QLabel*>(QStringLiteral("formLink"));
        QVERIFY(link);
        QVERIFY(userClick(link));
        QCOMPARE(routeNameOf(fixture.top()), QStringLiteral("login"));

        // Starts the second case from the root, then puts a sign-in screen under the page. The
        // "prev" parameter tells the page who opened it.
        fixture.router->go(QStringLiteral("/"));
        fixture.open(QStringLiteral("login"), {});
        CodeRequestPage* fromLogin =
            fixture.openCodeRequest({{QStringLiteral("prev"), QStringLiteral("login")}});
        QVERIFY(fromLogin);
        const int depth = fixture.router->depth();
        QVERIFY(userClick(fromLogin->signInRow()->findChild<QLabel*>(QStringLiteral("formLink"))));
        // The route name alone cannot tell going back from opening a new sign-in screen, since
        // both end on "login". The depth can: it drops by one only when the page was popped.
        QCOMPARE(fixture.router->depth(), depth - 1);
        QCOMPARE(routeNameOf(fixture.top()), QStringLiteral("login"));
    }

    // Two brands times two methods give four rows, named like "tesk-phone".
    void screenshots_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("method");
        for (const char* word : {"velmora", "tesk"}) {
            for (const char* method : {"email", "phone"})
                QTest::addRow("%s-%s", word, method) << word << method;
        }
    }
    void screenshots() {
        QFETCH(QString, word);
        QFETCH(QString, method);
        useBrand(word);
        appGlobals().remoteConfig["phone_register_status"] = "on";
        appGlobals().remoteConfig["username_register_status"] = "on";
        // Twelve countries, so that the picker's picture has a list of some length to show.
        appGlobals().remoteConfig["phone_countries"] = "CN|HK|TW|JP|US|KR|GB|AU|CA|SG|DE|FR";
        // The starting method is chosen through the configuration, which spares a click on a
        // method button.
        appGlobals().remoteConfig["default_register_method"] = toStd(method);
        CodeRequestPage* page = fixture.openCodeRequest();
        QVERIFY(page);
        if (method == QLatin1String("phone"))
            typeInto(page->phoneInput()->lineEdit(), QStringLiteral("13800138000"));
        else
            typeInto(page->emailField()->lineEdit(), QStringLiteral("new.user@"));
        // Leaves time for pending layout and painting before the first picture. The e-mail text
        // stops at the "@" on purpose, to catch the field in the middle of typing.
        QTest::qWait(100);
        QVERIFY(tesk::test::renderShots(fixture.root.get(),
                                        QStringLiteral("code-request-") + method + u'-' + word));
        // The phone rows give a second picture, of the open country picker. It waits until the
        // dialog has fully entered, so that the picture does not catch it on its way in.
        if (method == QLatin1String("phone")) {
            QVERIFY(userClick(page->phoneInput()->countryButton()));
            QVERIFY(qobject_cast<CountryPickerDialog*>(dialogHost()->top().dialog()));
            QTRY_VERIFY(topDialogEntered());
            QVERIFY(tesk::test::renderShots(fixture.root.get(),
                                            QStringLiteral("country-picker-") + word));
        }
    }
};

// The next line includes the generated .moc, which a Q_OBJECT class defined in a .cpp file needs
// after its definition.
TESK_TEST(CodeRequestPageTest)
#include "tst_code_request_page.moc"
