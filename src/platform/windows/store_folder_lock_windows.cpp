#include "platform/store_folder_lock.h"

namespace tesk::platform {

// The single-instance pipe is named per user and the protected store is one per user, so the
// single-instance lock already keeps a second writer out.
std::unique_ptr<StoreFolderLock> StoreFolderLock::tryTake(const QString&, Outcome* outcome) {
    if (outcome)
        *outcome = Outcome::Taken;
    return std::unique_ptr<StoreFolderLock>(new StoreFolderLock(-1));
}

StoreFolderLock::~StoreFolderLock() = default;

} // namespace tesk::platform
