#include "platform/file_protected_store.h"

namespace tesk::platform {

// The values arrive encrypted already; the file's own mode keeps other users out.
std::shared_ptr<ProtectedStore> createPlatformProtectedStore() {
    return std::make_shared<FileProtectedStore>(protectedStorePath("protected-store.json"));
}

} // namespace tesk::platform
