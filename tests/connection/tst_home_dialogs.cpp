/*
 * Opens the connection-failed and no-location dialogs over a test root view and checks their
 * texts, how they close and which navigation follows. Each test opens a dialog through the free
 * function that shows it, reads it back from the dialog host, then clicks its button or closes it
 * from the host. A recording navigator is installed around each data row, so a move the dialog
 * asks for lands in a list the test can inspect. Results are waited for rather than read at once,
 * because closing and the returned task may finish later.
 */
#include "connection/screens/home_dialogs.h"

#include "core/async.h"
#include "core/localisation.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/navigation.h"

#include "support/press.h"
#include "support/recording_navigator.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace tesk;
using tesk::test::userClick;

// The home screen's connection dialogs as the user sees them, over a bare root view.
class HomeDialogsTest : public QObject {
    Q_OBJECT

    tesk::test::RecordingNavigator nav;

    // Gives null when the top dialog is of another type. Callers compare openCount() with 1 first,
    // so that there is a top entry to ask for.
    static MessageDialog* topDialog(const tesk::test::UiRoot& ui) {
        return qobject_cast<MessageDialog*>(ui.host->top().dialog());
    }

private slots:
    // Qt Test runs this before every data row, so the counts of moves in a test start from zero
    // and do not add up across rows.
    void init() {
        nav.moves.clear();
        setNavigator(&nav);
    }
    void cleanup() { setNavigator(nullptr); }

    void connectionFailedDialogOnlyOverAMountedScreen_data() {
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("messageKey");
        // The local proxy's port of the run ("" the shipped one) and the address the message
        // names ("" none).
        QTest::addColumn<QByteArray>("proxyPort");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shot");
        QTest::newRow("any failure") << false << QStringLiteral("connection_failed_msg")
                                     << QByteArray() << QString() << "connection-failed";
        QTest::newRow("the local proxy's port taken")
            << true << QStringLiteral("connection_failed_port_msg") << QByteArray()
            << QStringLiteral("127.0.0.1:9876") << "connection-failed-port";
        QTest::newRow("the port the proxy was moved to, taken")
            << true << QStringLiteral("connection_failed_port_msg") << QByteArray("19876")
            << QStringLiteral("127.0.0.1:19876") << "connection-failed-moved-port";
    }
    void connectionFailedDialogOnlyOverAMountedScreen() {
        QFETCH(bool, portTaken);
        QFETCH(QString, messageKey);
        QFETCH(QByteArray, proxyPort);
        QFETCH(QString, address);
        QFETCH(QString, shot);
        // The check macros return from the function on failure, so the guard, not a last
        // statement, puts the variable back. An unset and an empty variable both read as empty
        // here, and both end up unset.
        const QByteArray processPort = qgetenv("TESK_CORE_PROXY_PORT");
        const auto restorePort = qScopeGuard([processPort] {
            if (processPort.isEmpty())
                qunsetenv("TESK_CORE_PROXY_PORT");
            else
                qputenv("TESK_CORE_PROXY_PORT", processPort);
        });
        // Set before any dialog is built. Rows without a port clear the variable, so that a value
        // inherited from the shell cannot change the expected 9876.
        if (proxyPort.isEmpty())
            qunsetenv("TESK_CORE_PROXY_PORT");
        else
            qputenv("TESK_CORE_PROXY_PORT", proxyPort);
        tesk::test::UiRoot ui;
        // Neither a null screen nor a widget outside the root view may open a dialog. One count
        // after both calls covers the two cases.
        showConnectionFailedDialog(nullptr, portTaken);
        QWidget detached;
        showConnectionFailedDialog(&detached, portTaken);
        QCOMPARE(ui.host->openCount(), 0);

        // The root owns the screen, so it goes away with the fixture and needs no delete.
        auto* screen = new QWidget(ui.root.get());
        showConnectionFailedDialog(screen, portTaken);
        QCOMPARE(ui.host->openCount(), 1);
        MessageDialog* dialog = topDialog(ui);
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(),
                 translate(QStringLiteral("connection_failed_title")));
        QCOMPARE(dialog->lines().value(0),
                 translate(messageKey, std::nullopt, {{QStringLiteral("address"), address}}));
        // Were a text missing and the key handed back in its place, both sides of the comparison
        // above would be the same key and it would pass. This line catches that.
        QVERIFY(dialog->lines().value(0) != messageKey);
        // The expected text is built by the same translate call, so a translation without a place
        // for the address would still compare equal. Looking for the address itself closes that
        // gap.
        if (!address.isEmpty())
            QVERIFY2(dialog->lines().value(0).contains(address),
                     qPrintable(dialog->lines().value(0)));
        QTRY_VERIFY(tesk::test::dialogEntered(dialog));
        QVERIFY(tesk::test::renderShots(ui.root.get(), shot));
        QVERIFY(userClick(dialog->dismissButton()));
        QVERIFY(QTest::qWaitFor([&] { return ui.host->openCount() == 0; }, 2000));
        // Dismissing this dialog only closes it; unlike the no-location dialog it leads to no
        // other screen.
        QVERIFY(nav.moves.isEmpty());
    }

    void noLocationConfirmationOpensTheNodes_data() {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed, free access") << true << true;
        QTest::newRow("confirmed, no record") << false << true;
        // The record is present here, so the lack of a move can only come from closing without the
        // button.
        QTest::newRow("closed outside") << true << false;
    }

    void noLocationConfirmationOpensTheNodes() {
        QFETCH(bool, hasRecord);
        QFETCH(bool, confirm);
        tesk::test::UiRoot ui;
        auto* screen = new QWidget(ui.root.get());
        bool done = false;
        showNoLocationDialog(screen, hasRecord ? std::optional<QString>(QStringLiteral("free"))
                                               : std::nullopt)
            .then([&] { done = true; });
        QCOMPARE(ui.host->openCount(), 1);
        MessageDialog* dialog = topDialog(ui);
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("no_location_title")));
        QCOMPARE(dialog->dismissButton()->text(),
                 translate(QStringLiteral("no_location_msg_button")));
        if (hasRecord && confirm) {
            QTRY_VERIFY(tesk::test::dialogEntered(dialog));
            QVERIFY(tesk::test::renderShots(ui.root.get(), QStringLiteral("no-location")));
        }
        // Closing through the host stands for any way out other than the dialog's own button.
        if (confirm)
            QVERIFY(userClick(dialog->dismissButton()));
        else
            ui.host->top().close();
        // The returned task has to finish on both paths. Waiting for it also gives the check for
        // no move its meaning, since by then the dialog's outcome has been handled.
        QVERIFY(QTest::qWaitFor([&] { return done; }, 2000));
        if (!confirm) {
            QVERIFY(nav.moves.isEmpty());
            return;
        }
        QCOMPARE(nav.moves.size(), 1);
        QCOMPARE(nav.moves.front().first, QStringLiteral("nodes"));
        const QVariantMap expected =
            hasRecord ? QVariantMap{{QStringLiteral("type"), QStringLiteral("free")}}
                      : QVariantMap{};
        // A move without parameters is turned into a map holding "unset", which equals neither
        // expected map. Without a record the move must therefore carry a map that is present but
        // empty.
        QCOMPARE(nav.moves.front().second.value_or(QVariantMap{{"unset", true}}), expected);
    }
};

TESK_TEST(HomeDialogsTest)
#include "tst_home_dialogs.moc"
