#pragma once

#include "core/app_globals.h"
#include "core/clock.h"
#include "core/settings.h"
#include "core/stored_keys.h"
#include "store/pending_transactions.h"
#include "store/purchase_flow.h"

#include "store_fixture.h"

#include "support/fake_purchase_service.h"
#include "support/recording_parts.h"

#include <QDateTime>
#include <QTest>

#include <memory>

namespace tesk::test {

// The store fixture in a store edition: a fake purchase service that knows the products of two
// plans (a consumable one for the regular plan "12", a subscription for the VIP plan "21"), a
// recording purchase UI, the clock fixed and the user signed in.
struct PurchaseFixture : StoreFixture {
    std::shared_ptr<FakePurchaseService> purchases;
    std::shared_ptr<RecordingPurchaseUi> ui;

    // The bundle identifier is read once per process: a test class calls this before anything
    // else reads it (initTestCase), and every test again for the channel.
    static void useStoreEdition() {
        Settings::overlay(
            Json{{"bundleId", "com.lumatesk.appstore"}, {"appChannel", "tesk_appstore"}});
    }

    // For initTestCase: false when the process read its bundle identifier before.
    static bool enterStoreEdition() {
        useStoreEdition();
        return appGlobals().storeEdition();
    }
    static constexpr const char* kNoStoreEdition =
        "the bundle identifier was read before this class ran; run the class alone";

    static QDateTime now() { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC); }

    bool setUp() {
        if (!StoreFixture::setUp())
            return false;
        useStoreEdition();
        Clock::setNow(now());
        purchases = std::make_shared<FakePurchaseService>();
        StoreProductDetails subscription = storeProductDetails("vip.year", "US$29.99");
        subscription.periodUnits = 1;
        subscription.periodUnitName = QStringLiteral("YEAR");
        purchases->products = {storeProductDetails("month.1"), subscription};
        registry().replaceSingleton<PurchaseService>(purchases);
        ui = install<RecordingPurchaseUi>();
        signIn();
        return true;
    }

    void tearDown() {
        purchases.reset();
        ui.reset();
        StoreFixture::tearDown();
    }

    // The plans answer with this build's store product ids in each plan's "desc".
    static Json storePlans() {
        const auto desc = [](const char* id) {
            return Json{
                {"desc", toStd(toJsonText(Json{{"com.lumatesk.appstore", Json::array({id})}}))}};
        };
        return Json::array({planEntry("12", "basic", "money", 1500, 1, desc("month.1")),
                            planEntry("21", "vip", "money", 3000, 1, desc("vip.year"))});
    }

    // Loads the plans and attaches the store's products; false when the load did not end.
    bool loadStorePlans() {
        answerPlans(*service, storePlans());
        PlansLoad load;
        load.category = QStringLiteral("buy");
        load.token = QStringLiteral("session-token-1");
        load.askStore = true;
        const std::optional<PlansLoadResult> result = awaitTask(store->loadPlans(std::move(load)));
        return result && result->loaded;
    }

    bool setUpWithPlans() { return setUp() && loadStorePlans(); }

    // Waits until the changes of the pending transactions started without waiting have landed.
    static void settle() { (void)awaitTask(readPendingTransactions()); }

    std::optional<Json> pendingStored() { return stored(keys::pendingTransactions); }
};

} // namespace tesk::test
