/*
 * Drives the plan upgrade screen against a fake service, from the first load to the payment. The
 * screen needs three answers in turn: the user's order, the plans on sale, and the discount for
 * the proposed plan and device count; only then can it offer a payment. Each test sets the answers
 * it needs before opening the screen, then reads the page's state, its widgets, the open dialogs
 * and the recorded requests. Gated answers hold a request open, so that the states in between can
 * be checked.
 */
#include "account/screens/account_required_sheet.h"
#include "api/remote_config.h"
#include "core/async.h"
#include "store/prices.h"
#include "store/screens/payment_method_list.h"
#include "store/screens/plan_upgrade_page.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/icon_button.h"
#include "ui/painters.h"

#include "payment_screen_fixture.h"

#include "support/demo_store.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// Plan times are in minutes: 24 * 60 = 1440.
constexpr qint64 kDay = 1440;
// Requests are counted on the current path of each set only.
const QString kDiscountPath = QString::fromLatin1(kUpgradeDiscountPaths.current);
const QString kPayPath = QString::fromLatin1(kPaymentPaths.current);

// A plan of `days` (also its advertised length) for `link` devices.
Json upgradePlan(const char* pid, const char* type, qint64 rmb, qint64 days, qint64 link) {
    // The advertised length sits inside the price, which travels as JSON text, while the real
    // length is a field of the entry. Both get the same value here.
    const Json price = {{"rmb", rmb}, {"time_display", days * kDay}};
    return planEntry(QLatin1String(pid), QLatin1String(type), QStringLiteral("money"), rmb, 1,
                     {{"price", toStd(toJsonText(price))}, {"time", days * kDay}, {"link", link}});
}

// A regular 30-day plan (the order's), a 365-day one, and VIP plans of 365, 30 and 7 days.
Json upgradePlans() {
    // Deliberately not in the menu's order. The screen sorts VIP first and longer first, giving
    // v365, v30, v7, r365, r30; the indexes used in the tests below refer to that order.
    return Json::array({
        upgradePlan("r30", "basic", 3000, 30, 2),
        upgradePlan("r365", "basic", 20000, 365, 2),
        upgradePlan("v365", "vip", 40000, 365, 3),
        upgradePlan("v30", "vip", 6000, 30, 3),
        upgradePlan("v7", "vip", 2000, 7, 3),
    });
}

// The access query's answer: the order "o-9" of plan `pid` in `state`, and an upgrade under way
// when `upgradeState` is given.
Json upgradeOrderAnswer(const QString& state, const QString& app, const QString& pid = "r30",
                        const QString& upgradeState = {}) {
    // The order's id "o-9" is what later discount and payment requests must carry as
    // upgrading_from_oid. Its link of 2 differs from the 3 devices of the VIP plans, so a test can
    // tell whose count the screen took.
    Json answer = {{"status", "ok"},
                   {"access",
                    {{"app", toStd(app)},
                     {"oid", "o-9"},
                     {"pid", toStd(pid)},
                     {"state", toStd(state)},
                     {"name", "Regular, 30 days"},
                     {"link", 2},
                     {"flow", -1},
                     {"time", 30 * kDay}}}};
    // The upgrade under way has an id of its own, "o-10", so that it cannot be mistaken for the
    // order being upgraded.
    if (!upgradeState.isEmpty())
        answer["upgrade_access"] = {
            {"oid", "o-10"}, {"pid", "v30"}, {"state", toStd(upgradeState)}};
    return answer;
}

// Built field by field, without parsing. The price is the same 100 unless the caller gives one, so
// in pickDefault only type and length can decide.
Plan plainPlan(const QString& pid, bool vip, qint64 days, qint64 rmb = 100) {
    Plan plan;
    plan.id = pid;
    plan.pid = pid;
    plan.type = vip ? QStringLiteral("vip") : QStringLiteral("basic");
    plan.time = days * kDay;
    plan.time_display = days * kDay;
    plan.rmb = rmb;
    return plan;
}

} // namespace

// The methods above the private slots are helpers: QTest runs only the slots. All of them reach
// the service through the fixture, so they may be called only after init has set it up.
class PlanUpgradePageTest : public QObject {
    Q_OBJECT

    PaymentScreenFixture fixture;
    FakeService& service() { return *fixture.store.service; }

    void setConfig(Json config) {
        // The whole configuration is replaced, not merged, and assigning it tells nobody; the
        // signal is what lets listeners read the new values.
        appGlobals().remoteConfig = std::move(config);
        emit remoteConfigNotifier().applied();
    }

    void answerOrder(Json answer) { service().answer(kOrderPath, FakeAnswer::json(answer)); }
    void answerDiscount(Json answer) {
        // Callers give only the fields that matter to them. The status makes even an empty object
        // a successful answer, and the handler keeps its own copy because it runs long after this
        // call.
        answer["status"] = "ok";
        answerStore(service(), kUpgradeDiscountPaths,
                    [answer](const RecordedRequest&) { return FakeAnswer::json(answer); });
    }

    // The screen once its first load has ended.
    PlanUpgradePage* openUpgrade() {
        fixture.open(QStringLiteral("planUpgrade"), {});
        PlanUpgradePage* page = fixture.waitForTop<PlanUpgradePage>();
        // Waits up to five seconds for the load to end. Null means that the screen did not appear
        // or stayed busy, so callers check the pointer before using it.
        if (!page || !QTest::qWaitFor([page] { return !page->busy(); }, 5000))
            return nullptr;
        return page;
    }

    // A method chosen while the price is unknown: nothing is paid, and the user is told when a
    // plan was on offer.
    void payingIsRefused(PlanUpgradePage* page) {
        // Compared with the count at the start, so the helper also works after earlier payments. A
        // failed check in here returns from the helper only; the calling test runs on, though it
        // is marked as failed.
        const int pays = fixture.requestCount(kPayPath);
        page->onUpgradePayPressed(QStringLiteral("alipay"));
        // Without a selected plan the press has to be silent. Nothing signals that, so the helper
        // waits a moment and then checks that neither a dialog nor a request came.
        if (!page->state().selectedPlan) {
            QTest::qWait(100);
            QCOMPARE(dialogHost()->openCount(), 0);
            QCOMPARE(fixture.requestCount(kPayPath), pays);
            return;
        }
        QTRY_COMPARE(dialogHost()->openCount(), 1);
        auto* dialog = qobject_cast<MessageDialog*>(dialogHost()->top().dialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->fields().message, translate(QStringLiteral("plan_upgrade_price_changed")));
        // The message is closed again so that the caller can go on with no dialog open.
        dialogHost()->top().close();
        QTRY_COMPARE(dialogHost()->openCount(), 0);
        QCOMPARE(fixture.requestCount(kPayPath), pays);
    }

    int discountRequests() const { return fixture.requestCount(kDiscountPath); }

private slots:
    void init() {
        // The fixture comes first because the answers below are stored in its service. They
        // describe the plain case, a valid 30-day order with a credit of 10.00; a test that needs
        // something else replaces them before it opens the screen.
        QVERIFY(fixture.setUp());
        answerPlans(service(), upgradePlans());
        answerOrder(upgradeOrderAnswer("enable", appGlobals().appWord()));
        answerDiscount({{"discount", {{"rmb", 1000}}}});
        registerRouteScreen(planUpgradeRoute());
    }
    void cleanup() {
        // Runs after failed tests too. It undoes whatever any test may have changed, including the
        // store route and the brand that only some of them set.
        fixture.tearDown();
        unregisterRouteScreen(QStringLiteral("planUpgrade"));
        unregisterRouteScreen(QStringLiteral("store"));
        useBrand(QStringLiteral("tesk"));
    }

    // Plans are written as "v365" (VIP, 365 days) or "r30" (regular, 30 days).
    void pickDefault_data() {
        QTest::addColumn<QStringList>("plans");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("chosen");
        // The order runs 30 days, so the VIP plan of exactly 30 days wins over both the shorter
        // and the longer one.
        QTest::newRow("same length") << QStringList{"r30", "v7", "v365", "v30"} << "r30"
                                     << "v30";
        // No VIP plan reaches 730 days, so the longest one is proposed.
        QTest::newRow("longer than every VIP") << QStringList{"v30", "r730", "v365"} << "r730"
                                               << "v365";
        // There is no VIP plan of 60 days; of the longer ones, 90 and 365, the nearer is taken.
        QTest::newRow("shortest longer VIP") << QStringList{"v30", "r60", "v365", "v90"} << "r60"
                                             << "v90";
        // With regular plans only, the proposal is the longest of them, the first in the menu's
        // order.
        QTest::newRow("no VIP plans") << QStringList{"r30", "r365"} << "r30"
                                      << "r365";
        // Nothing ranks above the order's plan, so that plan itself is proposed again.
        QTest::newRow("top VIP plan") << QStringList{"v30", "v365"} << "v365"
                                      << "v365";
        // An order that is already VIP is not matched by its own length, which would propose v30
        // again.
        QTest::newRow("VIP plan below the top") << QStringList{"v7", "v365", "v30"} << "v30"
                                                << "v365";
        // Without the order's plan there is no length to compare, and the first plan of the sorted
        // list is taken.
        QTest::newRow("unknown pid") << QStringList{"r30", "v30", "v7"} << "nope"
                                     << "v30";
        QTest::newRow("no plans") << QStringList{} << "r30"
                                  << "";
    }
    void pickDefault() {
        QFETCH(QStringList, plans);
        QFETCH(QString, pid);
        QFETCH(QString, chosen);
        QList<Plan> list;
        for (const QString& code : plans)
            list << plainPlan(code, code.startsWith(QLatin1Char('v')), code.mid(1).toLongLong());
        // The call sorts the caller's list in place, which the last check relies on.
        const std::optional<Plan> plan = pickDefaultUpgradePlan(list, pid);
        // No proposal at all, as for an empty list, is compared as an empty pid.
        QCOMPARE(plan ? plan->pid.value_or(QString()) : QString(), chosen);
        // The list is left in the menu's order: VIP first, the longer first.
        QVERIFY(std::is_sorted(list.begin(), list.end(), compareUpgradePlans));
    }

    // The proposed plan with its own device count, the discount asked for them, and the amounts
    // each kind of discount answer gives.
    void defaultsAndAmounts_data() {
        // Raw JSON text, because one row needs the discount as a string holding JSON, not as an
        // object.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<double>("tradeIn");
        QTest::addColumn<double>("difference");
        QTest::addColumn<bool>("dynamic");
        // Without a price from the server the difference is worked out here: 60.00 - 10.00 =
        // 50.00.
        QTest::newRow("trade-in") << QByteArray("{\"discount\":{\"rmb\":1000}}") << 10.0 << 50.0
                                  << false;
        // A price from the server replaces that sum: 45.50 is due, not 50.00. Its presence also
        // makes the price dynamic, meaning that it depends on the device count.
        QTest::newRow("server price")
            << QByteArray("{\"discount\":{\"rmb\":1000},\"price\":{\"rmb\":4550}}") << 10.0 << 45.5
            << true;
        // The same price with dynamic switched off, which the text "0" does as well. The discount
        // as JSON text must give the same credit of 10.00.
        QTest::newRow("fixed server price")
            << QByteArray("{\"discount\":\"{\\\"rmb\\\":1000}\",\"price\":{\"rmb\":4550},"
                          "\"dynamic\":\"0\"}")
            << 10.0 << 45.5 << false;
    }
    void defaultsAndAmounts() {
        QFETCH(QByteArray, answer);
        QFETCH(double, tradeIn);
        QFETCH(double, difference);
        QFETCH(bool, dynamic);
        answerDiscount(*parseJson(answer));
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QVERIFY(page->state().upgradable);
        QCOMPARE(page->state().selectedPlan->pid, QStringLiteral("v30"));
        // The count comes from the proposed plan's 3 devices, not from the order's 2.
        QCOMPARE(page->state().deviceCount, qint64(3));
        QCOMPARE(page->deviceCountLabel()->text(), QStringLiteral("3"));
        const Json sent = service().requestsTo(kDiscountPath).first().params();
        QCOMPARE(jsonString(sent, "upgrading_from_oid"), QStringLiteral("o-9"));
        QCOMPARE(jsonString(sent, "pid"), QStringLiteral("v30"));
        QCOMPARE(jsonString(sent, "link"), QStringLiteral("3"));
        QCOMPARE(page->tradeInAmount(), std::optional<double>(tradeIn));
        QCOMPARE(page->dynamicPrice(), dynamic);
        // The total is the plan's own price for its 3 devices in every row; a server price changes
        // only the difference.
        QCOMPARE(page->total(), 60.0);
        QCOMPARE(page->difference(), difference);
        const Plan plan = *page->state().selectedPlan;
        QVERIFY(page->tradeInLabel()->text().contains(
            formatPlanPrice(plan, false, std::nullopt, tradeIn)));
        QVERIFY(
            page->totalLabel()->text().contains(formatPlanPrice(plan, false, std::nullopt, 60)));
        QVERIFY(page->differenceLabel()->text().contains(
            formatPlanPrice(plan, false, std::nullopt, difference)));
        QVERIFY(page->upgradeButton()->isEnabled());
        QVERIFY(!page->minimumLabel()->isVisible());
        // The menu lists VIP plans first, the longer first, and shows the proposal.
        QCOMPARE(page->planMenu()->count(), 5);
        QCOMPARE(page->planMenu()->currentIndex(), 1);
    }

    void noTradeInShowsNotApplicable() {
        // A successful answer without a discount is not a failure: the credit is merely absent and
        // the full 60.00 is due.
        answerDiscount(Json::object());
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QVERIFY(!page->tradeInAmount());
        QVERIFY(page->tradeInLabel()->text().contains(translate(QStringLiteral("not_applicable"))));
        QCOMPARE(page->difference(), 60.0);
    }

    // The minimum is compared in whole hundredths: 9.99 is below 10.00.
    void minimumAmount_data() {
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("shown");
        // An empty minimum leaves the setting out, so the default of 1000 hundredths applies.
        QTest::newRow("just below") << "" << qint64(999) << false << "10.0";
        QTest::newRow("at the default") << "" << qint64(1000) << true << "10.0";
        // The setting is in hundredths: 550 stands for 5.50, and 549 misses it by one.
        QTest::newRow("configured") << "550" << qint64(549) << false << "5.5";
        // Text that is no number falls back to the default, and exactly 10.00 is enough.
        QTest::newRow("unreadable") << "ten" << qint64(1000) << true << "10.0";
    }
    void minimumAmount() {
        QFETCH(QString, minimum);
        QFETCH(qint64, price);
        QFETCH(bool, allowed);
        QFETCH(QString, shown);
        if (!minimum.isEmpty())
            setConfig({{"plan_upgrade_min_amount", toStd(minimum)}});
        // The server's price is the amount due, so each row can set it to the hundredth.
        answerDiscount({{"price", {{"rmb", price}}}, {"dynamic", false}});
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QCOMPARE(page->upgradeButton()->isEnabled(), allowed);
        QCOMPARE(page->minimumLabel()->isVisible(), !allowed);
        if (!allowed)
            QCOMPARE(page->minimumLabel()->text(),
                     translate(QStringLiteral("plan_upgrade_min_amount_msg"), std::nullopt,
                               {{QStringLiteral("amount"), shown}}));
        // Below the minimum the screen does not offer the payment.
        if (!allowed) {
            // Called directly, since the disabled button would not let a click through: the method
            // has to check the minimum itself.
            page->openUpgradePayment();
            QTest::qWait(20);
            QCOMPARE(dialogHost()->openCount(), 0);
        }
    }

    // The count stays within the plan's own devices and the extras; with a price that depends
    // on them every change asks again.
    void devicePlusAndMinus() {
        // The proposed plan has 3 devices of its own, so two extras allow counts from 3 to 5.
        setConfig({{"max_extra_devices", "2"}});
        // A price without a dynamic field counts as dynamic, so the count matters to the amount.
        answerDiscount({{"discount", {{"rmb", 1000}}}, {"price", {{"rmb", 5000}}}});
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QVERIFY(page->dynamicPrice());
        QCOMPARE(discountRequests(), 1);
        QVERIFY(!page->minusButton()->isEnabled());
        QVERIFY(userClick(page->plusButton()));
        // Each change is allowed to finish before the next click, so that every click has a
        // request of its own to count.
        QTRY_VERIFY(!page->busy());
        QVERIFY(userClick(page->plusButton()));
        QTRY_VERIFY(!page->busy());
        QCOMPARE(page->state().deviceCount, qint64(5));
        QVERIFY(!page->plusButton()->isEnabled());
        // 60.00 for 3 devices is 20.00 each, so 5 cost 100.00.
        QCOMPARE(page->total(), 100.0);
        // One request on opening and one for each of the two clicks.
        QTRY_COMPARE(discountRequests(), 3);
        QCOMPARE(jsonString(service().requestsTo(kDiscountPath).last().params(), "link"),
                 QStringLiteral("5"));
        QVERIFY(userClick(page->minusButton()));
        QTRY_VERIFY(!page->busy());
        QCOMPARE(page->state().deviceCount, qint64(4));
        QVERIFY(page->plusButton()->isEnabled());
        // Another plan starts from its own count.
        page->selectUpgradePlan(page->state().plans.at(3));
        QCOMPARE(page->state().selectedPlan->pid, QStringLiteral("r365"));
        QCOMPARE(page->state().deviceCount, qint64(2));
        // The click on minus brought the fourth request and the change of plan the fifth.
        QTRY_COMPARE(discountRequests(), 5);
    }

    // A fixed price asks for nothing when the devices change.
    void fixedPriceAsksOnce() {
        // The plain answer from init carries a credit but no price, which makes the price fixed.
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QVERIFY(!page->dynamicPrice());
        QVERIFY(userClick(page->plusButton()));
        QCOMPARE(page->state().deviceCount, qint64(4));
        // A request that must not come cannot be waited for, so it gets a short time to show up
        // before the count.
        QTest::qWait(50);
        QCOMPARE(discountRequests(), 1);
    }

    // The upgrade button, a method in the dialog and its pay button: the answer replaces the
    // screen by the pending screen for the upgraded order.
    void checkoutThroughTheMethodDialog() {
        answerStore(service(), kPaymentPaths,
                    acceptingHandler({{"payurl", "https://pay.invalid/o-11"},
                                      {"mode", "qrcode"},
                                      {"oid", "o-11"},
                                      {"expire", "15"}}));
        // Exactly two methods, in this order, so the second tile is the one whose name the payment
        // must carry.
        setConfig({{"payment_methods", "alipay|wechat"}});
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        const int screens = fixture.screenCount();
        QVERIFY(userClick(page->upgradeButton()));
        PaymentMethodList* methods = nullptr;
        // The macro repeats the whole expression, assignment included, until it holds. The count
        // is checked first because top() is asked only when a dialog is open, and the click has to
        // wait until the dialog has entered.
        QTRY_VERIFY((methods = qobject_cast<PaymentMethodList*>(
                         dialogHost()->openCount() ? dialogHost()->top().dialog() : nullptr)) &&
                    dialogEntered(methods));
        const QList<PaymentMethodTile*> tiles = methods->findChildren<PaymentMethodTile*>();
        QCOMPARE(tiles.size(), 2);
        // Choosing a tile only selects the method; the pay button sends the request.
        QVERIFY(userClick(tiles.at(1)));
        QVERIFY(userClick(methods->findChild<QWidget*>(QStringLiteral("paymentMethodPay"))));
        PaymentPendingPage* pending = fixture.waitForTop<PaymentPendingPage>();
        QVERIFY(pending);
        // The count of screens stays the same because the pending screen takes this one's place
        // instead of going on top of it.
        QCOMPARE(fixture.screenCount(), screens);
        // The pending screen remembers the order that is being upgraded, not the new "o-11".
        QCOMPARE(pending->settings().fromOid, std::optional<QString>(QStringLiteral("o-9")));
        const Json sent = service().requestsTo(kPayPath).first().params();
        QCOMPARE(jsonString(sent, "method"), QStringLiteral("wechat"));
        QCOMPARE(jsonString(sent, "pid"), QStringLiteral("v30"));
        // With the count left at the plan's own 3 devices the payment sends 0, whereas the
        // discount request for the same count sends 3.
        QCOMPARE(jsonString(sent, "link"), QStringLiteral("0"));
        QCOMPARE(jsonString(sent, "upgrading_from_oid"), QStringLiteral("o-9"));
        QTRY_COMPARE(dialogHost()->openCount(), 0);
    }

    // Presses while the checkout runs send nothing more; a refusal closes the busy dialog, says
    // why and leaves the screen usable.
    void doublePressSendsOneRequest() {
        // The closed gate keeps the payment unanswered, so the checkout stays under way for as
        // long as the test needs. The handler and the test share it.
        auto gate = std::make_shared<AnswerGate>();
        answerStore(service(), kPaymentPaths, [gate](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json({{"status", "fail"}, {"reason", "sold out"}});
            answer.gate = gate;
            return answer;
        });
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        page->onUpgradePayPressed(QStringLiteral("alipay"));
        // Follows the first press without returning to the event loop, so the page must already
        // count as busy by the time the first call returns.
        page->onUpgradePayPressed(QStringLiteral("alipay"));
        QTRY_COMPARE(fixture.requestCount(kPayPath), 1);
        QVERIFY(page->checkoutBusy());
        QVERIFY(!page->plusButton()->isEnabled());
        // This press comes while the request is waiting at the service, a later moment than the
        // second one.
        page->onUpgradePayPressed(QStringLiteral("alipay"));
        gate->open();
        // Exactly one dialog means that the busy one is gone and only the message is left.
        QTRY_VERIFY(!page->checkoutBusy() && dialogHost()->openCount() == 1);
        auto* dialog = qobject_cast<MessageDialog*>(dialogHost()->top().dialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->fields().title.value_or(QString()),
                 translate(QStringLiteral("checkout_failed")));
        QCOMPARE(fixture.requestCount(kPayPath), 1);
        // The very same page must still be on top, not a new one in its place.
        QCOMPARE(fixture.topAs<PlanUpgradePage>(), page);
        QVERIFY(page->plusButton()->isEnabled());
    }

    // The order that cannot be upgraded is explained, and its button replaces the screen by the
    // store.
    void notUpgradeable_data() {
        QTest::addColumn<QString>("state");
        // An empty app stands for the running app's own word, which is known only once the test
        // runs.
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("discountFails");
        QTest::addColumn<bool>("expired");
        QTest::newRow("expired") << "disable"
                                 << "" << false << true;
        QTest::newRow("another app") << "enable"
                                     << "other-app" << false << false;
        // A refusal is an answer: the service says that this order gets no upgrade. A request that
        // fails is another matter and leads to a retry instead.
        QTest::newRow("discount refused") << "enable"
                                          << "" << true << false;
    }
    void notUpgradeable() {
        QFETCH(QString, state);
        QFETCH(QString, app);
        QFETCH(bool, discountFails);
        QFETCH(bool, expired);
        answerOrder(upgradeOrderAnswer(state, app.isEmpty() ? appGlobals().appWord() : app));
        if (discountFails)
            answerStore(service(), kUpgradeDiscountPaths, refusingHandler(QStringLiteral("no")));
        // The store button needs this route; init registers only the upgrade screen, and cleanup
        // removes both.
        registerRouteScreen(storeRoute());
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QTRY_VERIFY(!page->state().upgradable);
        QVERIFY(page->notUpgradeableView()->isVisible());
        QVERIFY(!page->upgradeView()->isVisible());
        QCOMPARE(page->notUpgradeableTitle()->text(),
                 translate(QStringLiteral("plan_not_upgradeable")));
        QCOMPARE(page->expiredTitle()->isVisible(), expired);
        QCOMPARE(page->notUpgradeableMessage()->text(),
                 translate(expired ? QStringLiteral("plan_expired_msg")
                                   : QStringLiteral("plan_not_upgradeable_msg")));
        QCOMPARE(page->storeButton()->text(),
                 translate(expired ? QStringLiteral("plan_expired_button")
                                   : QStringLiteral("plan_not_upgradeable_button")));
        // An expired order or one of another app is settled by the order alone, so no discount is
        // asked for.
        QCOMPARE(discountRequests(), discountFails ? 1 : 0);
        const int screens = fixture.screenCount();
        QTRY_COMPARE(dialogHost()->openCount(), 0);
        QVERIFY(userClick(page->storeButton()));
        QTRY_COMPARE(fixture.top()->property(kRouteNameProperty).toString(),
                     QStringLiteral("store"));
        QCOMPARE(fixture.screenCount(), screens);
    }

    // Not knowing the order or its credit is no proof that it cannot be upgraded: the screen says
    // what failed, sells nothing, and asks again when told to.
    void loadFailuresOfferARetry_data() {
        QTest::addColumn<bool>("orderFails");
        QTest::newRow("order") << true;
        QTest::newRow("discount") << false;
    }
    void loadFailuresOfferARetry() {
        QFETCH(bool, orderFails);
        // A bare status 500 says nothing about the order, unlike the refusal in notUpgradeable.
        if (orderFails)
            service().answer(kOrderPath, FakeAnswer::empty(500));
        else
            answerStore(service(), kUpgradeDiscountPaths,
                        [](const RecordedRequest&) { return FakeAnswer::empty(500); });
        registerRouteScreen(storeRoute());
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QTRY_VERIFY(page->loadFailure().has_value());
        QVERIFY(page->retryButton()->isVisible());
        QVERIFY(!page->notUpgradeableView()->isVisible());
        // Depending on which request failed, the button is hidden with its view or shown but
        // disabled; both keep the user from paying.
        QVERIFY(!page->upgradeButton()->isVisible() || !page->upgradeButton()->isEnabled());
        payingIsRefused(page);

        // Both answers are put right whichever one failed, and before the retry is pressed, since
        // the new load uses what is set at that time.
        answerOrder(upgradeOrderAnswer("enable", appGlobals().appWord()));
        answerDiscount({{"discount", {{"rmb", 1000}}}});
        QTRY_COMPARE(dialogHost()->openCount(), 0);
        QVERIFY(userClick(page->retryButton()));
        QTRY_VERIFY(!page->loadFailure().has_value() && !page->busy());
        QTRY_VERIFY(page->upgradeButton()->isEnabled());
        QVERIFY(page->upgradeView()->isVisible());
        QVERIFY(!page->retryButton()->isVisible());
        // The credit shows that the retry went all the way through to the discount.
        QCOMPARE(page->tradeInAmount(), std::optional<double>(10.0));
    }

    // The amount to pay is unknown until the discount answer is in: the upgrade button waits.
    void payWaitsForTheDiscount() {
        auto gate = std::make_shared<AnswerGate>();
        answerStore(service(), kUpgradeDiscountPaths, [gate](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json({{"status", "ok"}, {"discount", {{"rmb", 1000}}}});
            answer.gate = gate;
            return answer;
        });
        // Opened by hand, because openUpgrade waits for the load to end and the closed gate holds
        // it back.
        fixture.open(QStringLiteral("planUpgrade"), {});
        PlanUpgradePage* page = fixture.waitForTop<PlanUpgradePage>();
        QVERIFY(page);
        QTRY_COMPARE(discountRequests(), 1);
        // The view appears before the amount is known, so the button has to be held back
        // separately.
        QTRY_VERIFY(page->upgradeView()->isVisible());
        QVERIFY(!page->upgradeButton()->isEnabled());
        // A plan is already selected at this point, so the refusal has to come with its message.
        payingIsRefused(page);
        gate->open();
        QTRY_VERIFY(page->upgradeButton()->isEnabled());
    }

    void payingUpgradeOpensThePendingScreen() {
        answerOrder(upgradeOrderAnswer("enable", appGlobals().appWord(), "r30", "paying"));
        // Waits for the pending screen at once: the upgrade screen hands over to it and does not
        // stay on top.
        fixture.open(QStringLiteral("planUpgrade"), {});
        PaymentPendingPage* pending = fixture.waitForTop<PaymentPendingPage>();
        QVERIFY(pending);
        // The id is that of the order being upgraded, "o-9", not "o-10" of the upgrade itself.
        QCOMPARE(pending->settings().fromOid, std::optional<QString>(QStringLiteral("o-9")));
        QCOMPARE(discountRequests(), 0);
    }

    // A "buy" load already under way is waited for, not taken for a store without plans.
    void waitsForThePlansUnderWay() {
        auto gate = std::make_shared<AnswerGate>();
        const FakeHandler plans = plansHandler(upgradePlans());
        // Wraps the usual plans answer only to put the gate on it; the content stays the same.
        answerStore(service(), kPlansPaths, [gate, plans](const RecordedRequest& request) {
            FakeAnswer answer = plans(request);
            answer.gate = gate;
            return answer;
        });
        PlansLoad load;
        load.category = QStringLiteral("buy");
        // Started without waiting for it, so the load is still under way when the screen opens.
        detach(fixture.store.store->loadPlans(std::move(load)));
        QTRY_VERIFY(fixture.store.store->loading());
        fixture.open(QStringLiteral("planUpgrade"), {});
        PlanUpgradePage* page = fixture.waitForTop<PlanUpgradePage>();
        QVERIFY(page);
        // Long enough for a screen that took the missing plans for an empty store to finish
        // loading and fail the next check.
        QTest::qWait(100);
        QVERIFY(page->busy());
        QVERIFY(page->loadingBar()->isVisible());
        gate->open();
        QTRY_VERIFY(!page->busy());
        QVERIFY(page->state().upgradable);
        QCOMPARE(page->state().selectedPlan->pid, QStringLiteral("v30"));
        // One request in all: the screen used the load it found and did not start a second.
        QCOMPARE(fixture.requestCount(QString::fromLatin1(kPlansPaths.current)), 1);
    }

    void signedOutAsksForAnAccount() {
        // The user has to be gone before the screen opens, since its first step depends on having
        // an account.
        fixture.store.users->setUser(std::nullopt);
        fixture.open(QStringLiteral("planUpgrade"), {});
        QVERIFY(fixture.waitForTop<PlanUpgradePage>());
        QTRY_VERIFY(dialogHost()->openCount() == 1);
        QTest::qWait(50); // nothing else may follow
        QCOMPARE(dialogHost()->openCount(), 1);
        QCOMPARE(fixture.requestCount(kOrderPath), 0);
        QCOMPARE(discountRequests(), 0);
    }

    // The demo's two orders: the current one is offered the VIP year, the older one has run out.
    void demoOrders_data() {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<bool>("upgradable");
        QTest::newRow("current") << kDemoUpgradableOid << true;
        QTest::newRow("expired") << kDemoExpiredOid << false;
    }
    void demoOrders() {
        QFETCH(QString, oid);
        QFETCH(bool, upgradable);
        // Created after init, so the demo's answers take the place of the ones set there. The
        // token is handed back unchanged.
        const DemoStore demo(service(), [](const QString& token) { return token; });
        User user = signedInUser();
        // The order the screen asks about is the one named in the user's record, so the record is
        // complete before it is set.
        user.oid = oid;
        // The demo's orders are for the "tesk" app.
        appGlobals().setAppWord(QStringLiteral("tesk"));
        fixture.store.users->setUser(user);
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        QCOMPARE(page->state().upgradable, upgradable);
        if (!upgradable) {
            QVERIFY(page->expiredTitle()->isVisible());
            return;
        }
        QCOMPARE(page->state().selectedPlan->pid, QStringLiteral("202"));
        QCOMPARE(page->tradeInAmount(), std::optional<double>(15.0));
        QVERIFY(page->dynamicPrice());
        QCOMPARE(page->difference(), 234.0);
    }

    void render_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("state");
        // Two brands times two order states give four rows, and so four names of pictures.
        for (const char* word : {"velmora", "tesk"}) {
            for (const char* state : {"enable", "disable"})
                QTest::addRow("%s %s", word, state) << word << state;
        }
    }
    void render() {
        QFETCH(QString, word);
        QFETCH(QString, state);
        // The brand is switched before the answer is built, so that the order carries the app word
        // in force under that brand.
        useBrand(word);
        answerOrder(upgradeOrderAnswer(state, appGlobals().appWord()));
        answerDiscount({{"discount", {{"rmb", 1250}}}});
        PlanUpgradePage* page = openUpgrade();
        QVERIFY(page);
        // An open dialog would end up in the picture.
        QTRY_COMPARE(dialogHost()->openCount(), 0);
        // The last texts' layout runs before the picture is taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // An order in the state "enable" gives names such as plan-upgrade-tesk, the other state
        // plan-expired-tesk.
        const QString name = state == QLatin1String("enable") ? QStringLiteral("plan-upgrade-")
                                                              : QStringLiteral("plan-expired-");
        QVERIFY(renderShots(fixture.root.get(), name + word));
    }
};

// The class is declared in this source file, so moc's output is included below; without it the
// slots could not be found or linked.
TESK_TEST(PlanUpgradePageTest)

#include "tst_plan_upgrade_page.moc"
