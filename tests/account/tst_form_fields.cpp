/*
 * Checks the input fields of the account forms: completion of email endings, formatting of phone
 * numbers while typing, and the password field's visibility toggle. The matching and formatting
 * rules are tested as plain functions over tables of input and expected output. The email and
 * password widgets are also built under a temporary UI root and driven with real key presses and
 * clicks. The list of allowed email endings comes from the global remote configuration, so it must
 * be set before the email field is used and is cleared after every test.
 */
#include "account/phone_countries.h"
#include "account/screens/email_completion_field.h"
#include "account/screens/password_field.h"
#include "account/screens/phone_number_input.h"
#include "core/app_globals.h"
#include "ui/icon_button.h"
#include "ui/icons.h"

#include "support/press.h"
#include "support/process_state.h"
#include "support/test_main.h"

#include "ui/ui_fixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace tesk;
using tesk::test::userClick;

namespace {

// The "bare at" case expects the options back in exactly this order.
const QStringList kDomains = {"@gmail.com", "@outlook.com", "@qq.com", "@163.com", "@icloud.com"};

} // namespace

class FormFieldsTest : public QObject {
    Q_OBJECT

private slots:
    // The remote configuration is shared by the whole process, so the email whitelist set by one
    // test would otherwise reach the next.
    void cleanup() { appGlobals().remoteConfig = Json::object(); }

    // Matching starts at the "@" and ignores case, so "A@QQ" finds "@qq.com". Without an "@", or
    // with an ending already complete, nothing is offered.
    void emailOptions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("no at") << "someone" << QStringList();
        QTest::newRow("bare at offers all") << "someone@" << kDomains;
        QTest::newRow("prefix") << "someone@g" << QStringList{"@gmail.com"};
        QTest::newRow("upper case matches") << "A@QQ" << QStringList{"@qq.com"};
        QTest::newRow("complete ending is not offered") << "a@qq.com" << QStringList();
    }
    void emailOptions() {
        QFETCH(QString, text);
        QFETCH(QStringList, options);
        QCOMPARE(emailCompletionOptions(text, kDomains), options);
    }

    // Enter with the list open completes and keeps the focus; the next Enter submits.
    void emailEnterCompletesThenSubmits() {
        // The whitelist is written as a pattern of alternatives. It narrows the offered endings to
        // these two, and the sizes and row numbers below rely on that.
        appGlobals().remoteConfig["email_whitelist"] = "@(gmail.com|outlook.com)";
        tesk::test::UiRoot ui;
        QStringList submitted;
        EmailFieldFields fields;
        // Collects submitted texts in order, so the test can tell an Enter that only completes
        // from one that submits.
        fields.onSubmit = [&](const QString& text) { submitted << text; };
        auto* field = buildEmailCompletionField(std::move(fields), ui.root.get());
        field->setGeometry(20, 20, 360, 48);
        field->show();
        field->lineEdit()->setFocus();
        // "@OU" fits "@outlook.com" alone. Completing it replaces what follows the local part,
        // while "Me" keeps its capital.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("Me@OU"));
        QCOMPARE(field->shownOptions(), QStringList{"@outlook.com"});
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("Me@outlook.com"));
        QVERIFY(submitted.isEmpty());
        QVERIFY(field->shownOptions().isEmpty());
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        QCOMPARE(submitted, QStringList{"Me@outlook.com"});

        // A click on an option keeps the local part as typed.
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), QStringLiteral("you@"));
        QCOMPARE(field->shownOptions().size(), 2);
        QTest::keyClick(field->lineEdit(), Qt::Key_Down);
        QCOMPARE(field->highlighted(), 1);
        QListWidget* list = field->optionList();
        QVERIFY(userClick(list->viewport(), list->visualItemRect(list->item(0)).center()));
        QCOMPARE(field->text(), QStringLiteral("you@gmail.com"));
    }

    // The edit rules of the phone field: formatting as typed, the cursor after the same typed
    // characters, and a number typed with its country code kept as typed.
    void phoneEdits_data() {
        // An empty text and a cursor of -1 stand for "leave the field as it is"; report says
        // whether the change is to be passed on.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("newCursor");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("report");
        // Formatting puts one space before the cursor, so it moves from 8 to 9 and stays behind
        // the last digit.
        QTest::newRow("formatted as typed")
            << "13800138" << 8 << "1380 0138" << 9 << "+8613800138" << true;
        // The text needs no rewriting here, but the new number is still reported.
        QTest::newRow("already formatted") << "1380 0138" << 9 << "" << -1 << "+8613800138" << true;
        // The cursor stands behind "138" and the first space goes in after it, so it stays at 3.
        QTest::newRow("cursor in the middle")
            << "1380013800" << 3 << "138 0013 800" << 3 << "+861380013800" << true;
        QTest::newRow("letters dropped, cursor held back")
            << "13a8" << 4 << "138" << 2 << "+86138" << true;
        // The country code leaves the visible text and remains in the number: "+86 138 0013 8000"
        // is shown as "138 0013 8000".
        QTest::newRow("pasted with the country code")
            << "+86 138 0013 8000" << 17 << "138 0013 8000" << 0 << "+8613800138000" << true;
    }
    void phoneEdits() {
        QFETCH(QString, typed);
        QFETCH(int, cursor);
        QFETCH(QString, text);
        QFETCH(int, newCursor);
        QFETCH(QString, number);
        QFETCH(bool, report);
        const PhoneCountry* china = phoneCountryOf(QStringLiteral("CN"));
        QVERIFY(china);
        // Two steps: the typed text is first parsed with China as the chosen country, then the
        // edit is worked out from the text, the cursor and that parse.
        const PhoneEdit edit = applyPhoneEdit(typed, cursor, phoneValueOfTyped(typed, *china));
        QCOMPARE(edit.text.value_or(QString()), text);
        QCOMPARE(edit.cursor.value_or(-1), newCursor);
        QCOMPARE(edit.value.number, std::optional<QString>(number));
        QCOMPARE(edit.value.isoCode, std::optional<QString>(QStringLiteral("CN")));
        QCOMPARE(edit.report, report);
    }

    // A typed text that is the full number without its "+" is kept as typed and not reported.
    void fullNumberWithoutPlusIsKept() {
        // The parse result is built by hand, so the rule is tested apart from the parser.
        TypedPhone parsed;
        parsed.value = {QStringLiteral("+8613800138000"), QStringLiteral("+86"),
                        QStringLiteral("CN")};
        parsed.nationalText = QStringLiteral("138 0013 8000");
        const PhoneEdit edit = applyPhoneEdit(QStringLiteral("8613800138000"), 13, parsed);
        QVERIFY(!edit.report);
        QVERIFY(!edit.text);
        // Since the text is kept as typed, the dial code goes in front of all of it: "+86" and
        // "8613800138000" give "+868613800138000".
        QCOMPARE(edit.value.number, std::optional<QString>(QStringLiteral("+868613800138000")));
    }

    // The toggle flips what the field shows, and can be held disabled.
    void passwordToggle() {
        tesk::test::UiRoot ui;
        auto* field = new PasswordField(QStringLiteral("placeholder_pass"), ui.root.get());
        field->setGeometry(20, 20, 360, 48);
        field->show();
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field->toggle()->codePoint(), icons::kVisibilityOff);
        QVERIFY(userClick(field->toggle()));
        QVERIFY(field->passwordVisible());
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(field->toggle()->codePoint(), icons::kVisibility);
        // The click is still delivered to the held toggle, so the unchanged state shows that the
        // field ignores it.
        field->setToggleEnabled(false);
        QVERIFY(userClick(field->toggle()));
        QVERIFY(field->passwordVisible());
    }
};

// The class is declared in this .cpp file, so its moc output has to be included here as well.
TESK_TEST(FormFieldsTest)
#include "tst_form_fields.moc"
