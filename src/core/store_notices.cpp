/*
 * Collects store problems until the application takes them. An unreadable key moves to
 * toldUnreadable_ when taken and is not noted again, while a write failure can be noted anew after
 * each take.
 */
#include "core/store_notices.h"

#include "core/service_registry.h"

#include <utility>

namespace tesk {

void StoreNotices::noteUnreadable(const QString& key) {
    if (unreadable_.contains(key) || toldUnreadable_.contains(key))
        return;
    unreadable_.push_back(key);
    // Emitted after the list has changed, so a directly connected slot can take the key at once.
    emit noted();
}

void StoreNotices::noteWriteFailure() {
    if (std::exchange(writeFailure_, true))
        return;
    emit noted();
}

QStringList StoreNotices::takeUnreadable() {
    toldUnreadable_ += unreadable_;
    return std::exchange(unreadable_, {});
}

bool StoreNotices::takeWriteFailure() {
    return std::exchange(writeFailure_, false);
}

StoreNotices& storeNotices() {
    return registry().instance<StoreNotices>();
}

} // namespace tesk
