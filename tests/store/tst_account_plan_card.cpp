/*
 * Shows the plan and points cards for users with chosen time and traffic left, clicks them, and
 * reads back texts, icons, colours and navigation. useUser writes a user into the model and
 * notifies its listeners, so it serves both before a card is built and to change the user under a
 * visible one. The clock, brand, navigator and watch pace are global, so init sets them before any
 * card is made, and time moves only when a test advances it.
 */
#include "core/clock.h"
#include "core/localisation.h"
#include "store/screens/account_plan_card.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/icons.h"
#include "ui/navigation.h"

#include "store_fixture.h"

#include "support/press.h"
#include "support/recording_navigator.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// The fixed present of these tests. The watch test expects exactly 30 s to remain of 90 s after an
// advance of 60 s, which holds only while the clock does not run by itself.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// WindowText is the palette role in which a QLabel draws its text.
QColor inkOf(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Keeps whether each move replaced the screen.
class ReplacingNavigator : public RecordingNavigator {
public:
    // Grows by one entry for each move, alongside the record of the base class. Both are cleared
    // in init, since the navigator lives as long as the test object.
    QList<bool> replaced;
    void navigateTo(const QString& name, QWidget* context, NavigateOptions options) override {
        replaced << options.replace;
        RecordingNavigator::navigateTo(name, context, options);
    }
};

} // namespace

// The my-account screen's plan and points cards over a user model and a bare root view.
class AccountPlanCardTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;
    // Rebuilt for each test. The cards are children of its root, so resetting it deletes them too.
    std::unique_ptr<UiRoot> ui;
    ReplacingNavigator navigator;

    // Sets a user whose plan ends `left` from the clock's present, even after an advance. The
    // default flow is 1024 * 1024 * 1024 = 1073741824 bytes, shown as "1 GB"; no value means
    // unlimited traffic, while 0.0 means none left.
    void useUser(std::chrono::milliseconds left, std::optional<double> flow = 1073741824.0) {
        User user = signedInUser();
        user.endTime = Clock::now().addMSecs(left.count());
        user.flow = flow;
        user.point = 125;
        fixture.users->setUser(user);
        fixture.users->notifyListeners();
    }

    // The root owns the card, so the tests never delete it.
    AccountPlanCard* makeCard() {
        auto* card = new AccountPlanCard(ui->root.get());
        card->setGeometry(10, 10, 400, card->sizeHint().height());
        card->show();
        return card;
    }

    // The end date as the card writes it, in local time. The tests look for it inside the value's
    // text, which may hold more than the date.
    static QString endText(std::chrono::milliseconds left) {
        return Clock::now()
            .addMSecs(left.count())
            .toLocalTime()
            .toString(QStringLiteral("yyyy/MM/dd"));
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        useBrand(QStringLiteral("velmora"));
        Clock::setNow(kNow);
        // The watch looks at the clock every 20 ms of real time, so the waits of up to 2 s leave
        // it many turns.
        accountPlanCardTiming().watch = 20ms;
        ui = std::make_unique<UiRoot>();
        ui->root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ui->root.get()));
        setNavigator(&navigator);
        navigator.moves.clear();
        navigator.replaced.clear();
    }

    // The navigator is withdrawn first, and the window with its cards goes before the fixture
    // whose user model they show.
    void cleanup() {
        setNavigator(nullptr);
        ui.reset();
        Clock::reset();
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    // The side that ran out comes to the front in red; a press shows the other side.
    void faces_data() {
        // The rows name the side shown first and whether each side is red. 86400000 ms is one day,
        // and 0 ms left already counts as over. In the "unlimited" row the flow of 0.0 is not
        // used: the user gets no flow value, and that side must not turn red.
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<double>("flow");
        QTest::addColumn<bool>("dataFirst");
        QTest::addColumn<bool>("firstRed");
        QTest::addColumn<bool>("secondRed");
        QTest::newRow("no traffic left")
            << qint64(86400000) << false << 0.0 << true << true << false;
        QTest::newRow("time over") << qint64(0) << false << 1073741824.0 << false << true << false;
        QTest::newRow("both left")
            << qint64(86400000) << false << 1073741824.0 << false << false << false;
        QTest::newRow("unlimited") << qint64(86400000) << true << 0.0 << false << false << false;
    }
    void faces() {
        QFETCH(qint64, leftMs);
        QFETCH(bool, unlimited);
        QFETCH(double, flow);
        QFETCH(bool, dataFirst);
        QFETCH(bool, firstRed);
        QFETCH(bool, secondRed);
        const auto left = std::chrono::milliseconds(leftMs);
        useUser(left, unlimited ? std::nullopt : std::optional<double>(flow));
        AccountPlanCard* card = makeCard();
        const QString trafficText = unlimited  ? translate(QStringLiteral("unlimited"))
                                    : flow > 0 ? QStringLiteral("1 GB")
                                               : QStringLiteral("0 B");
        // Two passes, one for each side. With dataFirst true, data is true on the first pass and
        // false on the second; with dataFirst false it is the reverse. The click comes only at the
        // end of the first pass, so the second one sees the turned card.
        for (bool second : {false, true}) {
            const bool data = dataFirst != second;
            QCOMPARE(card->showDataLeft(), data);
            QCOMPARE(card->planLabel()->text(),
                     translate(data ? QStringLiteral("data_left") : QStringLiteral("expiry")));
            if (data)
                QCOMPARE(card->planValue()->text(), trafficText);
            else
                QVERIFY(card->planValue()->text().contains(endText(left)));
            QCOMPARE(inkOf(card->planValue()),
                     (second ? secondRed : firstRed) ? failureRed() : QColor(Qt::white));
            QCOMPARE(card->planIcon()->codePoint(), data ? icons::kDataUsage : icons::kAccessAlarm);
            if (!second)
                QVERIFY(userClick(card->planButton()));
        }
        QCOMPARE(card->pointsValue()->text(), QStringLiteral("125"));
        QCOMPARE(card->pointsLabel()->text(), translate(QStringLiteral("my_point")));
    }

    // Without a record there is no end and no traffic, both in red, and no points.
    void noRecord() {
        // Both sides have run out here, and the expiry side is the one in front.
        fixture.users->setUser(std::nullopt);
        AccountPlanCard* card = makeCard();
        QCOMPARE(card->planValue()->text(), translate(QStringLiteral("not_applicable")));
        QCOMPARE(inkOf(card->planValue()), failureRed());
        QVERIFY(userClick(card->planButton()));
        QCOMPARE(card->planValue()->text(), QStringLiteral("0 B"));
        QCOMPARE(inkOf(card->planValue()), failureRed());
        QCOMPARE(card->pointsValue()->text(), QStringLiteral("0"));
    }

    // In the plan's last hour the watch turns the end red once the time is up, and stops; with
    // more than an hour left there is no watch.
    void watchOverTheLastHour() {
        // Two hours are beyond the last hour, so no watch may run yet.
        useUser(2h);
        AccountPlanCard* card = makeCard();
        QVERIFY(!card->watchActive());
        // The card is already visible, so the watch has to start from the model's notification.
        useUser(90s);
        QVERIFY(card->watchActive());
        // 90 s minus 60 s leaves 30 s, which the card learns at its next look at the clock; hence
        // the wait. The second advance takes the clock 30 s past the end.
        Clock::advance(60s);
        QVERIFY(QTest::qWaitFor([&] { return card->remaining() == 30s; }, 2000));
        QVERIFY(!card->timeOver());
        QCOMPARE(inkOf(card->planValue()), QColor(Qt::white));
        Clock::advance(60s);
        QVERIFY(QTest::qWaitFor([&] { return card->timeOver(); }, 2000));
        QVERIFY(!card->watchActive());
        QCOMPARE(inkOf(card->planValue()), failureRed());
        // A renewed plan is no longer over.
        useUser(24h);
        QVERIFY(!card->timeOver());
        QCOMPARE(inkOf(card->planValue()), QColor(Qt::white));
    }

    // The points card replaces the screen by the share screen.
    void pointsLeadToShare() {
        useUser(24h);
        AccountPlanCard* card = makeCard();
        QCOMPARE(card->pointsIcon()->codePoint(), icons::kPointsProductBrand);
        QVERIFY(userClick(card->pointsButton()));
        QCOMPARE(navigator.opened(), QStringList{"share"});
        // Checks the option passed with the move, since the name of the opened screen alone would
        // not tell a replacement from a push.
        QCOMPARE(navigator.replaced, QList<bool>{true});
    }

    // The second brand's cards are white with black texts and their own icons.
    void secondBrand() {
        // The brand is changed before the card is built. With no traffic left the data side is in
        // front, so the first icon belongs to it and the one after the click to the expiry side,
        // whose text is black because a day is left.
        useBrand(QStringLiteral("tesk"));
        useUser(24h, 0.0);
        AccountPlanCard* card = makeCard();
        QCOMPARE(card->planIcon()->codePoint(), icons::kTimelapse);
        QCOMPARE(inkOf(card->planLabel()), QColor(Qt::black));
        QCOMPARE(inkOf(card->pointsValue()), QColor(Qt::black));
        QCOMPARE(card->pointsIcon()->codePoint(), icons::kPointsSecondBrand);
        QVERIFY(userClick(card->planButton()));
        QCOMPARE(card->planIcon()->codePoint(), icons::kTimer);
        QCOMPARE(inkOf(card->planValue()), QColor(Qt::black));
    }
};

TESK_TEST(AccountPlanCardTest)
#include "tst_account_plan_card.moc"
