/*
 * Fills the registry with the store's parts in the order they depend on each other: the two models
 * on the shared API client, then the accounts that answer through both, the dialogs, and last the
 * purchase subscription. A part found in the registry is kept, and the later ones are built on it.
 */
#include "app/store_wiring.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "core/app_globals.h"
#include "core/service_registry.h"
#include "store/access_model.h"
#include "store/purchase_flow.h"
#include "store/purchase_service.h"
#include "store/purchase_subscription.h"
#include "store/screens/purchase_flow_ui.h"
#include "store/store_accounts.h"
#include "store/store_model.h"

#include <memory>

namespace tesk {

void wireStore() {
    auto client = registry().get<ApiClient>();
    auto store = registry().get<StoreModel>();
    if (!store) {
        store = std::make_shared<StoreModel>(client);
        registry().replaceSingleton(store);
    }
    auto accesses = registry().get<AccessModel>();
    if (!accesses) {
        accesses = std::make_shared<AccessModel>(client);
        registry().replaceSingleton(accesses);
    }
    // Both pointers hold the registered models by now, found or new, so the accounts share them
    // with the rest of the program.
    if (!registry().isRegistered<StoreAccounts>())
        registry().replaceSingleton<StoreAccounts>(
            std::make_shared<ModelStoreAccounts>(store, accesses));
    if (!registry().isRegistered<PurchaseFlowUi>())
        registry().replaceSingleton<PurchaseFlowUi>(std::make_shared<ScreenPurchaseFlowUi>());
    // Only store editions have a purchase stream to follow; no platform here registers one.
    const auto purchases = registry().get<PurchaseService>();
    if (appGlobals().storeEdition() && purchases &&
        !registry().isRegistered<PurchaseSubscription>())
        registry().replaceSingleton(
            std::make_shared<PurchaseSubscription>(userModelOf(), purchases));
}

} // namespace tesk
