#pragma once

#include "platform/protected_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tesk {

// What the name of a value kept aside holds between the key and the date: "deviceID" that could
// not be decrypted is kept as "deviceID.unreadable-20261216T012934Z".
inline constexpr const char* kUnreadableMark = ".unreadable-";

// The fingerprint of `key`: "hmac-sha256:" and the base64 of HMAC-SHA256(key, fixed label).
QString storeKeyFingerprint(const QByteArray& key);

// Whether `key` is one of the store's own entries or a value kept aside, not a value of the client.
bool isStoreBookkeepingKey(const QString& key);

// The date part of the names things are set aside under, from the clock.
QString setAsideStamp();

// Checks once, before the store is used, that it can be read as a whole and was written with the
// current key. When the recorded fingerprint is another key's, or the store cannot be read as a
// whole, or a store from before the fingerprint holds values none of which decrypt, the store is
// set aside whole, a fresh one begins with the fingerprint and a recovery entry, and the log and
// stderr say where the old one lies. A store from before the fingerprint whose values decrypt is
// adopted: its fingerprint is recorded. Never throws; a store it cannot check is left alone.
QCoro::Task<> checkStoreKey(std::shared_ptr<platform::ProtectedStore> store);

// Why a store was set aside, and where it lies now.
struct StoreRecoveryNotice {
    enum class Reason { OtherKey, Damaged };
    Reason reason = Reason::Damaged;
    QString setAsidePath;
};

// The recovery entry of the registry's store, left in place.
QCoro::Task<std::optional<StoreRecoveryNotice>> readStoreRecoveryNotice();
// Removes the entry, so the user is told once.
QCoro::Task<> forgetStoreRecoveryNotice();
// Both: the entry removed as it is read.
QCoro::Task<std::optional<StoreRecoveryNotice>> takeStoreRecoveryNotice();

} // namespace tesk
