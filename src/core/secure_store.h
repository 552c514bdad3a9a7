#pragma once

#include "core/async_lock.h"
#include "core/completer.h"
#include "core/json.h"

#include "platform/protected_store.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

// The registry's entry for the platform store, with the namespace of the app identity.
class SecureStore {
public:
    enum class KeyCheck { Off, BeforeFirstUse };

    // With KeyCheck::BeforeFirstUse the first call through this entry first checks that the
    // store was written with the current key and can be read as a whole (checkStoreKey).
    SecureStore(std::shared_ptr<platform::ProtectedStore> store, QString serviceName,
                KeyCheck check = KeyCheck::Off)
        : store_(std::move(store)), serviceName_(std::move(serviceName)), check_(check) {}

    platform::ProtectedStore& store() const { return *store_; }
    const QString& serviceName() const { return serviceName_; }

    // Completes once the key check has run (at once without one); the first caller runs it,
    // later ones wait for it.
    QCoro::Task<> ready();

private:
    std::shared_ptr<platform::ProtectedStore> store_;
    QString serviceName_;
    KeyCheck check_;
    bool checkStarted_ = false;
    Completer<> checked_;
};

// `appWord` + "_app_config_service".
QString appConfigServiceName();

// The registry's factory for the SecureStore entry: the platform's store, checked before first
// use.
std::shared_ptr<SecureStore> createSecureStore();
// The platform's store with its default options, checked before first use, for reads before the
// registry holds a SecureStore.
std::shared_ptr<SecureStore> defaultSecureStore(QString serviceName = {});

// The 32-byte key decoded from the `appKeyText` setting, built once per process.
const QByteArray& appKey();

// The stored form: 24 characters of base64 IV, then base64 of the AES-256-CTR ciphertext of the
// PKCS7-padded UTF-8 text. "" on any failure.
QString encryptStoredText(const QString& text);
// Reverses encryptStoredText; `padding` "PKCS7" or "" (no padding). "" on any failure.
QString decryptStoredText(const QString& stored, const QString& padding = QStringLiteral("PKCS7"));
// The same, none on failure, so a stored "" and a value that cannot be decrypted differ.
std::optional<QString> tryDecryptStoredText(const QString& stored,
                                            const QString& padding = QStringLiteral("PKCS7"));

// Every write and deletion through secureWrite is serialised by this lock.
AsyncLock& secureWriteLock();
// How long a write may wait for the lock and write; tests shorten it.
std::chrono::milliseconds& secureWriteLockLimit();

// Encrypts and writes `value` under `key`, or deletes the key when there is no value. A value
// that cannot be encrypted gives false and leaves the stored one alone. When this process read
// the key's stored value and could not read it (it did not decrypt, or not into what the key
// holds: stored_shapes.h), that value is first kept aside under "key.unreadable-DATE" (if it is
// still there), so a default written over it loses nothing. A write that fails for good is noted
// for the user (store_notices.h).
// Platform failures are retried, each attempt queued on the lock again.
// Never throws: false on failure, a lock time-out included.
QCoro::Task<bool> secureWrite(std::optional<QString> value, QString key,
                              std::shared_ptr<SecureStore> store = nullptr, int retries = 5);
// None when absent or unreadable; "" when the stored text cannot be decrypted or decrypts into
// something the key never holds (logged and noted for the user once, by the key's name, never
// its content).
QCoro::Task<std::optional<QString>>
secureRead(QString key, std::shared_ptr<SecureStore> store = nullptr, int retries = 5);
// secureRead decoded as JSON; none when the read gives none or no JSON (including "").
QCoro::Task<std::optional<Json>> secureReadJson(QString key,
                                                std::shared_ptr<SecureStore> store = nullptr);
// The store's own deletion: no lock, no retry. False on failure.
QCoro::Task<bool> secureDelete(std::shared_ptr<SecureStore> store, QString key);

} // namespace tesk
