#include "platform/protected_store.h"

namespace tesk::platform {

std::shared_ptr<ProtectedStore> createPlatformProtectedStore();

namespace {
ProtectedStoreFactory& factorySlot() {
    static ProtectedStoreFactory factory;
    return factory;
}
} // namespace

std::shared_ptr<ProtectedStore> defaultProtectedStore() {
    if (auto& factory = factorySlot())
        return factory();
    return createPlatformProtectedStore();
}

void setProtectedStoreFactory(ProtectedStoreFactory factory) {
    factorySlot() = std::move(factory);
}

} // namespace tesk::platform
