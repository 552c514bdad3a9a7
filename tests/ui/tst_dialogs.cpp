/*
 * Drives the message, confirm, policy and result dialogs with synthetic clicks and key presses and
 * checks which answer each way out leaves behind. Before a test runs, init() empties the remote
 * configuration and builds a fresh UiRoot, whose host carries the dialogs given to openDialog(). A
 * typical test opens a dialog, acts on it through the helpers below, looks at isOpen() on the
 * handle and then reads the result with awaitTask(answerOf(...)). Confirming answers true, while
 * leaving without a decision answers an empty optional. Tests of field rules or built texts
 * construct the dialog alone, with no host involved.
 */
#include "core/app_globals.h"
#include "core/html_tags.h"
#include "core/localisation.h"
#include "ui/arrow_scroll_view.h"
#include "ui/button_style.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/html_content_view.h"
#include "ui/painters.h"
#include "ui/retranslation.h"

#include "support/await_task.h"
#include "support/press.h"
#include "support/shown_text.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tesk;
using tesk::test::answerOf;
using tesk::test::awaitTask;
using tesk::test::userClick;

namespace {

// The dialog's direct parent is the dimmed backdrop, so outside clicks and fallback key presses
// are aimed at it. The result is null once the handle has no dialog, so the helpers below are
// meant for a dialog that is still there.
QWidget* backdropOf(const DialogHandle& handle) {
    return handle.dialog() ? handle.dialog()->parentWidget() : nullptr;
}

// A click on the dimmed area beside the dialog.
[[nodiscard]] bool clickOutside(const DialogHandle& handle) {
    // The point is in the backdrop's coordinates. Even the tallest card, the one in
    // longMessagesScroll(), starts at (40, 24), so (5, 5) falls beside it.
    return userClick(backdropOf(handle), QPoint(5, 5));
}

// Sends Esc to where a real key press would arrive: the focused widget if it is this dialog's
// backdrop or lies inside it, otherwise the backdrop itself. The handle must still have its
// dialog, because the dialog's parent is read directly.
void pressEscape(const DialogHandle& handle) {
    QWidget* target = QApplication::focusWidget();
    // The focus may be nowhere, or in a widget outside this backdrop. Without the fallback the key
    // would have no target, or would test something other than the dialog that was asked for.
    if (!target || !(handle.dialog()->parentWidget()->isAncestorOf(target) ||
                     target == handle.dialog()->parentWidget()))
        target = backdropOf(handle);
    QTest::keyClick(target, Qt::Key_Escape);
}

// Only the close icon has to be asked for; the dismiss button is there with default fields too.
MessageDialogFields withClose() {
    MessageDialogFields fields;
    fields.showClose = true;
    return fields;
}

MessageDialogFields titled(const QString& title) {
    MessageDialogFields fields;
    fields.title = title;
    return fields;
}

MessageDialogFields messageAndLines(const QString& message, const QStringList& lines) {
    MessageDialogFields fields;
    fields.message = message;
    fields.lines = lines;
    return fields;
}

// Leaves both labels unset, so the buttons fall back to the translated "confirm" and "cancel"
// texts unless the caller fills them in.
ConfirmDialogFields withCancel(const QString& title) {
    ConfirmDialogFields fields;
    fields.title = title;
    fields.showCancel = true;
    return fields;
}

// Gives each part of a message dialog something to show, so a test can see where it lands or that
// it is left out. The picture and footer are created without a parent; a test whose dialog leaves
// them out has to delete them itself, as contentHidesEverythingElse() does.
MessageDialogFields everyField(std::function<void(bool)> onCheck) {
    MessageDialogFields fields;
    fields.title = QStringLiteral("Title");
    fields.message = QStringLiteral("Message");
    fields.lines = {QStringLiteral("Second")};
    fields.picture = new QLabel(QStringLiteral("picture"));
    fields.footer = new QLabel(QStringLiteral("footer"));
    // A value of false still counts as given. The check row depends on whether the field is set,
    // not on what it holds.
    fields.checkValue = false;
    fields.checkLabel = QStringLiteral("not_show_again");
    fields.onCheckChanged = std::move(onCheck);
    fields.showClose = false;
    return fields;
}

} // namespace

// A slot ending in _data fills the table that the slot of the same name reads with QFETCH, once
// per row. QtTest runs init() and cleanup() around each row, so rows do not share a UiRoot.
class DialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tesk::test::UiRoot> ui;

private slots:
    // The configuration is global. Emptying it here keeps a pattern set by remoteHtmlPattern() out
    // of the next test, even when a failed check returned before that test could reset it.
    void init() {
        appGlobals().remoteConfig = Json::object();
        ui = std::make_unique<tesk::test::UiRoot>();
    }
    // Runs after a failed test as well, so the root goes away whichever way the test ended.
    void cleanup() { ui.reset(); }

    // The user has no way out of a progress dialog; it ends when the code that opened it closes
    // the handle. The second dialog is opened without options to show that the refusal of Esc
    // comes from the dialog itself and not from what the opener passed.
    void progressDialogIgnoresEscapeAndTheBackdrop() {
        DialogHandle busy = showProgressDialog();
        QVERIFY(busy.isOpen());
        auto* dialog = qobject_cast<MessageDialog*>(busy.dialog());
        QVERIFY(dialog);
        QVERIFY(dialog->transparentCard());
        QVERIFY(!dialog->dismissButton());
        QVERIFY(dialog->findChild<CircularProgressIndicator*>());
        pressEscape(busy);
        QVERIFY(clickOutside(busy));
        // A dialog that took the click would close from the event loop: give it some turns.
        QTest::qWait(20);
        QVERIFY(busy.isOpen());
        // Even opened with the defaults, the back action cannot close it.
        DialogHandle second = openDialog(buildProgressDialog());
        pressEscape(second);
        QVERIFY(second.isOpen());
        second.close();
        busy.close();
        QVERIFY(!busy.isOpen());
        // Closing takes effect at once: right after the last close the count is zero and the host
        // has hidden itself, with no wait in between.
        QCOMPARE(ui->host->openCount(), 0);
        QVERIFY(ui->host->isHidden());
    }

    void answersOfTheWaysOut() {
        // The dismiss button answers true.
        DialogHandle handle = openDialog(new MessageDialog(withClose()));
        auto* dialog = qobject_cast<MessageDialog*>(handle.dialog());
        QVERIFY(dialog->dismissButton());
        QCOMPARE(dialog->dismissButton()->text(), translate(QStringLiteral("popup_dismiss")));
        QVERIFY(userClick(dialog->dismissButton()));
        // Two levels are checked here and in the tests below: first that awaitTask() delivered an
        // answer at all, then what the dialog was closed with. A dialog that closed without
        // answering would fail the first.
        auto answer = awaitTask(answerOf(handle.result()));
        QVERIFY(answer && isConfirmed(*answer));

        // The close icon, Esc and a click outside answer nothing.
        for (int way = 0; way < 3; ++way) {
            handle = openDialog(new MessageDialog(withClose()));
            dialog = qobject_cast<MessageDialog*>(handle.dialog());
            QVERIFY(dialog->closeIconShown());
            if (way == 0)
                QVERIFY(userClick(dialog->closeIcon()));
            else if (way == 1)
                pressEscape(handle);
            else
                QVERIFY(clickOutside(handle));
            // The loop has no data row to name a failure, so the number goes into the message: 0
            // is the close icon, 1 is Esc, 2 is a click outside.
            QVERIFY2(!handle.isOpen(), qPrintable(QString::number(way)));
            answer = awaitTask(answerOf(handle.result()));
            QVERIFY(answer && !answer->has_value());
        }
    }

    // barrierDismissible governs the click on the backdrop alone, so Esc still closes this dialog.
    // A dialog that must also withstand Esc has to refuse it itself, as the progress and privacy
    // policy dialogs do.
    void openerDecidesAboutTheBackdropAndEscape() {
        DialogOptions options;
        options.barrierDismissible = false;
        DialogHandle handle = openDialog(new MessageDialog(MessageDialogFields()), options);
        QVERIFY(clickOutside(handle));
        QVERIFY(handle.isOpen());
        pressEscape(handle);
        QVERIFY(!handle.isOpen());
    }

    void closingByHandleTouchesNoOtherDialog() {
        DialogHandle first = openDialog(new MessageDialog(titled(QStringLiteral("first"))));
        DialogHandle second = openDialog(new MessageDialog(titled(QStringLiteral("second"))));
        QCOMPARE(ui->host->openCount(), 2);
        // The first dialog lies below the second, so this close is not one of the top dialog. The
        // handle has to find its own dialog, and the host's top must stay the second.
        first.close(QVariant(QStringLiteral("share")));
        QVERIFY(!first.isOpen());
        QVERIFY(second.isOpen());
        QCOMPARE(ui->host->top().dialog(), second.dialog());
        auto answer = awaitTask(answerOf(first.result()));
        QCOMPARE(answer->value().toString(), QStringLiteral("share"));
        // A second close keeps the first answer.
        first.close(QVariant(true));
        answer = awaitTask(answerOf(first.result()));
        QCOMPARE(answer->value().toString(), QStringLiteral("share"));
        // Esc reaches the top dialog only.
        DialogHandle third = openDialog(new MessageDialog(MessageDialogFields()));
        pressEscape(third);
        QVERIFY(!third.isOpen());
        QVERIFY(second.isOpen());
        second.close();
    }

    // A content list replaces the dialog's own parts: title, lines, dismiss button and check row
    // are not built, although everyField() set the fields for them.
    void contentHidesEverythingElse() {
        auto* own = new QLabel(QStringLiteral("own view"));
        MessageDialogFields fields = everyField([](bool) {});
        fields.content = QList<QWidget*>{own};
        // Both pointers are copied out before the fields are moved into the dialog. The dialog
        // does not adopt these two widgets, so the test needs the pointers to delete them at the
        // end, while its own view goes with the dialog that became its ancestor.
        QWidget* picture = fields.picture;
        QWidget* footer = fields.footer;
        MessageDialog dialog(std::move(fields));
        QVERIFY(!dialog.titleLabel());
        QVERIFY(dialog.lineViews().isEmpty());
        QVERIFY(!dialog.dismissButton());
        QVERIFY(!dialog.checkBox());
        QVERIFY(own->parentWidget());
        QVERIFY(dialog.isAncestorOf(own));
        // The views it leaves out are not shown either.
        QVERIFY(!dialog.isAncestorOf(picture));
        QVERIFY(!dialog.isAncestorOf(footer));
        delete picture;
        delete footer;
    }

    void everyFieldInItsPlace() {
        bool reported = false;
        MessageDialog dialog(everyField([&reported](bool on) { reported = on; }));
        QVERIFY(dialog.titleLabel());
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Title"));
        // The message is the first line and the entries of lines follow it, so "Message" and
        // {"Second"} make two views with one divider between them.
        QCOMPARE(dialog.lines(), (QStringList{"Message", "Second"}));
        QCOMPARE(dialog.lineViews().size(), 2);
        QCOMPARE(dialog.dividerCount(), 1);
        QVERIFY(dialog.dismissButton());
        QVERIFY(dialog.checkRow());
        QVERIFY(!dialog.closeIcon());
        QVERIFY(!dialog.transparentCard());
    }

    // Dividers stand between lines, so n views have n - 1 dividers and no views have none: "one"
    // with two more lines gives 3 and 2. An empty message takes no view, so "a" and "b" alone give
    // 2 and 1, with no divider above the first.
    void messageLines_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("views");
        QTest::addColumn<int>("dividers");
        QTest::newRow("empty message, no lines") << "" << QStringList{} << 0 << 0;
        QTest::newRow("message only") << "one" << QStringList{} << 1 << 0;
        QTest::newRow("three lines") << "one" << QStringList{"two", "three"} << 3 << 2;
        QTest::newRow("lines without message") << "" << QStringList{"a", "b"} << 2 << 1;
    }
    void messageLines() {
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        QFETCH(int, views);
        QFETCH(int, dividers);
        MessageDialog dialog(messageAndLines(message, lines));
        QCOMPARE(dialog.lineViews().size(), views);
        QCOMPARE(dialog.dividerCount(), dividers);
        // Counts the divider widgets in the tree as well, so dividerCount() has to agree with what
        // was really built.
        QCOMPARE(dialog.findChildren<QWidget*>(QStringLiteral("lineDivider")).size(), dividers);
    }

    // With no pattern in the configuration, a closing tag is what makes a line HTML. "<b>bold</b>
    // text" has one; "<br> line" has none and stays a plain label, as does text that merely
    // contains "<" and ">".
    void htmlLinesGoThroughTheHtmlView_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("html");
        QTest::newRow("closing tag") << "<b>bold</b> text" << true;
        QTest::newRow("closing tag with quoted >") << "<a href='x'>y</a title=\">\">" << true;
        QTest::newRow("less-than between words") << "a < b and c > d" << false;
        QTest::newRow("opening tag only") << "<br> line" << false;
        QTest::newRow("plain") << "plain text" << false;
    }
    void htmlLinesGoThroughTheHtmlView() {
        QFETCH(QString, line);
        QFETCH(bool, html);
        MessageDialog dialog(messageAndLines(line, {}));
        QCOMPARE(dialog.lineViews().size(), 1);
        QCOMPARE(qobject_cast<HtmlContentView*>(dialog.lineViews().first()) != nullptr, html);
        // The two checks exclude each other, so they also require that HtmlContentView is not
        // itself a QLabel.
        QCOMPARE(qobject_cast<QLabel*>(dialog.lineViews().first()) != nullptr, !html);
    }

    // A pattern from the configuration replaces the closing tag rule: "<b>" matches "<b>x"
    // although nothing is closed there. A pattern that does not compile, or an empty one, matches
    // nothing. There is no falling back, since the built-in rule would find the "</b>" in both of
    // those rows. The empty one needs a case of its own, because an empty regular expression
    // matches any text.
    void remoteHtmlPattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("own pattern") << "<b>"
                                     << "<b>x" << true;
        QTest::newRow("invalid pattern") << "(<b"
                                         << "(<b>x</b>" << false;
        QTest::newRow("empty pattern") << ""
                                       << "<b>x</b>" << false;
        QTest::newRow("empty text") << "</"
                                    << "" << false;
    }
    void remoteHtmlPattern() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        appGlobals().remoteConfig = Json{{"html_check_regex", toStd(pattern)}};
        QCOMPARE(containsHtmlTags(text), matches);
        appGlobals().remoteConfig = Json::object();
    }

    // The columns say which fields are set, not what they hold: true under "value" sets
    // checkValue, and sets it to false. Leaving out one of the three drops the whole row, so a box
    // never appears without a text or without someone to report to.
    void checkRowNeedsAllThreeFields_data() {
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("label");
        QTest::addColumn<bool>("callback");
        QTest::newRow("all") << true << true << true;
        QTest::newRow("no value") << false << true << true;
        QTest::newRow("no label") << true << false << true;
        QTest::newRow("no callback") << true << true << false;
    }
    void checkRowNeedsAllThreeFields() {
        QFETCH(bool, value);
        QFETCH(bool, label);
        QFETCH(bool, callback);
        MessageDialogFields fields;
        if (value)
            fields.checkValue = false;
        if (label)
            fields.checkLabel = QStringLiteral("not_show_again");
        if (callback)
            fields.onCheckChanged = [](bool) {};
        MessageDialog dialog(std::move(fields));
        QCOMPARE(dialog.checkRow() != nullptr, value && label && callback);
    }

    // The box starts checked, so three flips must report false, true, false, each report carrying
    // the new state. Comparing the whole list also catches a click that counts twice, for example
    // one on the box that reaches the row around it too.
    void checkRowFlipsFromTheRowAndTheBox() {
        QList<bool> reported;
        MessageDialogFields fields;
        fields.checkValue = true;
        fields.checkLabel = QStringLiteral("not_show_again");
        fields.onCheckChanged = [&reported](bool on) { reported << on; };
        DialogHandle handle = openDialog(new MessageDialog(std::move(fields)));
        auto* dialog = qobject_cast<MessageDialog*>(handle.dialog());
        // Waits for the entrance to end, so that the positions clicked below are the final ones.
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        QVERIFY(dialog->checkBox()->isChecked());
        // A tap on the row beside the box.
        QVERIFY(userClick(dialog->checkRow(), QPoint(2, dialog->checkRow()->height() / 2)));
        QCOMPARE(reported, QList<bool>{false});
        QVERIFY(userClick(dialog->checkBox()));
        QCOMPARE(reported, (QList<bool>{false, true}));
        QVERIFY(dialog->checked());
        // Return on the focused box flips it too, and leaves the dialog open.
        dialog->checkBox()->setFocus(Qt::TabFocusReason);
        // QCheckBox on its own toggles on Space and not on Return, so this needs handling beyond
        // the stock widget. The key must also not count as a press of the dismiss button, which
        // would close the dialog.
        QTest::keyClick(dialog->checkBox(), Qt::Key_Return);
        QCOMPARE(reported, (QList<bool>{false, true, false}));
        QVERIFY(handle.isOpen());
        handle.close();
    }

    void confirmDialogAnswers() {
        bool allowed = false;
        ConfirmDialogFields fields;
        fields.title = QStringLiteral("Sure?");
        // The predicate is asked at each press of the confirm button, not once when the dialog is
        // built: the first click finds allowed false and leaves the dialog open, the second finds
        // it true and closes it.
        fields.confirmPredicate = [&allowed] { return allowed; };
        fields.showCancel = true;
        DialogHandle handle = openDialog(new ConfirmDialog(std::move(fields)));
        auto* dialog = qobject_cast<ConfirmDialog*>(handle.dialog());
        QCOMPARE(dialog->confirmButton()->text(), translate(QStringLiteral("confirm")));
        QCOMPARE(dialog->cancelButton()->text(), translate(QStringLiteral("cancel")));
        QVERIFY(userClick(dialog->confirmButton()));
        QVERIFY(handle.isOpen());
        allowed = true;
        QVERIFY(userClick(dialog->confirmButton()));
        auto answer = awaitTask(answerOf(handle.result()));
        QVERIFY(answer && isConfirmed(*answer));

        handle = openDialog(new ConfirmDialog(withCancel(QStringLiteral("x"))));
        dialog = qobject_cast<ConfirmDialog*>(handle.dialog());
        QVERIFY(userClick(dialog->cancelButton()));
        answer = awaitTask(answerOf(handle.result()));
        QVERIFY(answer && !answer->has_value());
    }

    // The buttons share a row while they fit and wrap onto rows of their own when they do not;
    // a label longer than the card wraps inside its button.
    void buttonsWrap_data() {
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("short") << "Confirm"
                               << "Cancel" << true;
        QTest::newRow("long") << "Redeem the points for the yearly plan"
                              << "Keep the points for later" << false;
        // The long word at the end cannot be broken at a space, so this row also tests that a
        // label's widest word stays within the card.
        QTest::newRow("longer than the card")
            << "Redeem the points for the yearly plan with antidisestablishmentarianism"
            << "Cancel" << false;
    }
    void buttonsWrap() {
        QFETCH(QString, confirm);
        QFETCH(QString, cancel);
        QFETCH(bool, oneRow);
        ConfirmDialogFields fields = withCancel(QStringLiteral("Redeem?"));
        fields.confirmLabel = confirm;
        fields.cancelLabel = cancel;
        DialogHandle handle = openDialog(new ConfirmDialog(std::move(fields)));
        auto* dialog = qobject_cast<ConfirmDialog*>(handle.dialog());
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        const QRect card = dialog->rect();
        for (StyledButton* button : {dialog->confirmButton(), dialog->cancelButton()}) {
            // A button's own position is relative to its direct parent, so it is mapped into the
            // dialog before it is compared with the card's rectangle.
            const QRect box(button->mapTo(dialog, QPoint(0, 0)), button->size());
            QVERIFY2(card.contains(box), qPrintable(button->text()));
            // A label that wraps inside its button needs the height for that width. A lower button
            // would lie within the card and still cut its text.
            QVERIFY(button->height() >= button->heightForWidth(button->width()));
        }
        const int confirmTop = dialog->confirmButton()->mapTo(dialog, QPoint(0, 0)).y();
        const int cancelTop = dialog->cancelButton()->mapTo(dialog, QPoint(0, 0)).y();
        // Equal tops mean that the buttons share a row; once they wrap, the tops differ.
        QCOMPARE(confirmTop == cancelTop, oneRow);
        QVERIFY(userClick(dialog->cancelButton()));
        const auto answer = awaitTask(answerOf(handle.result()));
        QVERIFY(answer && !answer->has_value());
    }

    // An "&" in a label shows as it stands, also once the language changed.
    void ampersandsInButtonLabelsStayAfterALanguageChange() {
        ConfirmDialogFields fields;
        fields.showCancel = true;
        // The texts come from a function instead of fixed fields, so they can be filled in again
        // for another language.
        setTranslatedTexts(fields, [](ConfirmDialogFields& texts) {
            texts.title = QStringLiteral("Questions");
            texts.confirmLabel = QStringLiteral("Q&A");
            texts.cancelLabel = QStringLiteral("Terms & conditions");
        });
        DialogHandle handle = openDialog(new ConfirmDialog(std::move(fields)));
        auto* dialog = qobject_cast<ConfirmDialog*>(handle.dialog());
        // Qt buttons read "&" as a mnemonic mark, so an unescaped "Q&A" would show as "QA", and
        // one escaped twice would show an extra "&". Round 0 checks the labels as built, round 1
        // after one language change. sendEvent() delivers directly, so no wait is needed.
        for (int change = 0; change < 2; ++change) {
            QCOMPARE(tesk::test::shownText(dialog->confirmButton()), QStringLiteral("Q&A"));
            QCOMPARE(tesk::test::shownText(dialog->cancelButton()),
                     QStringLiteral("Terms & conditions"));
            QEvent languageChange(QEvent::LanguageChange);
            QApplication::sendEvent(dialog, &languageChange);
        }
        handle.close();
    }

    // Here both ways round the question are shut: the option stops the click on the backdrop and
    // the dialog itself refuses Esc. Agreeing is the way out that the user has.
    void privacyPolicyHasOneButtonAndNoWayBack() {
        DialogOptions options;
        options.barrierDismissible = false;
        DialogHandle handle =
            openDialog(buildPrivacyPolicyDialog(QStringLiteral("<p>Terms</p> apply")), options);
        auto* dialog = qobject_cast<ConfirmDialog*>(handle.dialog());
        QVERIFY(dialog);
        QVERIFY(!dialog->cancelButton());
        // Counts the buttons in the whole tree, so a cancel button that was built but hidden would
        // fail here too.
        QCOMPARE(dialog->findChildren<StyledButton*>().size(), 1);
        QVERIFY(dialog->findChild<HtmlContentView*>(QStringLiteral("privacyPolicyText")));
        pressEscape(handle);
        QVERIFY(handle.isOpen());
        QVERIFY(userClick(dialog->confirmButton()));
        QVERIFY(!handle.isOpen());

        // Text without a closing tag goes into a plain label under the same object name. This
        // dialog is never opened, so the test owns it through the unique_ptr.
        std::unique_ptr<ConfirmDialog> text(buildPrivacyPolicyDialog(QStringLiteral("a < b")));
        QVERIFY(
            qobject_cast<QLabel*>(text->findChild<QWidget*>(QStringLiteral("privacyPolicyText"))));
    }

    // Wrapped text that fits at the dialog's width gets no scroll bar: a bar would narrow the
    // text, which then grows and keeps the bar, and the last button is cut off.
    void wrappedTextThatFitsShowsWhole() {
        const QString policy = translate(QStringLiteral("privacy_policy_contents"));
        // Makes sure that the translated text takes the HTML view. Were it plain, the rest of the
        // test would measure a QLabel and say nothing about the view meant here.
        QVERIFY(containsHtmlTags(policy));
        DialogHandle handle = openDialog(buildPrivacyPolicyDialog());
        auto* dialog = qobject_cast<ConfirmDialog*>(handle.dialog());
        QVERIFY(dialog);
        // The wrapped text takes its height over the layout passes of the entrance; a bar that
        // came then would stay.
        QTest::qWait(300);
        const auto* bar = dialog->scrollView()->findChild<QScrollArea*>()->verticalScrollBar();
        QVERIFY(!bar->isVisible());
        const QRect button(dialog->confirmButton()->mapTo(dialog, QPoint(0, 0)),
                           dialog->confirmButton()->size());
        QVERIFY2(dialog->rect().contains(button), "the agree button is cut off");
    }

    void resultDialogKeys_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("success");
        QTest::newRow("host_get failed") << "host_get" << false;
        QTest::newRow("host_get success") << "host_get" << true;
        QTest::newRow("brain_reset failed") << "brain_reset" << false;
    }
    // The text keys are put together from the prefix and the outcome: "host_get" with false looks
    // up "host_get_failed_title" and "host_get_failed_msg".
    void resultDialogKeys() {
        QFETCH(QString, prefix);
        QFETCH(bool, success);
        std::unique_ptr<MessageDialog> dialog(buildResultDialog(prefix, success));
        const QString kind = success ? QStringLiteral("_success") : QStringLiteral("_failed");
        QCOMPARE(dialog->titleLabel()->text(), translate(prefix + kind + QStringLiteral("_title")));
        // The message is optional. With the empty fallback a result that has no message text gives
        // an empty string, and the dialog must then have no line at all instead of a blank one.
        const QString message = translate(prefix + kind + QStringLiteral("_msg"), QString());
        QCOMPARE(dialog->lines(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (success) {
            QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("successIcon")));
        } else {
            QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("failurePicture")));
            QCOMPARE(dialog->fields().titleColor, std::optional<QColor>(failureRed()));
        }
    }

    void repairDialogs() {
        // Neither repair dialog is handed to a host, so the test takes ownership of what the
        // builders return.
        std::unique_ptr<MessageDialog> repair(buildRepairNetworkDialog());
        QVERIFY(repair->closeIconShown());
        QCOMPARE(repair->titleLabel()->text(),
                 translateFirst(
                     {QStringLiteral("repair_network_title"), QStringLiteral("repair_network")}));
        QCOMPARE(repair->dismissButton()->text(), translate(QStringLiteral("repair_network")));
        std::unique_ptr<MessageDialog> success(buildRepairSuccessDialog());
        QVERIFY(success->findChild<QWidget*>(QStringLiteral("successIcon")));
    }

    void errorIconIsSixtyWide() {
        std::unique_ptr<QWidget> icon(buildErrorIcon());
        QCOMPARE(icon->size(), QSize(60, 60));
        const QImage image = icon->grab().toImage();
        // The red ring at the left edge and the red cross in the middle.
        for (const QPoint point : {QPoint(1, 30), QPoint(30, 30)}) {
            // The grabbed image is in device pixels, so the points are scaled first: at a ratio of
            // 2 the centre (30, 30) is read at pixel (60, 60).
            const QColor colour = image.pixelColor(point * image.devicePixelRatio());
            // Bounds instead of an exact colour leave room for smoothed edges, while a white or
            // grey pixel still fails.
            QVERIFY2(colour.red() > 180 && colour.green() < 140, qPrintable(colour.name()));
        }
    }

    // Forty wrapped lines are more than the window can hold, so the card grows to its limit and
    // the rest scrolls. The expected 340 by 672 card with margins of 40 and 24 corresponds to a
    // window of 420 by 720.
    void longMessagesScroll() {
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("A long line of text that wraps inside the dialog, number %1")
                         .arg(i);
        DialogHandle handle = openDialog(new MessageDialog(messageAndLines(QString(), lines)));
        auto* dialog = qobject_cast<MessageDialog*>(handle.dialog());
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        // The card stays 24 from the window's top and bottom and 40 from its sides.
        QCOMPARE(dialog->geometry(), QRect(40, 24, 340, 672));
        ArrowScrollView* scroll = dialog->scrollView();
        // Before the first scroll the bottom arrow is hidden although there is more below, as the
        // range of the bar shows. Halfway down both arrows are there, and at the end the bottom
        // one is gone again.
        QVERIFY(!scroll->bottomArrowShown());
        QScrollBar* bar = scroll->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        QVERIFY(scroll->topArrowShown());
        QVERIFY(scroll->bottomArrowShown());
        bar->setValue(bar->maximum());
        QVERIFY(!scroll->bottomArrowShown());
        handle.close();
    }

    // The keyboard alone: Tab moves into the dialog, Return and Enter press the focused button
    // (check box included), Escape closes a dialog that may be dismissed.
    void keysPressTheFocusedButton_data() {
        QTest::addColumn<int>("dialogKind");
        // 0: nothing in the dialog has the focus; else the button to focus: 1 the main, 2 the
        // other.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        // "true" means closed with a confirmation, "none" means closed with an empty answer, and
        // "open" means that the key must leave the dialog open.
        QTest::addColumn<QString>("answer");
        // The test compares these numbers directly, with 0, 1 and anything else as the policy, so
        // a new kind has to be added in both places.
        enum { Message = 0, Confirm = 1, Policy = 2 };
        QTest::newRow("message, Return") << int(Message) << 1 << int(Qt::Key_Return) << "true";
        QTest::newRow("message, Enter") << int(Message) << 1 << int(Qt::Key_Enter) << "true";
        QTest::newRow("confirm, Return on confirm")
            << int(Confirm) << 1 << int(Qt::Key_Return) << "true";
        QTest::newRow("confirm, Enter on cancel")
            << int(Confirm) << 2 << int(Qt::Key_Enter) << "none";
        QTest::newRow("privacy policy, Return")
            << int(Policy) << 1 << int(Qt::Key_Return) << "true";
        QTest::newRow("message, Escape") << int(Message) << 1 << int(Qt::Key_Escape) << "none";
        QTest::newRow("privacy policy, Escape")
            << int(Policy) << 1 << int(Qt::Key_Escape) << "open";
        QTest::newRow("message, Return on nothing")
            << int(Message) << 0 << int(Qt::Key_Return) << "open";
    }
    void keysPressTheFocusedButton() {
        QFETCH(int, dialogKind);
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(QString, answer);
        QWidget* dialog = nullptr;
        // The button that is expected to have the focus when the key comes. The tabs column
        // selects it and is not a number of key presses: 1 takes the main button, 2 the cancel
        // button, and 0 skips the walk altogether.
        StyledButton* pressed = nullptr;
        if (dialogKind == 0) {
            auto* message = new MessageDialog(titled(QStringLiteral("Saved")));
            pressed = message->dismissButton();
            dialog = message;
        } else if (dialogKind == 1) {
            auto* confirm = new ConfirmDialog(withCancel(QStringLiteral("Sure?")));
            pressed = tabs == 1 ? confirm->confirmButton() : confirm->cancelButton();
            dialog = confirm;
        } else {
            auto* policy = buildPrivacyPolicyDialog(QStringLiteral("Terms apply"));
            pressed = policy->confirmButton();
            dialog = policy;
        }
        DialogOptions options;
        // Without the entrance animation the keys can be sent right after opening.
        options.animate = false;
        DialogHandle handle = openDialog(dialog, options);
        QWidget* backdrop = backdropOf(handle);
        // No button has the focus at first, so a stray Return cannot answer a dialog that has just
        // appeared. The focus may also be nowhere at all, which happens when the window system has
        // not activated the test's window.
        QVERIFY(backdrop->hasFocus() || QApplication::focusWidget() == nullptr);
        // Asks the backdrop for its focus child instead of asking the application, because that
        // child is known even while the window is inactive. When there is none, the key goes to
        // the backdrop itself.
        auto focused = [&] {
            QWidget* widget = backdrop->focusWidget();
            return widget ? widget : backdrop;
        };
        // Tab walks the dialog's chain (its scroll area is a stop too) up to the button.
        for (int i = 0; tabs > 0 && i < 6 && focused() != pressed; ++i)
            QTest::keyClick(focused(), Qt::Key_Tab);
        // The walk gives up after six Tabs. This check then fails at the focus, instead of letting
        // the key go to the wrong widget and give a misleading answer.
        if (tabs > 0)
            QCOMPARE(focused(), static_cast<QWidget*>(pressed));
        QTest::keyClick(focused(), Qt::Key(key));
        // A dialog that is still open has no answer to wait for, so these rows end here and close
        // it by the handle.
        if (answer == QLatin1String("open")) {
            QVERIFY(handle.isOpen());
            handle.close();
            return;
        }
        QVERIFY(!handle.isOpen());
        auto result = awaitTask(answerOf(handle.result()));
        QVERIFY(result);
        if (answer == QLatin1String("true"))
            QVERIFY(isConfirmed(*result));
        else
            QVERIFY(!result->has_value());
    }

    // The screen under a blurring dialog is smeared and dimmed: a hard black-and-white edge of
    // the page comes out as a ramp of greys, darker than the white side was.
    void blurredBackdropSmearsAndDims() {
        auto* page = new QWidget(ui->root.get());
        page->setGeometry(ui->root->rect());
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, Qt::white);
        page->setPalette(palette);
        auto* black = new QWidget(page);
        // Black covers x from 0 to 209, so the hard edge lies at x = 210, and the samples below
        // are taken around it.
        black->setGeometry(0, 0, 210, 720);
        black->setAutoFillBackground(true);
        palette.setColor(QPalette::Window, Qt::black);
        black->setPalette(palette);
        page->show();
        // The page is created after the host and would lie above it. Lowered, it is the screen
        // that the dialog blurs.
        page->lower();
        DialogOptions options;
        options.blurBackdrop = true;
        options.animate = false;
        // Keeps the card at the top, so that the row sampled at y = 600 shows the backdrop and not
        // the card.
        options.alignment = Qt::AlignTop;
        DialogHandle handle = openDialog(new MessageDialog(MessageDialogFields()), options);
        const QImage shot = ui->root->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        // Reads one point of that row, scaled to device pixels: at a ratio of 2, x = 205 is read
        // at pixel (410, 1200).
        auto grey = [&](int x) { return qGray(shot.pixel(int(x * ratio), int(600 * ratio))); };
        // Far from the edge: white, dimmed by the barrier.
        QVERIFY(grey(400) < 200);
        // Across the edge the step has become a ramp.
        QVERIFY(grey(205) > grey(195));
        QVERIFY(grey(215) > grey(205));
        // Both points lie on the black side of the edge at 210, so without a blur they would have
        // the same grey. The margin of 5 asks for a visible slope and not just a rounding step.
        QVERIFY(grey(205) > grey(190) + 5);
        handle.close();
        delete page;
    }

    // With no host to show it, the dialog counts as closed from the start and its answer is
    // already there, so a caller that waits for the answer goes on instead of hanging.
    void withoutAHostTheDialogAnswersNothing() {
        setDialogHost(nullptr);
        DialogHandle handle = openDialog(new MessageDialog(MessageDialogFields()));
        QVERIFY(!handle.isOpen());
        auto answer = awaitTask(answerOf(handle.result()));
        QVERIFY(answer && !answer->has_value());
        // The host is set globally. Putting the root's own host back lets cleanup() find the state
        // that init() left.
        setDialogHost(ui->host);
    }
};

TESK_TEST(DialogsTest)

#include "tst_dialogs.moc"
