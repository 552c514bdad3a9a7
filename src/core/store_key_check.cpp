/*
 * Decides at start-up whether the protected store belongs to the current key, and replaces it with
 * a fresh one when it does not. judge only reads and returns a verdict; checkStoreKey acts on it
 * while holding the secure write lock, either setting the store aside and writing a notice and a
 * fingerprint, or recording a fingerprint that is absent. The notice stays in the fresh store
 * until the functions at the end read it and remove it.
 */
#include "core/store_key_check.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"

#include <QMessageAuthenticationCode>

#include <cstdio>

namespace tesk {
namespace {

using Reason = StoreRecoveryNotice::Reason;

// Part of every recorded fingerprint: with another text here, existing stores would no longer
// match and would be set aside as written with another key.
constexpr auto kFingerprintLabel = "tesk protected store key fingerprint v1";

// These words are stored in the notice and compared again in readStoreRecoveryNotice, where
// anything but "otherKey" reads back as Damaged.
QString reasonName(Reason reason) {
    return reason == Reason::OtherKey ? QStringLiteral("otherKey") : QStringLiteral("damaged");
}

void announce(const QString& message) {
    std::fprintf(stderr, "tesk: %s\n", qPrintable(message));
    logToFileWhenReady(message);
}

// Whether any value of a store without a fingerprint decrypts with the current key.
QCoro::Task<bool> holdsReadableValues(std::shared_ptr<platform::ProtectedStore> store,
                                      QStringList keys) {
    for (const QString& key : keys) {
        // Bookkeeping entries prove nothing about the client's values: the fingerprint is not
        // encrypted, and a value kept aside has already failed to decrypt.
        if (isStoreBookkeepingKey(key))
            continue;
        const auto stored = co_await store->read(key);
        // One value that decrypts is enough, so a store with some broken values is kept rather
        // than set aside whole.
        if (stored && tryDecryptStoredText(*stored))
            co_return true;
    }
    co_return false;
}

struct Verdict {
    // Why the store cannot be used as it is; none when it can.
    std::optional<Reason> reason;
    // True only when the recorded fingerprint equals the current one; false with no reason tells
    // checkStoreKey to write it.
    bool fingerprintRecorded = false;
};

QCoro::Task<Verdict> judge(std::shared_ptr<platform::ProtectedStore> store, QString fingerprint) {
    std::optional<QString> recorded;
    QStringList keys;
    try {
        recorded = co_await store->read(keys::storeKeyFingerprint.text());
        if (!recorded)
            keys = co_await store->keys();
    } catch (const platform::StoreError& error) {
        // Only damage justifies setting the store aside. Other store errors travel on to
        // checkStoreKey, which logs them and leaves the store in place.
        if (!error.isDamaged())
            throw;
        co_return Verdict{Reason::Damaged};
    }
    if (recorded) {
        if (*recorded == fingerprint)
            co_return Verdict{std::nullopt, true};
        co_return Verdict{Reason::OtherKey};
    }
    // A store with nothing but bookkeeping counts as empty. If a start ended after writing the
    // notice but before the fingerprint, the next one finds only storeRecovery here, returns an
    // empty verdict and does not set the store aside again.
    bool values = false;
    for (const QString& key : keys)
        values = values || !isStoreBookkeepingKey(key);
    if (!values)
        co_return Verdict{};
    const bool readable = co_await holdsReadableValues(store, keys);
    if (!readable)
        co_return Verdict{Reason::OtherKey};
    logToFileWhenReady(QStringLiteral("secure store: ") + store->location() +
                       QStringLiteral(" has no key fingerprint yet; its values read with the "
                                      "current key, so it is kept and the fingerprint recorded"));
    co_return Verdict{};
}

// The first use of a store waits for the check, not for the disk: the fingerprint is written
// before anything queued after it, and when it fails the next start records it.
QCoro::Task<> recordFingerprint(std::shared_ptr<platform::ProtectedStore> store,
                                QString fingerprint) {
    // This runs detached, with no caller to receive an exception, so a failure ends in the log.
    // The arguments are taken by value because checkStoreKey may finish first.
    try {
        co_await store->write(keys::storeKeyFingerprint.text(), fingerprint);
    } catch (...) {
        logToFileWhenReady(QStringLiteral("secure store: cannot record the key fingerprint of ") +
                           store->location());
    }
}

} // namespace

QString storeKeyFingerprint(const QByteArray& key) {
    // The message comes first and the key second. The 32-byte digest gives 44 base64 characters,
    // so a fingerprint has 56 with its prefix.
    const QByteArray mac = QMessageAuthenticationCode::hash(QByteArray(kFingerprintLabel), key,
                                                            QCryptographicHash::Sha256);
    return QStringLiteral("hmac-sha256:") + QString::fromLatin1(mac.toBase64());
}

bool isStoreBookkeepingKey(const QString& key) {
    return key == keys::storeKeyFingerprint.text() || key == keys::storeRecovery.text() ||
           key.contains(QLatin1String(kUnreadableMark));
}

QString setAsideStamp() {
    // UTC with fixed-width fields makes the stamps sort by time, whatever the local time zone.
    return Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QCoro::Task<> checkStoreKey(std::shared_ptr<platform::ProtectedStore> store) {
    const QByteArray& key = appKey();
    // With a broken key of our own nothing could be read or written anyway; never set the user's
    // data aside for it.
    if (key.size() != 32 || !store)
        co_return;
    const QString fingerprint = storeKeyFingerprint(key);
    // The guard lives to the end of the coroutine, so no other holder of this lock can write
    // between the verdict and the fresh store's first entries. Without it the store is left
    // unchecked.
    auto guard = co_await secureWriteLock().acquire(secureWriteLockLimit());
    if (!guard) {
        logToFileWhenReady(QStringLiteral("secure store: the key check timed out"));
        co_return;
    }
    const QString location = store->location();
    try {
        const Verdict verdict = co_await judge(store, fingerprint);
        if (const auto reason = verdict.reason) {
            // This must come before the writes below, which go through the same store object and
            // are meant for the fresh store. The returned place goes into both the message and the
            // notice.
            const QString aside =
                co_await store->setAside(QStringLiteral("set-aside-") + setAsideStamp());
            announce(QStringLiteral("secure store: ") + location +
                     (*reason == Reason::OtherKey
                          ? QStringLiteral(" was written with another key")
                          : QStringLiteral(" cannot be read as a whole (empty, cut short, not "
                                           "a map of entries or not a file)")) +
                     QStringLiteral("; it is kept unchanged as ") + aside +
                     QStringLiteral(" and a fresh store begins"));
            const Json notice = {{"reason", toStd(reasonName(*reason))},
                                 {"setAside", toStd(aside)}};
            // The notice first: a start ended between the two writes still tells the user, and
            // the next check records the fingerprint of a store that holds nothing else.
            co_await store->write(keys::storeRecovery.text(),
                                  encryptStoredText(toJsonText(notice)));
            // Written as plain text, because judge compares it before it tries to decrypt
            // anything.
            co_await store->write(keys::storeKeyFingerprint.text(), fingerprint);
            co_return;
        }
        // Not awaited, so the start does not wait for this write; a store whose fingerprint
        // already matches needs none.
        if (!verdict.fingerprintRecorded)
            detach(recordFingerprint(store, fingerprint));
    } catch (const std::exception& error) {
        logToFileWhenReady(QStringLiteral("secure store: cannot check the key of ") + location +
                           QStringLiteral(": ") + QString::fromUtf8(error.what()));
    } catch (...) {
        logToFileWhenReady(QStringLiteral("secure store: cannot check the key of ") + location);
    }
}

QCoro::Task<std::optional<StoreRecoveryNotice>> readStoreRecoveryNotice() {
    const std::optional<Json> stored = co_await secureReadJson(keys::storeRecovery.text());
    if (!stored || !stored->is_object())
        co_return std::nullopt;
    StoreRecoveryNotice notice;
    notice.reason = jsonString(*stored, "reason") == QLatin1String("otherKey") ? Reason::OtherKey
                                                                               : Reason::Damaged;
    notice.setAsidePath = jsonString(*stored, "setAside");
    co_return notice;
}

QCoro::Task<> forgetStoreRecoveryNotice() {
    co_await secureDelete(nullptr, keys::storeRecovery.text());
}

QCoro::Task<std::optional<StoreRecoveryNotice>> takeStoreRecoveryNotice() {
    std::optional<StoreRecoveryNotice> notice = co_await readStoreRecoveryNotice();
    // Removed only once a notice was read; an entry that is absent or not an object leads to no
    // delete.
    if (notice)
        co_await forgetStoreRecoveryNotice();
    co_return notice;
}

} // namespace tesk
