/*
 * Drives the store screen inside an app root with a fake service behind it, by clicks, key presses
 * and direct calls, and checks what the page shows and which requests it sends. The page tests
 * start with openStore(), which navigates and waits for a selected plan, or with openWithPlan(),
 * which also clicks the plan's card. Remote configuration, brand and route registrations are
 * global: a test sets them before opening the page if the page must start with them, and cleanup
 * puts them back. Coupon and payment answers come from handlers, some of them gated so that the
 * selection can change while a check is on its way. The second class builds InAppStoreView on its
 * own, without a root, and checks its status line.
 */
#include "account/screens/account_required_sheet.h"
#include "api/remote_config.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "core/remote_switches.h"
#include "store/plan_texts.h"
#include "store/prices.h"
#include "store/screens/coupon_input.h"
#include "store/screens/device_stepper.h"
#include "store/screens/in_app_store_view.h"
#include "store/screens/payment_method_list.h"
#include "store/screens/plan_card.h"
#include "store/screens/plan_section.h"
#include "store/screens/store_page.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/icon_button.h"
#include "ui/tier_tab.h"

#include "store_fixture.h"

#include "support/home_root.h"
#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// Two regular plans (the second recommended) and a VIP plan, each for 2 devices; the first
// regular plan costs 30.00.
Json storePlans() {
    // The marks travel inside the plan's price map.
    const auto recommended = [](qint64 rmb) {
        // The price map travels as JSON text inside the plan's JSON, so it is serialised before it
        // goes in. Amounts are in hundredths; the display price is half as much again, so 5000 is
        // shown beside 7500.
        return Json{{"price", toStd(toJsonText(Json{{"rmb", rmb},
                                                    {"rmb_display", rmb + rmb / 2},
                                                    {"time_display", 43200},
                                                    {"recommended", true}}))}};
    };
    // Plan 11 has the lowest weight among the regular plans but is not recommended, so choosing
    // the first plan and choosing the recommended one give different results, 11 and 12.
    return Json::array({
        planEntry("11", "basic", "money", 3000, 1),
        planEntry("12", "basic", "money", 5000, 2, recommended(5000)),
        planEntry("21", "vip", "money", 8000, 1, recommended(8000)),
    });
}

// Formats the expected amount with the store's own formatter, so tests compare amounts, not
// currency layouts. The amount is in whole units, 30.0 for a price of 3000, and the page must have
// a plan selected because the optional is read unchecked.
QString priceOf(const StorePage* page, double amount) {
    return formatPlanPrice(*page->selectedPlan(), false, std::nullopt, amount);
}

} // namespace

class StorePageTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;
    // Holds the router and with it the screens the tests look at, so page pointers obtained from
    // openStore() are good only until cleanup() resets it.
    std::unique_ptr<AppRoot> root;

    // The store once its plans are in and the shown section has made its choice.
    StorePage* openStore(QVariantMap params = {}) {
        NavigateOptions options;
        options.routeParams = std::move(params);
        navigateTo(QStringLiteral("store"), root->router()->currentScreen(), options);
        StorePage* page = nullptr;
        // The current screen is looked up again on each poll, because until the navigation is done
        // it is a different screen and the cast gives null. Plans and selection are both awaited,
        // since the choice is made after the plans arrive. After 5 s without them the caller gets
        // a null page and must check for it.
        const bool shown = QTest::qWaitFor(
            [&] {
                page = qobject_cast<StorePage*>(root->router()->currentScreen());
                return page && !fixture.store->regularPlans().isEmpty() && page->selectedPlan();
            },
            5000);
        return shown ? page : nullptr;
    }

    // Returns a reference into the store's own lists, so it should be used at once and not kept
    // across a reload. Both money lists are searched; point plans are not.
    const Plan& plan(const QString& pid) const {
        for (const QList<Plan>* list : {&fixture.store->regularPlans(), &fixture.store->vipPlans()})
            for (const Plan& entry : *list)
                if (entry.pid == pid)
                    return entry;
        // Static, so that an unknown pid still yields a valid reference, to a plan without a pid.
        static const Plan none;
        return none;
    }

    // The page with the plan `pid` selected, as its card selects it.
    StorePage* openWithPlan(const QString& pid, QVariantMap params = {}) {
        // Returns null if the page does not open, the card is not on the visible tab, the click
        // fails or the checkout stays hidden. One check in the test thus covers the whole path.
        StorePage* page = openStore(std::move(params));
        if (!page)
            return nullptr;
        // Needs the plan's tab to be the one shown, because cardOf() skips cards that are not
        // visible.
        PlanCard* card = cardOf(page, pid);
        if (!card || !userClick(card))
            return nullptr;
        return page->selectedPlan()->pid == pid && page->checkoutArea()->isVisible() ? page
                                                                                     : nullptr;
    }

    static PlanCard* cardOf(StorePage* page, const QString& pid) {
        // Section 0 holds the regular plans and section 1 the VIP ones. A card on the tab not
        // shown counts as missing, since a user could not click it.
        for (int index : {0, 1}) {
            for (PlanCard* card : page->section(index)->cards())
                if (card->plan().pid == pid && card->isVisible())
                    return card;
        }
        return nullptr;
    }

    void setConfig(Json config) {
        // Replaces the whole configuration, so a key set by an earlier call is gone unless it is
        // given again.
        appGlobals().remoteConfig = std::move(config);
        // The coupon switch is a separate global that the tests derive themselves: "on" enables
        // it, and any other text or a missing key turns it off. It has to be set before the signal
        // below, which makes an open page read the new values.
        remoteConfigState().couponsEnabled =
            appGlobals().remoteConfig.value("enable_coupon", std::string()) == "on";
        emit remoteConfigNotifier().applied();
    }

    // Opens the coupon field and types `code` into it.
    static void typeCoupon(StorePage* page, const QString& code) {
        page->toggleCouponInput();
        QTest::keyClicks(page->couponInput()->field(), code);
    }

    // Counts what reached the service, including any repeat by the request layer, so tests compare
    // against an earlier count or look at the first or last request.
    QList<RecordedRequest> couponChecks() const {
        return fixture.service->requestsTo(QLatin1String(kCouponPaths.current));
    }

private slots:
    // The plans handler and the route must be in place before a test navigates, or the store route
    // would be unknown and its load unanswered.
    void init() {
        QVERIFY(fixture.setUp());
        answerPlans(*fixture.service, storePlans());
        registerRouteScreen(storeRoute());
        root = startRootAtHome();
        fixture.signIn();
    }

    // The root goes first, so that no screen is still using the store and the service when the
    // fixture is torn down. The configuration and the brand are reset because some tests change
    // them.
    void cleanup() {
        root.reset();
        unregisterRouteScreen(QStringLiteral("store"));
        appGlobals().remoteConfig = Json::object();
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    void typeChoosesTheFirstTab_data() {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<int>("tab");
        QTest::newRow("vip") << QVariantMap{{"type", "vip"}} << 1;
        QTest::newRow("regular") << QVariantMap{{"type", "regular"}} << 0;
        // The type is matched exactly: "Vip" is not "vip" and falls back to the regular tab, like
        // a missing type.
        QTest::newRow("other") << QVariantMap{{"type", "Vip"}} << 0;
        QTest::newRow("none") << QVariantMap{} << 0;
    }
    void typeChoosesTheFirstTab() {
        QFETCH(QVariantMap, params);
        QFETCH(int, tab);
        StorePage* page = openStore(params);
        QVERIFY(page);
        QCOMPARE(page->currentTab(), tab);
        QVERIFY(page->tab(tab)->isChecked());
        // The other tab is a click away.
        QVERIFY(userClick(page->tab(1 - tab)));
        QCOMPARE(page->currentTab(), 1 - tab);
    }

    // Without a preselection the shown tier's recommended plan is chosen; a preselected VIP plan
    // is chosen and its tab shown.
    void firstChoice_data() {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("tab");
        QTest::newRow("recommended") << QVariantMap{} << "12" << 0;
        QTest::newRow("recommended VIP") << QVariantMap{{"type", "vip"}} << "21" << 1;
        // A plan can be named in two ways, by "id" with the value "plan-21" or by "pid" with the
        // bare "21".
        QTest::newRow("VIP by id") << QVariantMap{{"id", "plan-21"}} << "21" << 1;
        // The type asks for the VIP tab, but the named plan is a regular one, and the plan wins:
        // tab 0 is shown.
        QTest::newRow("regular by pid") << QVariantMap{{"type", "vip"}, {"pid", "11"}} << "11" << 0;
    }
    void firstChoice() {
        QFETCH(QVariantMap, params);
        QFETCH(QString, pid);
        QFETCH(int, tab);
        StorePage* page = openStore(params);
        QVERIFY(page);
        QCOMPARE(page->selectedPlan()->pid, pid);
        // The tab may change to the plan's own just after the selection is made, so it is polled
        // and not compared once.
        QTRY_COMPARE(page->currentTab(), tab);
        QVERIFY(cardOf(page, pid)->isSelected());
    }

    // The route's device count applies to the first selection, within the plan's own count and
    // the extra devices allowed.
    void routeDevicesAreClamped_data() {
        QTest::addColumn<QString>("devices");
        QTest::addColumn<qint64>("count");
        // Plan 11 covers 2 devices and the default allowance is 20 more, so the range is 2 to 22.
        // A count of 5 stays, 1 is raised to 2, 50 is cut to 22, and text that is no number gives
        // the plan's own 2.
        QTest::newRow("within") << "5" << qint64(5);
        QTest::newRow("below the plan's") << "1" << qint64(2);
        QTest::newRow("above the extras") << "50" << qint64(22);
        QTest::newRow("no number") << "many" << qint64(2);
    }
    void routeDevicesAreClamped() {
        QFETCH(QString, devices);
        QFETCH(qint64, count);
        // The route has already selected plan 11 when its card is clicked, so this also shows that
        // the click does not reset the count.
        StorePage* page =
            openWithPlan(QStringLiteral("11"), {{"id", "plan-11"}, {"devices", devices}});
        QVERIFY(page);
        QCOMPARE(page->deviceCount(), count);
        QCOMPARE(page->deviceCountLabel()->text(), QString::number(count));
    }

    void routeDevicesApplyOnlyToTheFirstSelection() {
        StorePage* page = openStore({{"pid", "11"}, {"devices", "5"}});
        QVERIFY(page);
        QCOMPARE(page->selectedPlan()->pid, QStringLiteral("11"));
        QCOMPARE(page->deviceCount(), qint64(5));
        // Clicking the plan that is already selected is no new selection, so the count of 5 stays.
        QVERIFY(userClick(cardOf(page, QStringLiteral("11"))));
        QCOMPARE(page->deviceCount(), qint64(5));
        // Another plan starts from its own count of 2; the route's 5 has been used up by the first
        // selection.
        QVERIFY(userClick(cardOf(page, QStringLiteral("12"))));
        QCOMPARE(page->deviceCount(), qint64(2));
        // Without a selection there is nothing to pay for, so the checkout area is hidden.
        page->selectStorePlan(std::nullopt);
        QVERIFY(!page->checkoutArea()->isVisible());
    }

    void deviceButtonsKeepTheCountInRange() {
        // Two extra devices on top of the plan's own 2 give a range of 2 to 4. The count starts at
        // the bottom, where minus is off, and two clicks take it to the top, where plus goes off.
        setConfig({{"max_extra_devices", "2"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        QTRY_COMPARE(page->maxExtraDevices(), 2);
        QCOMPARE(page->deviceCount(), qint64(2));
        QVERIFY(!page->minusButton()->isEnabled());
        QVERIFY(userClick(page->plusButton()));
        QVERIFY(userClick(page->plusButton()));
        QCOMPARE(page->deviceCount(), qint64(4));
        QVERIFY(!page->plusButton()->isEnabled());
        QCOMPARE(page->deviceLabel()->text(), translate(QStringLiteral("checkout_device_plural")));
        QVERIFY(userClick(page->minusButton()));
        QCOMPARE(page->deviceCount(), qint64(3));
        // Going down from 4 to 3 leaves the upper limit, which must switch the plus button on
        // again.
        QVERIFY(page->plusButton()->isEnabled());
    }

    // An unreadable allowance is the default one; a negative one is none, never fewer devices
    // than the plan's own.
    void extraDevicesAllowance_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("allowed");
        // 20 is the default allowance, the same one that makes 22 the upper limit in
        // routeDevicesAreClamped_data().
        QTest::newRow("unreadable") << "abc" << 20;
        QTest::newRow("negative") << "-3" << 0;
        QTest::newRow("none") << "0" << 0;
    }
    void extraDevicesAllowance() {
        QFETCH(QString, setting);
        QFETCH(int, allowed);
        setConfig({{"max_extra_devices", toStd(setting)}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        QTRY_COMPARE(page->maxExtraDevices(), allowed);
        // Even with a setting of -3 the count is the plan's own 2, not 2 - 3. With no extras
        // allowed the range is a single value and both buttons are off.
        QCOMPARE(page->deviceCount(), devicesPerPrice(*page->selectedPlan()));
        QCOMPARE(page->plusButton()->isEnabled(), allowed > 0);
        QVERIFY(!page->minusButton()->isEnabled());
    }

    // A reload that changes the selected plan's price changes what the checkout shows and
    // charges: the reloaded plan is the selection, and its coupon is checked again.
    void reloadedPlanIsWhatIsCharged() {
        // The same final price of 25.00 is given to both checks, so the page's final price cannot
        // show that the second one happened; the number of requests does.
        answerStore(*fixture.service, kCouponPaths,
                    acceptingHandler({{"final_prices", {{"rmb", 2500}}}}));
        setConfig({{"enable_coupon", "on"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        typeCoupon(page, QStringLiteral("SAVE10"));
        page->applyCoupon();
        QTRY_VERIFY(page->couponApplied() && !page->checkoutBusy());
        // The busy dialog has to be gone before the reload button can be clicked.
        QTRY_COMPARE(dialogHost()->openCount(), 0);
        // Taken once the first check has settled, so a higher number later can only come from the
        // reload.
        const int checks = int(couponChecks().size());
        Json dearer = storePlans();
        // Only the first plan's price changes, from 30.00 to 40.00; its pid stays 11, which is how
        // the page can find the selection again in the new list.
        dearer[0] = planEntry("11", "basic", "money", 4000, 1);
        answerPlans(*fixture.service, dearer);
        QVERIFY(userClick(page->section(0)->reloadButton()));
        // Reads the price from the page's selected plan, not from the store's list: a page that
        // held on to its old copy would still say 30.00 here.
        QTRY_COMPARE(planPriceIn(*page->selectedPlan(), QStringLiteral("rmb")),
                     std::optional<double>(40.0));
        QCOMPARE(page->listPriceLabel()->text(),
                 priceForDevicesText(*page->selectedPlan(), page->deviceCount()));
        QTRY_VERIFY(int(couponChecks().size()) > checks);
        QTRY_VERIFY(page->couponApplied() && !page->checkoutBusy());
        QCOMPARE(page->finalPriceLabel()->text(), priceOf(page, 25.0));
    }

    // The list price is the plan's for its own devices scaled to the count, and the checkout
    // pays for the devices above the plan's own.
    void listPriceAndCheckoutFollowTheCount_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("link");
        QTest::newRow("plan's own") << 0 << 30.0 << "0";
        // The plan costs 30.00 for 2 devices, so 3 devices cost 30 / 2 * 3 = 45.00, and the
        // request's "link" carries just the 1 device above the plan's own.
        QTest::newRow("one more") << 1 << 45.0 << "1";
    }
    void listPriceAndCheckoutFollowTheCount() {
        QFETCH(int, extra);
        QFETCH(double, price);
        QFETCH(QString, link);
        // The payment is refused on purpose: the test looks at the request that was sent and needs
        // no further screen.
        answerStore(*fixture.service, kPaymentPaths, refusingHandler(QStringLiteral("no")));
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        for (int step = 0; step < extra; ++step)
            QVERIFY(userClick(page->plusButton()));
        QCOMPARE(page->listPriceLabel()->text(), priceOf(page, price));
        page->onStoreCheckoutPressed(QStringLiteral("alipay"));
        QTRY_COMPARE(fixture.service->requestsTo(QLatin1String(kPaymentPaths.current)).size(), 1);
        const Json sent =
            fixture.service->requestsTo(QLatin1String(kPaymentPaths.current)).last().params();
        QCOMPARE(jsonString(sent, "link"), link);
        QCOMPARE(jsonString(sent, "pid"), QStringLiteral("11"));
    }

    // A user's whole way through the store: the VIP tab, a plan's card, the checkout button, a
    // method in the dialog and its pay button; the answer's QR code opens the pending screen.
    void checkoutThroughTheMethodDialog() {
        registerRouteScreen(paymentPendingRoute());
        // An answer with the mode "qrcode" leads to the pending screen, so its route has to be
        // registered before the payment.
        answerStore(*fixture.service, kPaymentPaths,
                    acceptingHandler({{"payurl", "https://pay.invalid/o-7"},
                                      {"mode", "qrcode"},
                                      {"oid", "o-7"},
                                      {"expire", "15"}}));
        // The setting lists the methods separated by "|", in the order of their tiles, so the
        // second tile is "wechat".
        setConfig({{"payment_methods", "alipay|wechat"}});
        StorePage* page = openStore();
        QVERIFY(page);
        QVERIFY(userClick(page->tab(1)));
        // The VIP cards become visible after the tab changes, and cardOf() returns null until
        // then.
        QTRY_VERIFY(cardOf(page, QStringLiteral("21")));
        QVERIFY(userClick(cardOf(page, QStringLiteral("21"))));
        QCOMPARE(page->selectedPlan()->pid, QStringLiteral("21"));
        QVERIFY(userClick(page->checkoutButton()));
        PaymentMethodList* methods = nullptr;
        // The assignment is inside the condition so that each poll looks at the dialog now on top.
        // The count is checked before top() is asked, and dialogEntered() holds back the clicks
        // until the dialog has finished coming in.
        QTRY_VERIFY((methods = qobject_cast<PaymentMethodList*>(
                         dialogHost()->openCount() ? dialogHost()->top().dialog() : nullptr)) &&
                    dialogEntered(methods));
        const QList<PaymentMethodTile*> tiles = methods->findChildren<PaymentMethodTile*>();
        QCOMPARE(tiles.size(), 2);
        QVERIFY(userClick(tiles.at(1)));
        QVERIFY(userClick(methods->findChild<QWidget*>(QStringLiteral("paymentMethodPay"))));
        QTRY_COMPARE(root->router()->currentScreen()->property(kRouteNameProperty).toString(),
                     QStringLiteral("paymentPending"));
        const Json sent =
            fixture.service->requestsTo(QLatin1String(kPaymentPaths.current)).first().params();
        QCOMPARE(jsonString(sent, "method"), QStringLiteral("wechat"));
        QCOMPARE(jsonString(sent, "pid"), QStringLiteral("21"));
        // The list of methods and the busy dialog must both be gone, or they would cover the
        // pending screen.
        QTRY_COMPARE(dialogHost()->openCount(), 0);
        // cleanup() removes the "store" route only, so this one is taken out by the test that
        // added it.
        unregisterRouteScreen(QStringLiteral("paymentPending"));
    }

    // A refused payment closes the busy dialog and says why; the selection stays.
    void refusedCheckoutShowsTheReason() {
        answerStore(*fixture.service, kPaymentPaths, refusingHandler(QStringLiteral("sold out")));
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        page->onStoreCheckoutPressed(QStringLiteral("alipay"));
        // Both conditions are needed: the busy dialog also counts as one open dialog, so a count
        // of 1 alone could be met before the answer has come.
        QTRY_VERIFY(!page->checkoutBusy() && dialogHost()->openCount() == 1);
        auto* dialog = qobject_cast<MessageDialog*>(dialogHost()->top().dialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->fields().title.value_or(QString()),
                 translate(QStringLiteral("checkout_failed")));
        // The service's refusal, as the payment path words it.
        QCOMPARE(dialog->lines().size(), 1);
        QVERIFY(!dialog->lines().first().isEmpty());
        QCOMPARE(page->selectedPlan()->pid, QStringLiteral("11"));
    }

    void signedOutCheckoutAsksForAnAccount() {
        // A payment would be accepted if it were sent, so the absence of a request below is due to
        // the missing account and not to a refusal.
        answerStore(*fixture.service, kPaymentPaths, acceptingHandler());
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        // The user signs out with the page open and the plan already clicked, so the account is
        // checked at the press itself, not just when the page opens.
        fixture.users->setUser(std::nullopt);
        page->onStoreCheckoutPressed(QStringLiteral("alipay"));
        page->applyCoupon();
        QTRY_VERIFY(dialogHost()->openCount() > 0);
        QTest::qWait(50); // nothing else may follow
        QVERIFY(fixture.service->requestsTo(QLatin1String(kPaymentPaths.current)).isEmpty());
        QVERIFY(couponChecks().isEmpty());
    }

    // The coupon answers: a map without "invalid_coupons" accepts the code, whatever else it
    // holds; a rejected code or a failed check empties the list and shows the warning.
    // A final price is read as a plan's price is; without a readable one the list price stands
    // alone, never a price of nothing. A check that got no answer is no verdict on the coupon:
    // it says why and offers to ask again.
    void couponAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // -1: no final price shown.
        QTest::addColumn<double>("finalPrice");
        // Final prices are in hundredths like the plans' own, so 2990 is shown as 29.90; the next
        // row sends the same amount as text and must give the same result.
        QTest::newRow("final price")
            << 200 << QByteArray(R"({"status":"ok","final_prices":{"rmb":2990}})") << "applied"
            << 29.9;
        QTest::newRow("final price as text")
            << 200 << QByteArray(R"({"status":"ok","final_prices":{"rmb":"2990"}})") << "applied"
            << 29.9;
        // A null "invalid_coupons" rejects nothing. The code is applied, but without a final price
        // the list price stands alone.
        QTest::newRow("null rejection, no final price")
            << 200 << QByteArray(R"({"status":"ok","invalid_coupons":null})") << "applied" << -1.0;
        // The plan is priced under "rmb", so an amount under "usd" says nothing about it and is
        // not shown in its place.
        QTest::newRow("final price under another key")
            << 200 << QByteArray(R"({"status":"ok","final_prices":{"usd":2990}})") << "applied"
            << -1.0;
        QTest::newRow("final price unreadable")
            << 200 << QByteArray(R"({"status":"ok","final_prices":{"rmb":"soon"}})") << "applied"
            << -1.0;
        // The rejection outweighs the final price in the same answer.
        QTest::newRow("rejected with a price")
            << 200
            << QByteArray(R"({"status":"ok","invalid_coupons":["X"],"final_prices":{"rmb":2990}})")
            << "invalid" << -1.0;
        // A refusal by the service is a verdict on the code, so it ends as invalid, unlike the 503
        // in the next row, which says nothing about it.
        QTest::newRow("refused") << 200
                                 << QByteArray(R"({"status":"fail","reason":"no such coupon"})")
                                 << "invalid" << -1.0;
        QTest::newRow("service down") << 503 << QByteArray("{}") << "retry" << -1.0;
    }
    void couponAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(double, finalPrice);
        const bool accepted = outcome == QLatin1String("applied");
        // The body is sent as raw text so that nulls and values of the wrong type reach the page
        // exactly as the row writes them.
        answerStore(*fixture.service, kCouponPaths, [status, body](const RecordedRequest&) {
            return FakeAnswer::text(body, status, "application/json");
        });
        setConfig({{"enable_coupon", "on"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        CouponInput* input = page->couponInput();
        QVERIFY(input->isVisible());
        QVERIFY(userClick(input->toggleButton()));
        QVERIFY(input->field()->isVisible());
        // Enter in the field checks the code as the apply button does.
        QTest::keyClicks(input->field(), QStringLiteral("SAVE10"));
        QTest::keyClick(input->field(), Qt::Key_Return);
        // The dialog's dismiss button asks again here, so the count taken before the click must
        // grow. The service still answers 503 and the dialog returns; closing it directly ends the
        // loop without another check.
        if (outcome == QLatin1String("retry")) {
            QTRY_VERIFY(topDialogNamed("storeRetryDialog"));
            const int checks = int(couponChecks().size());
            QVERIFY(userClick(topDialogNamed("storeRetryDialog")
                                  ->findChild<StyledButton*>(QStringLiteral("dialogDismiss"))));
            QTRY_VERIFY(couponChecks().size() > checks);
            QTRY_VERIFY(topDialogNamed("storeRetryDialog"));
            dialogHost()->top().close();
        }
        QTRY_VERIFY(!page->checkoutBusy() && dialogHost()->openCount() == 0);
        // One check; the request layer may try a failing service again.
        QVERIFY(!couponChecks().isEmpty());
        // The first check is read because the retry row sends several; they all concern the one
        // code typed above.
        const Json sent = couponChecks().first().params();
        QCOMPARE(jsonStrings(sent.value("coupons", Json())), QStringList{QStringLiteral("SAVE10")});
        QCOMPARE(page->couponApplied(), accepted);
        QCOMPARE(page->couponInvalid(), outcome == QLatin1String("invalid"));
        QCOMPARE(page->invalidCouponLine()->isVisible(), outcome == QLatin1String("invalid"));
        // An applied code is locked so that the field cannot differ from what the checkout sends;
        // a rejected one stays open to be corrected.
        QCOMPARE(input->field()->isReadOnly(), accepted);
        QCOMPARE(page->finalPriceLabel()->isVisible(), finalPrice >= 0);
        if (finalPrice >= 0)
            QCOMPARE(page->finalPriceLabel()->text(), priceOf(page, finalPrice));
        // The list price is struck out only beside a final price.
        QCOMPARE(page->listPriceLabel()->styleSheet().contains(QStringLiteral("line-through")),
                 finalPrice >= 0);
        QVERIFY(!page->listPriceLabel()->text().isEmpty());
        // The list holds what goes with a payment, so a rejected or unanswered code must not
        // remain in it.
        QCOMPARE(page->appliedCoupons().isEmpty(), !accepted);
    }

    // An applied coupon goes with the checkout, is checked again for a new count, and the same
    // code stands once; cleared, the typed text stays for another try.
    void appliedCouponFollowsTheSelection() {
        // The number decides the answer: check 1 is the apply button, 2 the repeated apply, 3 the
        // change to three devices. An extra or a missing check would shift the refusal to another
        // step.
        int checks = 0;
        answerStore(*fixture.service, kCouponPaths, [&checks](const RecordedRequest&) {
            ++checks;
            // The third check (three devices) refuses the code.
            return FakeAnswer::json(
                checks == 3 ? Json{{"status", "ok"}, {"invalid_coupons", {"SAVE10"}}}
                            : Json{{"status", "ok"}, {"final_prices", {{"rmb", 2000}}}});
        });
        answerStore(*fixture.service, kPaymentPaths, refusingHandler(QStringLiteral("later")));
        setConfig({{"enable_coupon", "on"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        CouponInput* input = page->couponInput();
        typeCoupon(page, QStringLiteral("SAVE10"));
        QVERIFY(userClick(input->applyButton()));
        QTRY_VERIFY(page->couponApplied() && !page->checkoutBusy());
        // Applying the same code again sends a second check, but the list must still hold "SAVE10"
        // once, or the payment below would send it twice.
        page->applyCoupon();
        QTRY_COMPARE(checks, 2);
        QTRY_VERIFY(!page->checkoutBusy());
        QCOMPARE(page->appliedCoupons(), QStringList{QStringLiteral("SAVE10")});

        page->onStoreCheckoutPressed(QStringLiteral("alipay"));
        QTRY_COMPARE(fixture.service->requestsTo(QLatin1String(kPaymentPaths.current)).size(), 1);
        // The refused payment leaves its message dialog open; it is closed further down, before
        // the plus button is clicked.
        QTRY_VERIFY(!page->checkoutBusy() && dialogHost()->openCount() == 1);
        const Json paid =
            fixture.service->requestsTo(QLatin1String(kPaymentPaths.current)).first().params();
        QCOMPARE(jsonStrings(paid.value("coupons", Json())), QStringList{QStringLiteral("SAVE10")});
        dialogHost()->top().close();
        // Goes from 2 to 3 devices, so the third check carries "link" 1.
        QVERIFY(userClick(page->plusButton()));
        QTRY_COMPARE(checks, 3);
        QTRY_VERIFY(page->couponInvalid());
        QCOMPARE(jsonString(couponChecks().last().params(), "link"), QStringLiteral("1"));
        QVERIFY(page->appliedCoupons().isEmpty());
        // The refusal takes the coupon out of the list and unlocks the field but does not empty
        // it, so the user can correct the code instead of typing it again.
        QVERIFY(!input->field()->isReadOnly());
        QCOMPARE(input->code(), QStringLiteral("SAVE10"));
    }

    void clearingKeepsTheCode() {
        answerStore(*fixture.service, kCouponPaths,
                    acceptingHandler({{"final_prices", {{"rmb", 2000}}}}));
        setConfig({{"enable_coupon", "on"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        CouponInput* input = page->couponInput();
        typeCoupon(page, QStringLiteral("SAVE10"));
        QVERIFY(userClick(input->applyButton()));
        QTRY_VERIFY(page->couponApplied() && !page->checkoutBusy());
        // Waits for the busy dialog to go, as it would otherwise take the click on the clear
        // button.
        QTRY_VERIFY(dialogHost()->openCount() == 0);
        QVERIFY(userClick(input->clearButton()));
        QVERIFY(!page->couponApplied());
        QVERIFY(page->appliedCoupons().isEmpty());
        QCOMPARE(input->code(), QStringLiteral("SAVE10"));
        // The final price belonged to the coupon, so it goes with it, and the apply button returns
        // so that the kept code can be checked again.
        QVERIFY(!page->finalPriceLabel()->isVisible());
        QVERIFY(input->applyButton()->isVisible());
    }

    // A check that answers after the plan changed is not taken for the new plan: the new plan is
    // checked, and its answer is the one shown.
    void lateCouponAnswerIsDropped() {
        // Holds the answers back until open() is called. It is shared because both the handler's
        // answers and this test use it; once opened, it lets the second check through as well.
        auto gate = std::make_shared<AnswerGate>();
        answerStore(*fixture.service, kCouponPaths, [gate](const RecordedRequest&) {
            FakeAnswer answer =
                FakeAnswer::json({{"status", "ok"}, {"final_prices", {{"rmb", 100}}}});
            answer.gate = gate;
            return answer;
        });
        setConfig({{"enable_coupon", "on"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        typeCoupon(page, QStringLiteral("SAVE10"));
        page->applyCoupon();
        // The request must have reached the service before the plan changes, or there would be no
        // late answer to drop.
        QTRY_COMPARE(couponChecks().size(), 1);
        // Selected by a direct call and not by a click, because the check under way has its dialog
        // over the page.
        page->selectStorePlan(plan(QStringLiteral("12")));
        gate->open();
        QTRY_COMPARE(couponChecks().size(), 2);
        // Both answers carry the same price of 1.00, so it is the pid of the second request that
        // proves the new plan was checked.
        QCOMPARE(jsonString(couponChecks().last().params(), "pid"), QStringLiteral("12"));
        QTRY_VERIFY(!page->checkoutBusy() && page->couponApplied());
        QTRY_VERIFY(dialogHost()->openCount() == 0);
        QCOMPARE(page->selectedPlan()->pid, QStringLiteral("12"));
        QCOMPARE(page->finalPriceLabel()->text(), priceOf(page, 1.0));
    }

    // A check that answers after the device count changed is not taken for the new count: the
    // new count is checked, and its answer is the one shown.
    void couponAnswerForAnotherCountIsDropped() {
        auto gate = std::make_shared<AnswerGate>();
        answerStore(*fixture.service, kCouponPaths, [gate](const RecordedRequest& request) {
            const bool extra = jsonString(request.params(), "link") == QLatin1String("1");
            FakeAnswer answer = FakeAnswer::json(
                {{"status", "ok"}, {"final_prices", {{"rmb", extra ? 5400 : 2700}}}});
            // Only the check for the plan's own 2 devices is held back. The prices differ, 27.00
            // for that count and 54.00 with one extra device, so a page that took the late answer
            // would show 27.00.
            if (!extra)
                answer.gate = gate;
            return answer;
        });
        setConfig({{"enable_coupon", "on"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        typeCoupon(page, QStringLiteral("SAVE10"));
        page->applyCoupon();
        QTRY_COMPARE(couponChecks().size(), 1);
        // The busy dialog is open now and would take a click, so the stepper's signal is emitted
        // directly to change the count from 2 to 3.
        QTRY_VERIFY(dialogHost()->openCount() == 1);
        // The count changes while the check is on its way.
        emit page->findChild<DeviceStepper*>()->stepRequested(1);
        QCOMPARE(page->deviceCount(), devicesPerPrice(*page->selectedPlan()) + 1);
        gate->open();
        QTRY_COMPARE(couponChecks().size(), 2);
        QCOMPARE(jsonString(couponChecks().last().params(), "link"), QStringLiteral("1"));
        QTRY_VERIFY(page->couponApplied() && !page->checkoutBusy());
        QCOMPARE(page->finalPriceLabel()->text(), priceOf(page, 54.0));
    }

    // The second press of a double click on "Check out" lands on the list it opened, which
    // stays.
    void doubleClickOnCheckoutKeepsTheMethods() {
        setConfig({{"payment_methods", "alipay|wechat"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        // The events go to the window and not to the button, so the second press reaches whatever
        // lies at that point by then, as with a real mouse.
        QWidget* window = page->window();
        StyledButton* checkout = page->checkoutButton();
        const QPoint at = checkout->mapTo(window, checkout->rect().center());
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(dialogHost()->openCount() == 1 &&
                    qobject_cast<PaymentMethodList*>(dialogHost()->top().dialog()));
        // Gives the second press time to take effect: a list that it closes, or a second dialog
        // that it opens, would show in the checks that follow.
        QTest::qWait(300);
        QCOMPARE(dialogHost()->openCount(), 1);
        QVERIFY(qobject_cast<PaymentMethodList*>(dialogHost()->top().dialog()));
    }

    // The shop pop-up of the configuration shows over the store once it opens.
    void shopPopupShowsOverTheStore() {
        // Set before the page opens, since the pop-up belongs to the opening of the store.
        setConfig({{"shop_popup", "Spring sale: every plan 20 % off"}});
        StorePage* page = openStore();
        QVERIFY(page);
        QTRY_VERIFY(topDialogNamed("shopPopupDialog"));
    }

    // With a coupon applied, a narrow window shows only the final price.
    void narrowWindowHidesTheListPrice_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("listShown");
        // The two rows stand on either side of the limit: at 390 the list price gives way, at 391
        // both prices fit.
        QTest::newRow("narrow") << 390 << false;
        QTest::newRow("wide") << 391 << true;
    }
    void narrowWindowHidesTheListPrice() {
        QFETCH(int, width);
        QFETCH(bool, listShown);
        answerStore(*fixture.service, kCouponPaths,
                    acceptingHandler({{"final_prices", {{"rmb", 2000}}}}));
        setConfig({{"enable_coupon", "on"}});
        root->resize(width, 720);
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        // Without a coupon the list price is shown even at 390, as it is then the only price on
        // the page.
        QVERIFY(page->listPriceLabel()->isVisible());
        typeCoupon(page, QStringLiteral("SAVE10"));
        page->applyCoupon();
        QTRY_VERIFY(page->couponApplied());
        QVERIFY(page->finalPriceLabel()->isVisible());
        QCOMPARE(page->listPriceLabel()->isVisible(), listShown);
    }

    void noticeBarFollowsTheConfiguration() {
        StorePage* page = openStore();
        QVERIFY(page);
        QVERIFY(!page->noticeBar()->isVisible());
        // The page is already open, so the bar has to follow the signal that setConfig() emits;
        // the same page shows it without being opened again.
        setConfig({{"shop_notice_bar", "Half price this week"}});
        QVERIFY(page->noticeBar()->isVisible());
        QCOMPARE(page->noticeBar()->text(), QStringLiteral("Half price this week"));
    }

    void reloadsWhenTheUserTypeChanges() {
        StorePage* page = openStore();
        QVERIFY(page);
        // Counted after the page has opened, so the loads that belong to opening it are not
        // mistaken for the reload.
        const qsizetype before =
            fixture.service->requestsTo(QLatin1String(kPlansPaths.current)).size();
        // Signing out makes the user anonymous.
        fixture.users->setUser(std::nullopt);
        QTRY_COMPARE(fixture.service->requestsTo(QLatin1String(kPlansPaths.current)).size(),
                     before + 1);
        // The same type again loads nothing.
        fixture.users->setUser(std::nullopt);
        // A request that should not come cannot be waited for, so the event loop runs for a moment
        // before the count is compared again.
        QTest::qWait(50);
        QCOMPARE(fixture.service->requestsTo(QLatin1String(kPlansPaths.current)).size(),
                 before + 1);
    }

    void render_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void render() {
        QFETCH(QString, word);
        // The brand is switched before the page is opened, so that the page is built with it;
        // cleanup() switches back.
        useBrand(word);
        answerStore(*fixture.service, kCouponPaths,
                    acceptingHandler({{"final_prices", {{"rmb", 4050}}}}));
        // The picture is meant to hold as much as possible: notice bar, applied coupon and both
        // prices. Three devices of plan 11 list at 45.00, and the final price of 4050 is 40.50.
        setConfig({{"enable_coupon", "on"}, {"shop_notice_bar", "Half price for new accounts"}});
        StorePage* page = openWithPlan(QStringLiteral("11"));
        QVERIFY(page);
        QVERIFY(userClick(page->plusButton()));
        typeCoupon(page, QStringLiteral("DEMO10"));
        page->applyCoupon();
        // Waits for the dialogs to close, or the busy one would lie over the page in the picture.
        QTRY_VERIFY(page->couponApplied() && dialogHost()->openCount() == 0);
        QVERIFY(renderShots(root.get(), QStringLiteral("store-") + word));
    }
};

// The store's own section says why it shows no plans while the store is not available and plans
// without it are not to be shown.
class InAppStoreViewTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        answerPlans(*fixture.service, storePlans());
    }
    void cleanup() {
        appGlobals().remoteConfig = Json::object();
        // Set by the "in review" row and global, so it is switched off again for the rows after
        // it.
        remoteConfigState().appReviewSwitch = false;
        fixture.tearDown();
    }

    void statusWhileTheStoreIsNotAvailable_data() {
        QTest::addColumn<QString>("showPlans");
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("status");
        // Before the store has been asked, its availability is unknown, and the view says that it
        // is connecting, not that the store is unavailable.
        QTest::newRow("not asked, plans hidden")
            << "off" << false << false << "iap_store_connecting";
        QTest::newRow("unavailable, plans hidden")
            << "off" << false << true << "iap_store_unavailable";
        // The configuration allows plans without the store, but the review switch overrides it, so
        // the status stays. The last row differs only in that switch and shows the plans.
        QTest::newRow("unavailable, in review") << "on" << true << true << "iap_store_unavailable";
        QTest::newRow("unavailable, plans shown") << "on" << false << true << "";
    }
    void statusWhileTheStoreIsNotAvailable() {
        QFETCH(QString, showPlans);
        QFETCH(bool, review);
        QFETCH(bool, asked);
        QFETCH(QString, status);
        appGlobals().remoteConfig = {{"no_iap_show_plan", toStd(showPlans)}};
        remoteConfigState().appReviewSwitch = review;
        if (asked) {
            PlansLoad load;
            load.category = QStringLiteral("buy");
            // Makes the load ask the platform's store too. The answer here is false, which differs
            // from the empty value that stands for "not asked yet".
            load.askStore = true;
            bool done = false;
            fixture.store->loadPlans(std::move(load)).then([&done](const PlansLoadResult&) {
                done = true;
            });
            QTRY_VERIFY(done);
            QCOMPARE(fixture.store->storeAvailable(), std::optional<bool>(false));
        }
        // Built after the load, so it finds the availability already settled and its first state
        // can be checked without waiting.
        InAppStoreView view(
            std::nullopt, [](const std::optional<Plan>&) {}, std::nullopt, std::nullopt);
        if (status.isEmpty()) {
            QVERIFY(!view.statusLine());
            // The view itself is not shown on screen, so isVisible() would be false for every
            // child; isHidden() tells whether the section was hidden on purpose.
            QVERIFY(!view.section(0)->isHidden());
        } else {
            QVERIFY(view.statusLine());
            QCOMPARE(view.statusLine()->text(), translate(status));
            QVERIFY(view.section(0)->isHidden());
        }
    }
};

// Both classes are registered from this one source file, and the moc file included below serves
// the two of them.
TESK_TEST(StorePageTest)
TESK_TEST(InAppStoreViewTest)

#include "tst_store_page.moc"
