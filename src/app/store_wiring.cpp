#include "app/store_wiring.h"

#include "api/api_client.h"
#include "core/service_registry.h"
#include "store/access_model.h"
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
    if (!registry().isRegistered<StoreAccounts>())
        registry().replaceSingleton<StoreAccounts>(
            std::make_shared<ModelStoreAccounts>(store, accesses));
}

} // namespace tesk
