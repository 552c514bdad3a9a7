/*
 * Each row drives the switch on and then off by one route, a click, the Space key or a call from
 * code, and compares its state and its thumb after each step. Clicks and keys go through a real
 * window, so the tests also cover how input reaches the switch.
 */
#include "ui/toggle_switch.h"

#include "support/press.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tesk;

// The switch's thumb stands at the end of its state, however the state changed.
class ToggleSwitchTest : public QObject {
    Q_OBJECT

private slots:
    void thumbFollowsTheState_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("clicked") << "click";
        QTest::newRow("space") << "space";
        QTest::newRow("shown by the screen") << "shown";
    }
    void thumbFollowsTheState() {
        QFETCH(QString, how);
        test::UiRoot ui;
        auto* toggle = new ToggleSwitch(ui.root.get());
        toggle->move(100, 100);
        toggle->show();
        QVERIFY(QTest::qWaitForWindowExposed(ui.root.get()));
        QSignalSpy toggled(toggle, &ToggleSwitch::toggled);
        // Clicks and Space only flip the state, so this order relies on a new switch being off.
        for (const bool on : {true, false}) {
            if (how == QLatin1String("click")) {
                QVERIFY(test::userClick(toggle));
            } else if (how == QLatin1String("space")) {
                toggle->setFocus(Qt::TabFocusReason);
                // Through the window, which hands keys to the focused widget.
                QTest::keyClick(ui.root->windowHandle(), Qt::Key_Space);
            } else {
                toggle->showChecked(on);
            }
            QCOMPARE(toggle->isChecked(), on);
            QTRY_COMPARE(toggle->thumbPosition(), on ? 1.0 : 0.0);
        }
        // User input reports each of the two changes; showChecked moves the switch without a
        // signal.
        QCOMPARE(toggled.count(), how == QLatin1String("shown") ? 0 : 2);
    }
};

TESK_TEST(ToggleSwitchTest)
#include "tst_toggle_switch.moc"
