/*
 * Presses the check-in card in its different situations and checks the dialog shown, the requests
 * sent, the analytics and the checked-in look with its reset timer. A press goes through the ad,
 * the account check and the remote switch before a request is sent, and the tests stop it at each
 * of these in turn. The last check-in can come from a successful request, from a refusal that says
 * it was already done, or from the newest "free" order of a load. Whichever it is, the look lasts
 * 24 hours from that moment, counted on the test clock that init sets to 10:00.
 */
#include "store/screens/check_in_card.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/localisation.h"
#include "ui/icons.h"

#include "rewards_fixture.h"

#include "support/await_task.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kAccessListPath = QStringLiteral("/api/v3/user/access/get");
const QDateTime kTen(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
// 86,400,000 ms, the full length of the checked-in look.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// A paid "free" order, the reward of a check-in `age` ago.
Json freeOrder(std::chrono::milliseconds age) {
    const QDateTime paid = Clock::now().toUTC().addMSecs(-age.count());
    return Json{{"app", "tesk"},
                {"oid", "77"},
                {"pid", "1"},
                {"type", "free"},
                {"state", "enable"},
                {"paytime", toStd(paid.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))}};
}

} // namespace

class CheckInCardTest : public QObject {
    Q_OBJECT

    RewardsFixture fixture;

    // The card in the footer of the window's current screen, as the home screen places it.
    CheckInCard* showCard() {
        // The current screen owns the card, so a test deletes it only when it wants it gone early.
        auto* card = new CheckInCard(fixture.top());
        card->setGeometry(20, 640, 180, 42);
        card->show();
        return card;
    }

    // Both "1" and "on" are used as the open state. Tests that leave the switch unset find the
    // check-in closed.
    void openCheckIn(const char* status = "1") {
        appGlobals().remoteConfig["checkin_status"] = status;
    }

    // Sends the orders through the real load, so the card hears of them as in the running program.
    // The calling tests sign in first.
    void loadOrders(Json orders) {
        fixture.store.service->answer(
            kAccessListPath, FakeAnswer::json(Json{{"status", "ok"}, {"accesses", orders}}));
        QVERIFY(awaitTask(fixture.store.users->loadAccesses(fixture.store.accesses.get(),
                                                            QStringLiteral("session-token-1"))));
    }

    // The length for which the reset timer was set, or -1 when it is not running. It reads
    // interval() and not remainingTime(), so the value does not shrink while the test runs and can
    // be compared exactly.
    static qint64 timerLeft(CheckInCard* card) {
        return card->resetTimer()->isActive() ? card->resetTimer()->interval() : -1;
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        Clock::setNow(kTen);
    }
    // The clock and the brand are global and would otherwise carry over into the next test.
    void cleanup() {
        Clock::reset();
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    // Every press asks for the "checkin" ad first; a signed-out user then sees the
    // account-required sheet and nothing is sent.
    void signedOutPressAsksForAnAccount() {
        openCheckIn();
        CheckInCard* card = showCard();
        // The fixture is not signed in here, and the switch is open, so the missing account is the
        // only thing that can stop the press.
        QVERIFY(userClick(card));
        QCOMPARE(fixture.content->shownSlots, QStringList{"checkin"});
        QVERIFY(fixture.waitForDialog("accountRequiredDialog"));
        QCOMPARE(fixture.requestCount(kCheckInPath), 0);
        QVERIFY(!card->busy());
    }

    void switchedOff_data() {
        // An empty status leaves the key out of the remote configuration, which counts as off. An
        // empty remote message leaves that key out too, and the translated text is expected
        // instead.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("remoteMessage");
        QTest::addColumn<QString>("message");
        QTest::newRow("absent") << QString() << QString() << translate("checkin_off_msg");
        QTest::newRow("off, own message") << "off"
                                          << "Back on Monday"
                                          << "Back on Monday";
    }
    // The switch is read at the press: off shows the "checkin_off_title" dialog, sends nothing.
    void switchedOff() {
        QFETCH(QString, status);
        QFETCH(QString, remoteMessage);
        QFETCH(QString, message);
        fixture.store.signIn();
        // The card is built before the switch is set, so a card that read it only once at the
        // start would be noticed.
        CheckInCard* card = showCard();
        if (!status.isEmpty())
            openCheckIn(qPrintable(status));
        if (!remoteMessage.isEmpty())
            appGlobals().remoteConfig["checkin_off_msg"] = toStd(remoteMessage);
        QVERIFY(userClick(card));
        MessageDialog* dialog = fixture.waitForDialog("formFailureDialog");
        QVERIFY(dialog);
        QCOMPARE(fixture.dialogTitle(dialog), translate(QStringLiteral("checkin_off_title")));
        QCOMPARE(fixture.dialogMessage(dialog), message);
        QCOMPARE(fixture.openDialogs(), 1);
        QCOMPARE(fixture.requestCount(kCheckInPath), 0);
        QVERIFY(!card->busy());
    }

    // A check-in at 10:00 sends one request however often it is pressed, shows its success
    // (the translated text when the remote one is empty) and the checked-in look until 10:00
    // the next day.
    void checksInOnce() {
        fixture.store.signIn();
        openCheckIn("on");
        // The key is present but empty, and the dialog must still fall back to the translated
        // text.
        appGlobals().remoteConfig["checkin_success_msg"] = "";
        // The 300 ms delay keeps the first request under way while the second attempt is made.
        FakeHandler slow = [](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}});
            answer.delayMs = 300;
            return answer;
        };
        answerStore(*fixture.store.service, kCheckInPaths, slow);
        CheckInCard* card = showCard();
        QVERIFY(userClick(card));
        QVERIFY(card->busy());
        // Calls the check-in directly, past the button, without waiting for it. The card is still
        // busy, so this attempt must send nothing: one request and one dialog are counted below.
        detach(card->performCheckIn());
        MessageDialog* dialog = fixture.waitForDialog("checkInSuccessDialog");
        QVERIFY(dialog);
        QCOMPARE(fixture.dialogTitle(dialog), translate(QStringLiteral("checkin_success_title")));
        QCOMPARE(fixture.dialogMessage(dialog), translate(QStringLiteral("checkin_success_msg")));
        QCOMPARE(fixture.openDialogs(), 1);
        QCOMPARE(fixture.requestCount(kCheckInPath), 1);
        QVERIFY(!card->busy());
        QVERIFY(card->checkedIn());
        QCOMPARE(card->lastCheckIn(), std::optional<QDateTime>(kTen));
        // The check-in was made at the clock's present, so the whole day is left.
        QCOMPARE(timerLeft(card), kDayMs);
        QCOMPARE(card->icon()->codePoint(), char32_t(0xEF46));
        QCOMPARE(card->buttonStyle().background, currentBrandTheme().accent());
        // One event for the whole check-in, with the value 1 for success; the failures below
        // report 0. The default of -1 makes a missing value fail.
        QCOMPARE(fixture.analytics->events.size(), 1);
        QCOMPARE(fixture.analytics->events[0].second.value("value", -1), 1);

        // A card built again (the home screen comes back) still knows today's check-in before
        // the accesses show its order.
        delete card;
        // An hour later, at 11:00, the new card has to find the time of 10:00 outside the deleted
        // one. Its timer runs for what remains, 24 h - 1 h = 23 h or 82,800,000 ms, and does not
        // start a new day.
        Clock::setNow(kTen.addSecs(3600));
        CheckInCard* again = showCard();
        QVERIFY(again->checkedIn());
        QCOMPARE(again->lastCheckIn(), std::optional<QDateTime>(kTen));
        QCOMPARE(timerLeft(again), kDayMs - 3600 * 1000);
    }

    void failures_data() {
        // The title is a translation key, while the message is already the final text, because an
        // unknown reason is shown just as the service sent it.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("checkedIn");
        QTest::newRow("not access")
            << "not access"
            << "checkin_not_needed_title" << translate("checkin_not_needed_msg") << false;
        QTest::newRow("already checkin")
            << "already checkin"
            << "checked_in_title" << translate("checked_in_msg") << true;
        QTest::newRow("other") << "closed for repairs"
                               << "checkin_failed_title"
                               << "closed for repairs" << false;
    }
    // Each failure offers the store and sharing; "already checkin" with no check-in known shows
    // the checked-in look for 24 hours from now.
    void failures() {
        QFETCH(QString, reason);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, checkedIn);
        fixture.store.signIn();
        openCheckIn();
        // The refusal is an answer of the service, so the request is really made and the card must
        // leave its busy state again.
        answerStore(*fixture.store.service, kCheckInPaths, refusingHandler(reason));
        CheckInCard* card = showCard();
        QVERIFY(userClick(card));
        MessageDialog* dialog = fixture.waitForDialog("checkInResultDialog");
        QVERIFY(dialog);
        QCOMPARE(fixture.openDialogs(), 1);
        QCOMPARE(fixture.dialogTitle(dialog), translate(title));
        QVERIFY(dialog->lines().contains(message));
        QVERIFY(dialog->findChild<QWidget*>(QStringLiteral("shareAndEarnButton")));
        QVERIFY(!card->busy());
        QCOMPARE(card->checkedIn(), checkedIn);
        // With "already checkin" the service does not say when, so the full day counts from now;
        // after the other refusals no timer runs.
        QCOMPARE(timerLeft(card), checkedIn ? kDayMs : -1);
        QCOMPARE(fixture.analytics->events.size(), 1);
        QCOMPARE(fixture.analytics->events[0].second.value("value", -1), 0);
    }

    void lastFreeOrder_data() {
        // An order 23 hours old leaves 24 - 23 = 1 hour, so the timer is set to 3,600,000 ms. One
        // of 25 hours is past the day and leaves the card in its normal look, with no timer.
        QTest::addColumn<int>("hoursAgo");
        QTest::addColumn<bool>("checkedIn");
        QTest::newRow("23 hours ago") << 23 << true;
        QTest::newRow("25 hours ago") << 25 << false;
    }
    // The newest "free" order counts as the last check-in.
    void lastFreeOrder() {
        QFETCH(int, hoursAgo);
        QFETCH(bool, checkedIn);
        fixture.store.signIn();
        loadOrders(Json::array({freeOrder(std::chrono::hours(hoursAgo))}));
        CheckInCard* card = showCard();
        QCOMPARE(card->checkedIn(), checkedIn);
        QCOMPARE(timerLeft(card), checkedIn ? qint64(60 * 60 * 1000) : -1);
    }

    // The look ends when the day is over, and at once when the user signs out.
    void lookEnds() {
        fixture.store.signIn();
        // Only 200 ms of the day are left, so the real timer ends the look well within the wait of
        // 3 s.
        loadOrders(Json::array({freeOrder(std::chrono::milliseconds(kDayMs - 200))}));
        CheckInCard* card = showCard();
        QVERIFY(card->checkedIn());
        QVERIFY(QTest::qWaitFor([&] { return !card->checkedIn(); }, 3000));
        QCOMPARE(card->icon()->codePoint(), char32_t(0xE158));

        // A newer order brings the look back on the same card, which gives the sign-out something
        // to end. Nearly 23 hours remain then, so the timer cannot be what ends it.
        loadOrders(Json::array({freeOrder(std::chrono::hours(1))}));
        QVERIFY(card->checkedIn());
        fixture.store.users->setUser(std::nullopt);
        // Waits, since the card need not follow the change of user at once. Afterwards the known
        // check-in is forgotten and the timer stopped, so nothing of the old user remains.
        QTRY_VERIFY(!card->checkedIn());
        QVERIFY(!card->lastCheckIn());
        QVERIFY(!card->resetTimer()->isActive());
    }

    void screenshots_data() {
        QTest::addColumn<QString>("word");
        // The row's name is also the brand word, and it ends up in the names of the shots.
        for (const char* word : {"velmora", "tesk"})
            QTest::newRow(word) << word;
    }
    void screenshots() {
        QFETCH(QString, word);
        useBrand(word);
        fixture.store.signIn();
        // The footer lives on the stack and owns the layout and, through it, the card, so all of
        // them are gone before cleanup runs. Its 220 x 62 less margins of 10 leave 200 x 42 for
        // the card, the height showCard uses.
        QWidget footer;
        fillWithBrandBackground(footer);
        footer.resize(220, 62);
        auto* row = new QHBoxLayout(&footer);
        row->setContentsMargins(10, 10, 10, 10);
        row->addWidget(new CheckInCard);
        footer.show();
        // Gives the window time to be shown and to hand out the focus, which is taken away next.
        QTest::qWait(50);
        // The window gives its card the focus; the shots show the look without it.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        QTest::qWait(20);
        QVERIFY(renderShots(&footer, QStringLiteral("check-in-card-") + word));
        // An order an hour old turns the visible card to the checked-in look for the second set of
        // shots.
        loadOrders(Json::array({freeOrder(std::chrono::hours(1))}));
        QTest::qWait(20);
        QVERIFY(renderShots(&footer, QStringLiteral("check-in-card-checked-") + word));
    }
};

// The moc output below must follow the class, whose Q_OBJECT it implements.
TESK_TEST(CheckInCardTest)
#include "tst_check_in_card.moc"
