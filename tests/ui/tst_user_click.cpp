#include "support/press.h"
#include "support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using tesk::test::clickObstacle;
using tesk::test::userClick;

namespace {

struct ButtonWindow {
    QWidget window;
    QPushButton* button = nullptr;

    ButtonWindow() {
        window.resize(200, 120);
        button = new QPushButton(QStringLiteral("Go"), &window);
        button->setGeometry(20, 20, 100, 40);
    }
};

} // namespace

// The screen tests' click: it reaches what a user's click reaches, and refuses a target that a
// user could not hit.
class UserClickTest : public QObject {
    Q_OBJECT

private slots:
    void reachesAButtonAndWhatLiesInIt() {
        ButtonWindow ui;
        auto* label = new QLabel(QStringLiteral("inside"), ui.button);
        label->setGeometry(10, 10, 40, 20);
        QSignalSpy clicks(ui.button, &QPushButton::clicked);
        QVERIFY(userClick(ui.button)); // shows the window first
        QVERIFY(ui.window.isVisible());
        QCOMPARE(clicks.size(), 1);
        QVERIFY(clickObstacle(ui.button, QPoint(15, 15)).isEmpty()); // the label is inside
        QVERIFY(userClick(ui.button, QPoint(2, 2)));
        QCOMPARE(clicks.size(), 2);
    }

    void refusesACoveredButtonAndPressesNothing() {
        ButtonWindow ui;
        // Made after the button, so stacked above it, as a forgotten overlay would be.
        auto* cover = new QWidget(&ui.window);
        cover->setObjectName(QStringLiteral("cover"));
        cover->setGeometry(ui.window.rect());
        QSignalSpy clicks(ui.button, &QPushButton::clicked);
        ui.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ui.window));
        const QString obstacle = clickObstacle(ui.button, ui.button->rect().center());
        QVERIFY2(obstacle.contains(QStringLiteral("reaches QWidget \"cover\"")),
                 qPrintable(obstacle));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reaches QWidget")));
        QVERIFY(!userClick(ui.button));
        QCOMPARE(clicks.size(), 0);
        // A view that must let presses through says so.
        cover->setAttribute(Qt::WA_TransparentForMouseEvents);
        QVERIFY(userClick(ui.button));
        QCOMPARE(clicks.size(), 1);
    }

    void refusesAHiddenButtonAndAPointOutsideIt() {
        ButtonWindow ui;
        ui.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ui.window));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("outside")));
        QVERIFY(!userClick(ui.button, QPoint(150, 10)));
        ui.button->hide();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not visible")));
        QVERIFY(!userClick(ui.button));
    }
};

TESK_TEST(UserClickTest)
#include "tst_user_click.moc"
