/*
 * Polls for the lock on the store's folder, blocking the calling thread between attempts until it
 * has a lock or the deadline has passed.
 */
#include "app/store_claim.h"

#include "core/logging.h"
#include "platform/paths.h"

#include <QDeadlineTimer>
#include <QThread>

namespace tesk {
namespace {

constexpr unsigned long kRetryPauseMs = 100;

} // namespace

std::unique_ptr<platform::StoreFolderLock> claimStoreFolder(std::chrono::milliseconds wait) {
    const QString folder = platform::applicationSupportDirectory();
    const QDeadlineTimer deadline(wait);
    for (;;) {
        auto outcome = platform::StoreFolderLock::Outcome::Unavailable;
        auto lock = platform::StoreFolderLock::tryTake(folder, &outcome);
        if (outcome == platform::StoreFolderLock::Outcome::Unavailable)
            logDebug(QStringLiteral("store: the folder ") + folder +
                     QStringLiteral(" cannot be locked"));
        // The deadline is checked after the attempt, so even a wait of zero tries once. When time
        // runs out, the empty pointer of the last attempt is returned.
        if (lock || deadline.hasExpired())
            return lock;
        // Runs before the event loop, like the single-instance claim.
        QThread::msleep(kRetryPauseMs);
    }
}

} // namespace tesk
