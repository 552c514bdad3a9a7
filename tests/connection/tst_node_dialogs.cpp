/*
 * Builds the dialogs of node selection and checks their texts, colours and ways of closing. The
 * progress and no-server dialogs are put up by NodeDialogs and read back from the top of the
 * root's dialog host, while the tier gate dialog is built directly and never looked up there.
 * Expected texts mostly go through translate with the same keys, so the cases hold in whatever
 * language is current. Where a picture is taken or a button pressed, the case first waits until
 * the dialog has entered.
 */
#include "connection/screens/node_dialogs.h"

#include "core/localisation.h"
#include "ui/button_style.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/icons.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace tesk;
using tesk::test::userClick;

// The nodes model's dialogs as the user sees them, over a bare root view.
class NodeDialogsTest : public QObject {
    Q_OBJECT

    static QStringList texts(QWidget* dialog) {
        // The search goes through all levels below the dialog, so a label is found however deeply
        // the layout nests it.
        QStringList shown;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            shown << label->text();
        return shown;
    }

    static void render(QWidget* root, const QString& name) {
        // QVERIFY returns from this helper only: a failed picture marks the case as failed, but
        // the caller runs on.
        QVERIFY(tesk::test::renderShots(root, name));
    }

private slots:
    // The progress dialog tells what runs and offers to cancel; only its button closes it.
    void progressDialogCancels() {
        tesk::test::UiRoot ui;
        NodeDialogs dialogs;
        int cancels = 0;
        auto progress = dialogs.showProgress([&cancels] { ++cancels; });
        QCOMPARE(ui.host->openCount(), 1);
        auto* dialog = qobject_cast<MessageDialog*>(ui.host->top().dialog());
        QVERIFY(dialog);
        QVERIFY(texts(dialog).contains(translate(QStringLiteral("region_select"))));
        QCOMPARE(dialog->dismissButton()->text(), translate(QStringLiteral("cancel_node_test")));
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        render(ui.root.get(), QStringLiteral("auto-select-progress"));

        // A press near the corner, away from the dialog. The count must stay at 1, as a press
        // beside the dialog is no cancel.
        QVERIFY(userClick(ui.root.get(), QPoint(5, 5)));
        QCOMPARE(ui.host->openCount(), 1);
        QVERIFY(userClick(dialog->dismissButton()));
        // The callback arrives through the event loop and not within the press, so it has to be
        // waited for.
        QVERIFY(QTest::qWaitFor([&] { return cancels == 1; }, 2000));
        QCOMPARE(ui.host->openCount(), 0);
    }

    // Closed by the run, it does not count as a cancel.
    void progressDialogClosedByTheRun() {
        tesk::test::UiRoot ui;
        NodeDialogs dialogs;
        int cancels = 0;
        auto progress = dialogs.showProgress([&cancels] { ++cancels; });
        // Closes through the handle that showProgress returned, the way a finished run does, with
        // no button pressed.
        progress->close();
        QVERIFY(QTest::qWaitFor([&] { return ui.host->openCount() == 0; }, 2000));
        // A cancel would be told from the event loop after the close.
        QTest::qWait(50);
        QCOMPARE(cancels, 0);
    }

    void tierGateDialogs_data() {
        QTest::addColumn<int>("gate");
        QTest::addColumn<QString>("prefix");
        // The gate travels as an int to fit the column's type and is cast back in the test. The
        // prefix gives the keys of the title and the button, such as
        // "vip_location_not_allowed_title".
        QTest::newRow("vip") << int(TierGate::Vip) << "vip_location_not_allowed";
        QTest::newRow("svip") << int(TierGate::Svip) << "svip_location_not_allowed";
    }

    void tierGateDialogs() {
        QFETCH(int, gate);
        QFETCH(QString, prefix);
        tesk::test::UiRoot ui;
        // The dialog is built without being shown, so the case owns it and must delete it.
        std::unique_ptr<MessageDialog> dialog(
            buildTierGateDialog(TierGate(gate), QStringLiteral("free")));
        QCOMPARE(dialog->titleLabel()->text(), translate(prefix + QStringLiteral("_title")));
        // value(0) gives an empty string when there are no lines, so a missing message fails the
        // check below instead of reading out of range.
        const QString message = dialog->lines().value(0);
        QVERIFY2(message.contains(translate(QStringLiteral("free_user"))), qPrintable(message));
        // A "{{" left in the text would be a placeholder that was never filled in.
        QVERIFY(!message.contains(QStringLiteral("{{")));
        QCOMPARE(dialog->dismissButton()->text(), translate(prefix + QStringLiteral("_button")));
        // The share offer beside the store.
        auto* share = dialog->findChild<StyledButton*>(QStringLiteral("shareAndEarnButton"));
        QVERIFY(share);
        QCOMPARE(share->text(), translate(QStringLiteral("share_and_earn")));
        QVERIFY(dialog->closeIconShown());
        // The warning amber, in the title and the picture.
        const QColor amber = QColor::fromRgba(0xFFFBC02D);
        // The field is optional, so a title colour that was never set fails here too.
        QCOMPARE(dialog->fields().titleColor, std::optional<QColor>(amber));
        // The cast gives null for a picture of another kind, hence the check before its colour is
        // read.
        auto* picture = qobject_cast<MaterialIconView*>(dialog->fields().picture);
        QVERIFY(picture);
        QCOMPARE(picture->colour(), amber);
    }

    void regionNoServerDialog() {
        tesk::test::UiRoot ui;
        NodeDialogs dialogs;
        auto* screen = new QWidget(ui.root.get());
        dialogs.showRegionNoServer(screen);
        QCOMPARE(ui.host->openCount(), 1);
        auto* dialog = qobject_cast<MessageDialog*>(ui.host->top().dialog());
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("region_no_server")));
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        render(ui.root.get(), QStringLiteral("region-no-server"));
    }
};

TESK_TEST(NodeDialogsTest)
#include "tst_node_dialogs.moc"
