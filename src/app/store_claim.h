#pragma once

#include "platform/store_folder_lock.h"

#include <chrono>
#include <memory>

namespace tesk {

// How long a start waits for the process that still holds the store's folder: a background run
// that gives way frees it once its last write is done.
inline constexpr std::chrono::milliseconds kStoreClaimWait{5000};

// Takes the lock on the protected store's folder for this process, the store's one writer,
// waiting at most `wait` for another process to let it go. None when another process still holds
// it; a lock that holds nothing where the folder cannot be locked.
std::unique_ptr<platform::StoreFolderLock> claimStoreFolder(std::chrono::milliseconds wait);

} // namespace tesk
