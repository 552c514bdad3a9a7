/*
 * Drives the plan list on the my-account screen with simulated presses, over a fake service and a
 * fixed clock. The service lists four orders and an account with three bound devices; a test opens
 * the screen with openList, which waits until both have arrived, then looks at the rows or asks
 * for a switch. A switch runs from a row's radio through a confirmation dialog to a request, and
 * ends in a success or failure dialog. The first look at the list sends the requests, so answers,
 * brand and remote settings must be set before openList.
 */
#include "account/screens/account_routes.h"
#include "account/screens/my_account_page.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "core/clock.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "store/screens/account_plan_card.h"
#include "store/screens/account_plan_views.h"
#include "store/screens/my_plans_list.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"

#include "store_fixture.h"

#include "support/home_root.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// The clock is held at this moment, so days left and payment dates come out the same on each run.
const QDateTime kNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
const QString kStatusPath = QStringLiteral("/api/v3/user/get");
const QString kAccessesPath = QStringLiteral("/api/v3/user/access/get");
const QString kSwitchPath = QString::fromLatin1(kPlanSwitchPaths.current);

// The text carries no time zone, so the time is turned to UTC before it is written.
QString utcText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// payDay counts days back from kNow, so a larger value is an older payment. secondsLeft counts
// forward from kNow, and a negative value puts the end in the past.
Json accessEntry(const QString& app, const QString& oid, const QString& state, const QString& name,
                 int payDay, qint64 secondsLeft, qint64 link) {
    return {{"app", toStd(app)},
            {"oid", toStd(oid)},
            {"pid", "12"},
            {"name", toStd(name)},
            {"state", toStd(state)},
            {"paytime", toStd(utcText(kNow.addDays(-payDay)))},
            {"payamount", "{\"rmb\": 1500}"},
            {"time", 2592000},
            {"end", toStd(utcText(kNow.addSecs(secondsLeft)))},
            {"link", link}};
}

// The account is on 9001 with three devices bound; 9002 allows two devices, 9003 three; 9000 is
// used up. Built at each request: the orders were bought for `app`, else for the brand's app.
FakeHandler accessesHandler(std::optional<QString> app = std::nullopt) {
    // The app is captured by value because the handler outlives this call. The brand's word is
    // read at each request, so a brand chosen after init, as in render, still matches the orders.
    return [app](const RecordedRequest&) {
        const QString bought = app.value_or(appGlobals().appWord());
        // Deliberately not in display order, so the list has to sort: payments 2, 10 and 20 days
        // old give 9001, 9002, 9003, and the used-up 9000 goes last.
        const Json list = Json::array({
            accessEntry(bought, "9000", "disable", "Used up", 40, -10, 1),
            accessEntry(bought, "9003", "enable", "Family", 20, 2592000, 3),
            accessEntry(bought, "9001", "enable", "Current", 2, 86401, 3),
            accessEntry(bought, "9002", "enable", "Duo", 10, 2592000, 2),
        });
        return FakeAnswer::json(Json{{"status", "ok"}, {"accesses", list}});
    };
}

Json accountStatus(const QString& oid = QStringLiteral("9001")) {
    Json answer = statusAnswer();
    answer["user"]["oid"] = toStd(oid);
    // Each token counts as one bound device, so the list's boundDeviceCount becomes 3.
    answer["tokens"] = Json::array({{{"id", 7}}, {{"id", 8}}, {{"id", 9}}});
    return answer;
}

QColor inkOf(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Gives the open switch question, or null when there is no host, no open dialog, or another dialog
// on top. The count is tested before top is called, so an empty host is not asked for its dialog.
ConfirmDialog* switchQuestion() {
    DialogHost* host = dialogHost();
    auto* dialog =
        host && host->openCount() ? qobject_cast<ConfirmDialog*>(host->top().dialog()) : nullptr;
    return dialog && dialog->objectName() == QLatin1String("planSwitchDialog") ? dialog : nullptr;
}

} // namespace

// The plan list and the cards on the my-account screen, over the fake service.
class MyPlansListTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;
    std::unique_ptr<AppRoot> root;

    // Null while another screen is on top, which upgradeButton uses to tell that the account
    // screen was left.
    MyAccountPage* page() const {
        return qobject_cast<MyAccountPage*>(root->router()->currentScreen());
    }

    // The account screen once its list shows the four accesses.
    MyPlansList* openList() {
        navigateTo(QStringLiteral("account"), root->router()->currentScreen());
        MyPlansList* list = nullptr;
        // Four rows and three devices come from separate answers, so waiting for both means that
        // the accesses and the user refresh have arrived. A test that serves other numbers of
        // either would time out here after five seconds.
        const bool shown = QTest::qWaitFor(
            [&] {
                list = page() ? page()->findChild<MyPlansList*>() : nullptr;
                return list && list->rows().size() == 4 && !list->progressBar()->isVisible() &&
                       list->boundDeviceCount() == 3;
            },
            5000);
        // The list may have been found without ever filling up, so the result depends on the wait
        // and not on the pointer.
        return shown ? list : nullptr;
    }

    QStringList oidsOf(const MyPlansList* list) const {
        QStringList oids;
        for (const PlanRow* row : list->rows())
            oids << row->order().oid.value_or(QString());
        return oids;
    }

    // Presses the radio of `oid` and waits for the question.
    ConfirmDialog* askToSwitch(MyPlansList* list, const QString& oid) {
        PlanRow* row = list->rowOf(oid);
        // Null here means the row is missing or the press failed; null from the wait below means
        // that no question appeared within three seconds.
        if (!row || !userClick(row->radio()))
            return nullptr;
        ConfirmDialog* dialog = nullptr;
        return QTest::qWaitFor([&] { return (dialog = switchQuestion()) != nullptr; }, 3000)
                   ? dialog
                   : nullptr;
    }

    void answerSwitch(const QString& reason = {}, int delayMs = 0) {
        // The answer moves the account to 9002 and leaves one device where there were three, so a
        // test can see that the list took over the user from this answer.
        Json answer = accountStatus(QStringLiteral("9002"));
        answer["tokens"] = Json::array({{{"id", 7}}});
        // With a reason the answer becomes a failure but still carries the changed user and
        // devices, which is what the "not flow" case needs.
        if (!reason.isEmpty()) {
            answer["status"] = "fail";
            answer["reason"] = toStd(reason);
        }
        // The answer and the delay are copied into the handler, since it runs long after this
        // method has returned.
        answerStore(*fixture.service, kPlanSwitchPaths, [answer, delayMs](const RecordedRequest&) {
            FakeAnswer reply = FakeAnswer::json(answer);
            reply.delayMs = delayMs;
            return reply;
        });
    }

    // Counts requests to the current switch path, the one the client is expected to use while it
    // answers.
    int switchRequests() const { return int(fixture.service->requestsTo(kSwitchPath).size()); }

private slots:
    void init() {
        // The order of steps matters: the service must be up before it is given answers, the views
        // and routes must be registered before the root starts, and signing in comes last, with
        // the answers ready.
        QVERIFY(fixture.setUp());
        Clock::setNow(kNow);
        fixture.service->answer(kStatusPath, FakeAnswer::json(accountStatus()));
        fixture.service->handle(kAccessesPath, accessesHandler());
        registry().replaceSingleton<AccountPlanViews>(std::make_shared<StoreAccountPlanViews>());
        registerRouteScreen(myAccountRoute());
        // These two are plain routes with nothing but a name, enough for the navigation to open a
        // screen in their place.
        registerRouteScreen(ScreenRoute(QStringLiteral("planUpgrade")));
        registerRouteScreen(ScreenRoute(QStringLiteral("share")));
        root = startRootAtHome();
        fixture.signIn();
    }

    void cleanup() {
        // The screens go first, while the service and the registered routes they were built on
        // still exist.
        root.reset();
        for (const char* route : {"account", "planUpgrade", "share"})
            unregisterRouteScreen(QString::fromLatin1(route));
        // The review switch, the remote configuration, the clock and the brand are shared by the
        // whole process, so a value left over from one row would change the next.
        remoteConfigState().appReviewSwitch = false;
        appGlobals().remoteConfig = Json::object();
        Clock::reset();
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    // The first look while signed in refreshes the user with its devices and the accesses, once;
    // the usable accesses come first, newest payment first, then the used-up one in red.
    void firstLookRefreshesAndOrdersTheList() {
        MyPlansList* list = openList();
        QVERIFY(list);
        QCOMPARE(oidsOf(list), (QStringList{"9001", "9002", "9003", "9000"}));
        QCOMPARE(list->activeOid(), std::optional<QString>(QStringLiteral("9001")));
        QVERIFY(!list->refreshPending());
        // The accesses must have been asked for exactly once. The status path may have been asked
        // more often, so only its last request is checked for the devices.
        QCOMPARE(fixture.service->requestsTo(kAccessesPath).size(), 1);
        const QList<RecordedRequest> refreshes = fixture.service->requestsTo(kStatusPath);
        QVERIFY(!refreshes.isEmpty());
        QVERIFY(refreshes.last().params().contains("devices"));
        // A notice from the users without a real change must not load again; the short wait gives
        // a stray request time to show.
        fixture.users->notifyListeners();
        QTest::qWait(50);
        QCOMPARE(fixture.service->requestsTo(kAccessesPath).size(), 1);

        const QColor accent = currentBrandTheme().accent();
        PlanRow* active = list->rowOf(QStringLiteral("9001"));
        QCOMPARE(inkOf(active->nameLabel()), accent);
        QVERIFY(active->radio()->isChecked());
        PlanRow* usedUp = list->rowOf(QStringLiteral("9000"));
        // All three texts of a used-up row turn red, and its radio too, while a usable row that is
        // not active keeps its name in black.
        for (QLabel* label : {usedUp->nameLabel(), usedUp->daysLabel(), usedUp->payDateLabel()})
            QCOMPARE(inkOf(label), failureRed());
        QCOMPARE(usedUp->radio()->colour(), failureRed());
        QCOMPARE(inkOf(list->rowOf(QStringLiteral("9002"))->nameLabel()), QColor(Qt::black));
        // The expected date goes through local time as well, so the test holds in any time zone.
        QCOMPARE(list->rowOf(QStringLiteral("9002"))->payDateLabel()->text(),
                 kNow.addDays(-10).toLocalTime().toString(QStringLiteral("yyyy/MM/dd")));
    }

    // Another usable order shows its full length, the active one what is left.
    void daysText_data() {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("plus");
        QTest::newRow("thirty days, not active") << "9002"
                                                 << "30"
                                                 << "";
        // Order 9001 ends 86401 seconds from now: one whole day of 86400 and one second over, so
        // the text says 1 with a plus, although the order's full length is 30 days.
        QTest::newRow("a day and a second, active") << "9001"
                                                    << "1"
                                                    << "+";
        // This order ended ten seconds ago, and the text must say 0 and not a negative number.
        QTest::newRow("used up") << "9000"
                                 << "0"
                                 << "";
    }
    void daysText() {
        QFETCH(QString, oid);
        QFETCH(QString, days);
        QFETCH(QString, plus);
        MyPlansList* list = openList();
        QVERIFY(list);
        // Built from the same translation keys with the same values, so the test does not depend
        // on the wording of a language.
        const QString expected =
            translateFirst({QStringLiteral("plan_switch_days_remain_plus"),
                            QStringLiteral("plan_switch_days_remain")},
                           std::nullopt,
                           {{QStringLiteral("days"), days},
                            {QStringLiteral("day_unit"), translate(QStringLiteral("day_unit"))},
                            {QStringLiteral("day_plus"), plus}});
        QCOMPARE(list->rowOf(oid)->daysLabel()->text(), expected);
    }

    // The active order's radio and the used-up one's take no choice.
    void lockedRadiosAskNothing() {
        MyPlansList* list = openList();
        QVERIFY(list);
        for (const char* oid : {"9001", "9000"}) {
            PlanRow* row = list->rowOf(QString::fromLatin1(oid));
            QVERIFY(userClick(row->radio()));
            QTest::qWait(50);
            QCOMPARE(dialogHost()->openCount(), 0);
            // A press must neither clear the active order's radio nor check the used-up one's, so
            // each ends as it began.
            QCOMPARE(row->radio()->isChecked(), QString::fromLatin1(oid) == "9001");
        }
    }

    // A plan for fewer devices than are bound warns in the question; a cancel switches nothing.
    void confirmationWarnsOfFewerDevices_data() {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<bool>("warned");
        // Order 9002 allows 2 devices and 3 are bound, so the warning appears. Order 9003 allows
        // 3, which is not fewer than 3, so it does not.
        QTest::newRow("two devices of three") << "9002" << true;
        QTest::newRow("three devices of three") << "9003" << false;
    }
    void confirmationWarnsOfFewerDevices() {
        QFETCH(QString, oid);
        QFETCH(bool, warned);
        // A switch would succeed if one were sent, so the zero count at the end shows that the
        // cancel held it back and not a missing answer.
        answerSwitch();
        MyPlansList* list = openList();
        QVERIFY(list);
        ConfirmDialog* dialog = askToSwitch(list, oid);
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("plan_switch_title")));
        auto* body = dialog->findChild<QLabel*>(QStringLiteral("planSwitchBody"));
        QCOMPARE(body != nullptr, warned);
        if (body)
            QCOMPARE(body->text(), translate(QStringLiteral("switch_plan_confirm_body")));
        QVERIFY(userClick(dialog->cancelButton()));
        QVERIFY(QTest::qWaitFor([] { return dialogHost()->openCount() == 0; }, 3000));
        // Leaves time for a request that was sent despite the cancel to reach the service and be
        // counted.
        QTest::qWait(50);
        QCOMPARE(switchRequests(), 0);
        QVERIFY(!list->pendingOid());
        QVERIFY(list->rowOf(QStringLiteral("9001"))->radio()->isChecked());
    }

    // A switch whose plan ran out of traffic still moves the account, disconnects the tunnel and
    // tells of the success; the progress dialog is gone by then.
    void switchMovesTheAccount() {
        auto tunnel = std::make_shared<CountingTunnel>();
        fixture.context->setTunnelOperations(tunnel);
        // The service answers with status "fail" and this reason, yet the list must treat it as a
        // switch that went through, unlike the reason in refusedSwitchTellsWhy.
        answerSwitch(QStringLiteral("not flow"));
        MyPlansList* list = openList();
        QVERIFY(list);
        ConfirmDialog* dialog = askToSwitch(list, QStringLiteral("9002"));
        QVERIFY(dialog && userClick(dialog->confirmButton()));
        QVERIFY(QTest::qWaitFor([] { return topDialogNamed("planSwitchSuccessDialog"); }, 5000));
        QCOMPARE(tunnel->disconnects, 1);
        // One open dialog means that only the success message is left, with neither the question
        // nor the progress dialog behind it.
        QCOMPARE(dialogHost()->openCount(), 1);
        QCOMPARE(topDialogNamed("planSwitchSuccessDialog")->titleLabel()->text(),
                 translate(QStringLiteral("plan_switch_success_title")));
        QCOMPARE(jsonString(fixture.service->requestsTo(kSwitchPath).first().params(), "oid"),
                 QStringLiteral("9002"));
        QCOMPARE(list->activeOid(), std::optional<QString>(QStringLiteral("9002")));
        // Three devices were bound before; the one device in the switch's answer must have
        // replaced them.
        QCOMPARE(list->boundDeviceCount(), 1);
        QVERIFY(!list->isSwitching());
        QVERIFY(list->rowOf(QStringLiteral("9002"))->radio()->isChecked());
        QVERIFY(!list->rowOf(QStringLiteral("9001"))->radio()->isChecked());
    }

    // Two presses of the confirmation and a second choice while the switch runs send one request.
    void doublePressSendsOneSwitch() {
        // The 300 ms delay keeps the switch running long enough for the second choice below to
        // fall into it.
        answerSwitch({}, 300);
        MyPlansList* list = openList();
        QVERIFY(list);
        ConfirmDialog* dialog = askToSwitch(list, QStringLiteral("9002"));
        QVERIFY(dialog);
        QWidget* button = dialog->confirmButton();
        // The point is worked out before the first press, and both presses go to the window rather
        // than the button, because the first may already close the dialog and take the button with
        // it.
        const QPoint at = button->mapTo(root.get(), button->rect().center());
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, at);
        QVERIFY(QTest::qWaitFor([&] { return list->isSwitching(); }, 3000));
        QCOMPARE(list->pendingOid(), std::optional<QString>(QStringLiteral("9002")));
        // Called directly, past the radios and the dialog: while 9002 is pending, neither call may
        // start another request.
        list->confirmPlanSwitch(QStringLiteral("9003"));
        list->switchToSelectedPlan();
        QVERIFY(QTest::qWaitFor([] { return topDialogNamed("planSwitchSuccessDialog"); }, 5000));
        // Waits past the success, so that a second request sent late would still be counted.
        QTest::qWait(100);
        QCOMPARE(switchRequests(), 1);
    }

    // A refused switch tells the service's reason; the list stays on the active order.
    void refusedSwitchTellsWhy() {
        // The refusal has to be in place before the question is confirmed, as the request goes out
        // at once after that.
        answerStore(*fixture.service, kPlanSwitchPaths, refusingHandler("not found oid"));
        MyPlansList* list = openList();
        QVERIFY(list);
        ConfirmDialog* dialog = askToSwitch(list, QStringLiteral("9003"));
        QVERIFY(dialog && userClick(dialog->confirmButton()));
        QVERIFY(QTest::qWaitFor([] { return topDialogNamed("formFailureDialog"); }, 5000));
        MessageDialog* failure = topDialogNamed("formFailureDialog");
        QCOMPARE(dialogHost()->openCount(), 1);
        QCOMPARE(failure->titleLabel()->text(),
                 translate(QStringLiteral("plan_switch_failed_title")));
        // The service's reason appears word for word, without translation.
        QCOMPARE(failure->lines(), QStringList{"not found oid"});
        QVERIFY(!list->isSwitching());
        // The pending choice must be dropped as well, or the refused order would still count as
        // chosen.
        QVERIFY(!list->pendingOid());
        QCOMPARE(list->activeOid(), std::optional<QString>(QStringLiteral("9001")));
        QVERIFY(list->rowOf(QStringLiteral("9001"))->radio()->isChecked());
    }

    // The active order of this app leads to the upgrade while upgrades are offered.
    void upgradeButton_data() {
        QTest::addColumn<bool>("review");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("shown");
        // An empty status leaves the setting out altogether, and a missing setting counts as on.
        // Only "off" or the review switch hides the button.
        QTest::newRow("offered") << false << "" << true;
        QTest::newRow("status on") << false << "on" << true;
        QTest::newRow("status off") << false << "off" << false;
        QTest::newRow("in review") << true << "" << false;
    }
    void upgradeButton() {
        QFETCH(bool, review);
        QFETCH(QString, status);
        QFETCH(bool, shown);
        // Both settings are in place before the list is opened, so its rows are built with them.
        remoteConfigState().appReviewSwitch = review;
        if (!status.isEmpty())
            appGlobals().remoteConfig["plan_upgrade_status"] = toStd(status);
        MyPlansList* list = openList();
        QVERIFY(list);
        // Each row is checked, since only the active order 9001 may carry the button, and none may
        // when upgrades are not offered.
        for (const PlanRow* row : list->rows())
            QCOMPARE(row->upgradeButton() != nullptr,
                     shown && row->order().oid == QLatin1String("9001"));
        if (!shown)
            return;
        // Opening the upgrade must add one screen on top of the account screen, not replace it;
        // page then gives null because the current screen is another one.
        const size_t before = root->router()->screens().size();
        QVERIFY(userClick(list->rowOf(QStringLiteral("9001"))->upgradeButton()));
        QVERIFY(
            QTest::qWaitFor([&] { return root->router()->screens().size() == before + 1; }, 3000));
        QVERIFY(!page());
    }

    // An active order bought for another app offers no upgrade.
    void noUpgradeForAnotherApp() {
        // Replaces the handler from init, so all four orders, the active one included, belong to
        // an app other than the brand's.
        fixture.service->handle(kAccessesPath, accessesHandler(QStringLiteral("other")));
        MyPlansList* list = openList();
        QVERIFY(list);
        for (const PlanRow* row : list->rows())
            QVERIFY(!row->upgradeButton());
    }

    void render_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void render() {
        QFETCH(QString, word);
        // Comes before openList, so that the accesses handler reads the new brand's word and the
        // orders count as bought for this app.
        useBrand(word);
        MyPlansList* list = openList();
        QVERIFY(list);
        QVERIFY(page()->findChild<AccountPlanCard*>());
        QTest::qWait(250);
        // The brand's word is part of the picture's name, so the two rows do not overwrite each
        // other.
        QVERIFY(renderShots(root.get(), QStringLiteral("my-plans-") + word));
    }
};

// As a Q_OBJECT class in a source file, the test needs its .moc included after the class, on the
// line below.
TESK_TEST(MyPlansListTest)
#include "tst_my_plans_list.moc"
