#pragma once

#include "api/api_client.h"
#include "connection/app_context.h"
#include "core/json.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include "support/await_task.h"
#include "support/memory_protected_store.h"
#include "support/process_state.h"

#include <QString>

#include <memory>
#include <optional>

namespace tesk::test {

// The services that most parts look up, fresh for each test: the process values reset, a secure
// store over an in-memory protected store and an ApiClient in the registry, and an app context
// where the parts need one.
struct BaseServices {
    std::shared_ptr<MemoryProtectedStore> memory;
    std::shared_ptr<SecureStore> store;
    std::shared_ptr<ApiClient> client;
    std::shared_ptr<AppContext> context;

    void registerBaseServices(bool withContext) {
        memory = std::make_shared<MemoryProtectedStore>();
        store = std::make_shared<SecureStore>(memory, QStringLiteral("tesk_app_config_service"));
        resetProcessState();
        registry().registerSingleton(store);
        client = std::make_shared<ApiClient>();
        registry().registerSingleton(client);
        if (withContext) {
            context = std::make_shared<AppContext>();
            registerAppContext(context);
        }
    }

    // What the secure store holds under `key`, decoded as JSON.
    std::optional<Json> stored(const QString& key) {
        return awaitTask(secureReadJson(key, store)).value_or(std::nullopt);
    }
};

} // namespace tesk::test
