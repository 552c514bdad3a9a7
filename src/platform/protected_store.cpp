/*
 * Hands out the platform's store; which one is settled at link time.
 */
#include "platform/protected_store.h"

namespace tesk::platform {

std::shared_ptr<ProtectedStore> createPlatformProtectedStore();

std::shared_ptr<ProtectedStore> defaultProtectedStore() {
    return createPlatformProtectedStore();
}

} // namespace tesk::platform
