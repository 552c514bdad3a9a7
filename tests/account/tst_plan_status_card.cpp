#include "account/screens/plan_status_card.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/stored_keys.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include "account_fixture.h"

#include "support/press.h"
#include "support/recording_navigator.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// The colour a label's text is drawn in.
QColor inkOf(const QLabel* label) {
    return label->palette().color(label->foregroundRole());
}

const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

// The home footer's plan card over a user model, a counting tunnel and a bare root view.
class PlanStatusCardTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;
    std::unique_ptr<UiRoot> ui;
    std::shared_ptr<CountingTunnel> tunnel;
    RecordingNavigator navigatorStub;
    UserModel* users = nullptr;

    void useUser(std::chrono::milliseconds left, std::optional<double> flow = 1073741824.0,
                 std::optional<QString> oid = QStringLiteral("9001")) {
        User user = signedInUser();
        user.endTime = Clock::now().addMSecs(left.count());
        user.flow = flow;
        user.oid = oid;
        users->setUser(user);
        users->notifyListeners();
    }

    PlanStatusCard* makeCard() {
        auto* card = new PlanStatusCard({20ms, 350ms}, ui->root.get());
        card->move(10, 10);
        card->show();
        return card;
    }

    int openDialogs() const { return ui->host->openCount(); }

    QString daysText(int days, bool plus) {
        return translate(QStringLiteral("days_display_plus"), std::nullopt,
                         {{QStringLiteral("days"), QString::number(days)},
                          {QStringLiteral("day_unit"), translate(QStringLiteral("day_unit"))},
                          {QStringLiteral("day_plus"), plus ? QStringLiteral("+") : QString()}});
    }

    void expireAndWaitForTheDialog(PlanStatusCard* card) {
        Clock::advance(10s);
        QVERIFY(QTest::qWaitFor([&] { return card->timeExpired(); }, 2000));
        QCOMPARE(openDialogs(), 0); // shown a moment later, not at once
        QVERIFY(QTest::qWaitFor([&] { return openDialogs() == 1; }, 2000));
        QCOMPARE(ui->host->top().dialog()->objectName(), QStringLiteral("planExpiredDialog"));
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        // The brand the cards are checked in; the set-up leaves the default one.
        useBrand(QStringLiteral("velmora"));
        tunnel = std::make_shared<CountingTunnel>();
        fixture.context->setTunnelOperations(tunnel);
        Clock::setNow(kNow);
        users = fixture.makeModel();
        ui = std::make_unique<UiRoot>();
        // Active before any card comes: an activation hands the first control the focus, and a
        // focused card looks different.
        ui->root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ui->root.get()));
        setNavigator(&navigatorStub);
        navigatorStub.moves.clear();
    }

    void cleanup() {
        setNavigator(nullptr);
        ui.reset();
        fixture.tearDown();
    }

    void timeSide_data() {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("counting");
        QTest::newRow("a day and a second") << qint64(86401000) << daysText(1, true) << false;
        QTest::newRow("two days") << qint64(2 * 86400000) << daysText(2, false) << false;
        QTest::newRow("under a day") << qint64(86399000) << "23:59:59" << true;
        QTest::newRow("ten hours") << qint64(10 * 3600000 + 5 * 60000) << "10:05:00" << true;
    }

    // A day or more shows whole days ("+" for any second beyond); less counts H:MM:SS.
    void timeSide() {
        QFETCH(qint64, leftMs);
        QFETCH(QString, expected);
        QFETCH(bool, counting);
        useUser(std::chrono::milliseconds(leftMs));
        PlanStatusCard* card = makeCard();
        QCOMPARE(card->timeText(), expected);
        QCOMPARE(card->value()->text(), expected);
        QCOMPARE(card->label()->text(), translate(QStringLiteral("time_left")));
        QCOMPARE(card->countdownActive(), counting);
        QVERIFY(!card->timeExpired());
        QVERIFY(expected.contains(QLatin1Char('+')) == (leftMs == 86401000));
    }

    // Each step is read from the plan's end: one second later it shows one second less, and a
    // late step shows the true time rather than one second less.
    void countsDownFromThePlanEnd() {
        useUser(86399000ms);
        PlanStatusCard* card = makeCard();
        QCOMPARE(card->timeText(), QStringLiteral("23:59:59"));
        Clock::advance(1s);
        QVERIFY(
            QTest::qWaitFor([&] { return card->timeText() == QLatin1String("23:59:58"); }, 2000));
        QCOMPARE(card->value()->text(), QStringLiteral("23:59:58"));
        Clock::advance(5s);
        QVERIFY(
            QTest::qWaitFor([&] { return card->timeText() == QLatin1String("23:59:53"); }, 2000));
        // A renewal heard from the user model moves the count to the new end at once.
        useUser(3 * 86400000ms);
        QCOMPARE(card->timeText(), daysText(3, false));
        QVERIFY(!card->countdownActive());
    }

    // An unlimited plan shows "unlimited" on its data side and never runs out.
    void unlimitedData() {
        useUser(3 * 86400000ms, std::nullopt);
        PlanStatusCard* card = makeCard();
        QCOMPARE(card->dataLeft(), QStringLiteral("∞"));
        QVERIFY(!card->dataExhausted());
        QVERIFY(!card->showData());
        QVERIFY(userClick(card));
        QVERIFY(card->showData());
        QCOMPARE(card->label()->text(), translate(QStringLiteral("data_left")));
        QCOMPARE(card->value()->text(), translate(QStringLiteral("unlimited")));
        QCOMPARE(card->icon()->codePoint(), icons::kTimelapse);
        QVERIFY(userClick(card));
        QVERIFY(!card->showData());
        QCOMPARE(tunnel->disconnects, 0);
    }

    // At the end of the time: red "0:00:00" in front, the tunnel disconnected, and the dialog
    // 350 ms later, once per order; its store answer opens the store.
    void expiryTellsOncePerOrder() {
        useUser(2s);
        PlanStatusCard* card = makeCard();
        QCOMPARE(card->timeText(), QStringLiteral("0:00:02"));
        QVERIFY(userClick(card)); // the data side in front
        expireAndWaitForTheDialog(card);
        QVERIFY(!card->showData());
        QCOMPARE(card->value()->text(), QStringLiteral("0:00:00"));
        QCOMPARE(inkOf(card->value()), failureRed());
        QVERIFY(!card->countdownActive());
        QVERIFY(tunnel->disconnects >= 1);
        QVERIFY(card->expiryDialogPending());

        auto* dialog = qobject_cast<MessageDialog*>(ui->host->top().dialog());
        QTRY_VERIFY(dialogEntered(dialog));
        QVERIFY(userClick(dialog->dismissButton()));
        QVERIFY(QTest::qWaitFor([&] { return !card->expiryDialogPending(); }, 2000));
        QCOMPARE(awaitTask(secureRead(keys::lastExpiredOrder)).value_or(std::nullopt),
                 std::optional<QString>(QStringLiteral("9001")));
        QCOMPARE(navigatorStub.opened(), QStringList{QStringLiteral("store")});

        // The same order running out again tells nothing.
        useUser(2s);
        QVERIFY(card->countdownActive());
        Clock::advance(10s);
        QVERIFY(QTest::qWaitFor([&] { return card->timeExpired(); }, 2000));
        // Outlasts the moment after the expiry at which a dialog would show.
        QTest::qWait(600);
        QCOMPARE(openDialogs(), 0);

        // A new order tells again.
        useUser(2s, 1073741824.0, QStringLiteral("9002"));
        expireAndWaitForTheDialog(card);
    }

    // No API host chosen: expiry does not touch the tunnel.
    void expiryWithoutAHostLeavesTheTunnel() {
        apiEnvironment().hostChosen = false;
        useUser(0ms);
        PlanStatusCard* card = makeCard();
        QVERIFY(card->timeExpired());
        // A disconnection would follow the expiry within this.
        QTest::qWait(50);
        QCOMPARE(tunnel->disconnects, 0);
    }

    // A card closed before its dialog's moment shows none.
    void closedCardShowsNothing() {
        useUser(2s);
        PlanStatusCard* card = makeCard();
        Clock::advance(10s);
        QVERIFY(QTest::qWaitFor([&] { return card->timeExpired(); }, 2000));
        delete card;
        // Outlasts the moment after the expiry at which a dialog would show.
        QTest::qWait(600);
        QCOMPARE(openDialogs(), 0);
    }

    // Traffic used up with time left: the data side comes to the front in red, and the tunnel
    // is disconnected.
    void trafficUsedUp() {
        useUser(3 * 86400000ms, 0.0);
        PlanStatusCard* card = makeCard();
        QVERIFY(card->dataExhausted());
        QVERIFY(card->showData());
        QCOMPARE(card->value()->text(), QStringLiteral("0 B"));
        QCOMPARE(inkOf(card->value()), failureRed());
        QCOMPARE(inkOf(card->label()), QColor(Qt::white));
        QVERIFY(QTest::qWaitFor([&] { return tunnel->disconnects >= 1; }, 2000));
        // The time side is not red.
        QVERIFY(userClick(card));
        QCOMPARE(inkOf(card->value()), QColor(Qt::white));
    }

    // With the keyboard focus its texts are black in the product brand too.
    void focusedTextsAreBlack() {
        useUser(3 * 86400000ms);
        PlanStatusCard* card = makeCard();
        QCOMPARE(inkOf(card->value()), QColor(Qt::white));
        card->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return card->hasFocus(); }, 1000));
        QCOMPARE(inkOf(card->value()), QColor(Qt::black));
        QCOMPARE(inkOf(card->label()), QColor(Qt::black));
        QTest::keyClick(card, Qt::Key_Return);
        QVERIFY(card->showData());
        card->clearFocus();
        QCOMPARE(inkOf(card->value()), QColor(Qt::white));
    }

    // A change of language re-reads the label and the days text.
    void followsTheLanguage() {
        useUser(3 * 86400000ms);
        PlanStatusCard* card = makeCard();
        followLanguage(localeModelOf());
        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        QVERIFY(QTest::qWaitFor(
            [&] { return card->label()->text() == translate(QStringLiteral("time_left")); }, 2000));
        QVERIFY(card->label()->text() != QLatin1String("Time left"));
        QCOMPARE(card->value()->text(), daysText(3, false));
        QVERIFY(card->value()->text().contains(translate(QStringLiteral("day_unit"))));
        localeModelOf()->setLanguage(QStringLiteral("en"));
        followLanguage(nullptr);
    }

    void renderShots_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("view");
        for (const char* brand : {"velmora", "tesk"})
            for (const char* view : {"time", "data", "expired"})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(brand, view)))
                    << QString::fromLatin1(brand) << QString::fromLatin1(view);
    }

    // The card in a footer row of three, on the brand's background.
    void renderShots() {
        QFETCH(QString, brand);
        QFETCH(QString, view);
        useBrand(brand);
        apiEnvironment().hostChosen = false;
        if (view == QLatin1String("expired"))
            useUser(0ms, 1073741824.0, std::nullopt);
        else
            useUser(5 * 3600000ms + 7 * 60000ms + 9000ms);
        QWidget panel;
        fillWithBrandBackground(panel);
        auto* row = new QHBoxLayout(&panel);
        row->setContentsMargins(10, 10, 10, 10);
        auto* card = new PlanStatusCard;
        row->addWidget(card, 1);
        row->addStretch(2);
        panel.resize(420, 62);
        panel.show();
        if (view == QLatin1String("data"))
            QVERIFY(userClick(card));
        // The window hands its first focusable view the focus; the shot shows the plain look.
        panel.setFocusPolicy(Qt::StrongFocus);
        // The window hands out that first focus from the event loop; take it back after.
        QTest::qWait(50);
        panel.setFocus();
        QVERIFY(QTest::qWaitFor([&] { return !card->hasFocus(); }, 1000));
        QVERIFY(tesk::test::renderShots(&panel,
                                        QStringLiteral("plan-status-card-%1-%2").arg(brand, view)));
    }
};

TESK_TEST(PlanStatusCardTest)
#include "tst_plan_status_card.moc"
