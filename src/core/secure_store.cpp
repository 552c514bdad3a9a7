#include "core/secure_store.h"

#include "core/app_globals.h"
#include "core/crypto.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/store_key_check.h"
#include "core/store_notices.h"
#include "core/stored_shapes.h"

#include <QSet>

#include <cstdio>
#include <utility>

namespace tesk {
namespace {

constexpr int kIvLength = 16;
constexpr int kIvTextLength = 24;

// The process's secure writes: one at a time, each waiting at most `limit` for its turn.
struct SecureWrites {
    AsyncLock lock;
    std::chrono::milliseconds limit{30000};
    // The values this process read and could not decrypt, or that decrypted into something their
    // key never holds, by store and key: a write over one keeps the old text aside first.
    QSet<QString> unreadable;
    // Whether the failure of the writes under way was told; a write that lands resets it.
    bool failureTold = false;
};
SecureWrites& secureWrites() {
    return registry().instance<SecureWrites>();
}

std::shared_ptr<platform::ProtectedStore> protectedStoreOfThisProcess() {
    if (auto factory = registry().get<platform::ProtectedStoreFactory>())
        return factory->create();
    return platform::defaultProtectedStore();
}

std::shared_ptr<SecureStore> resolve(std::shared_ptr<SecureStore> store) {
    if (store)
        return store;
    return registry().get<SecureStore>();
}

QSet<QString>& unreadableValues() {
    return secureWrites().unreadable;
}

QString unreadableId(const SecureStore& store, const QString& key) {
    return store.store().location() + u'\n' + key;
}

// What a stored text reads as: none when it does not decrypt or decrypts into something its key
// never holds, with `why` saying which.
std::optional<QString> readableValue(const QString& key, const QString& stored,
                                     QString* why = nullptr) {
    auto text = tryDecryptStoredText(stored);
    if (!text) {
        if (why)
            *why = QStringLiteral("cannot be decrypted");
        return std::nullopt;
    }
    if (!holdsItsKindOfValue(key, *text)) {
        if (why)
            *why = QStringLiteral("is damaged (it does not read as what the key holds)");
        return std::nullopt;
    }
    return text;
}

void noteUnreadable(const SecureStore& store, const QString& key, const QString& why) {
    const QString id = unreadableId(store, key);
    if (unreadableValues().contains(id))
        return;
    unreadableValues().insert(id);
    // The name only: the stored text may still hold something of the user's.
    logToFile(QStringLiteral("secure store: the stored value of \"") + key + QStringLiteral("\" ") +
              why + QStringLiteral("; it is kept aside before anything is written over it"));
    storeNotices().noteUnreadable(key);
}

// Runs under the write lock, before `key` is written.
QCoro::Task<> keepUnreadableValue(std::shared_ptr<SecureStore> target, QString key) {
    const QString id = unreadableId(*target, key);
    if (!unreadableValues().contains(id))
        co_return;
    const auto stored = co_await target->store().read(key);
    if (stored && !readableValue(key, *stored)) {
        const QString aside = key + QLatin1String(kUnreadableMark) + setAsideStamp();
        co_await target->store().write(aside, *stored);
        logToFile(QStringLiteral("secure store: the value of \"") + key +
                  QStringLiteral("\" that could not be read is kept as \"") + aside +
                  QStringLiteral("\""));
    }
    unreadableValues().remove(id);
}

// A write that has failed for good, its retries spent: the stored copy stays as it was, and the
// user's changes live on in memory. Told on stderr and in the log (which may be on the same full
// disk) once for each run of failures.
void reportWriteFailure(const QString& key, const QString& why) {
    if (std::exchange(secureWrites().failureTold, true))
        return;
    const QString message = QStringLiteral("secure store: cannot write \"") + key +
                            QStringLiteral("\" (") + why +
                            QStringLiteral("); the stored copy stays as it was");
    std::fprintf(stderr, "tesk: %s\n", qPrintable(message));
    logToFile(message);
    storeNotices().noteWriteFailure();
}

} // namespace

QCoro::Task<> SecureStore::ready() {
    if (check_ == KeyCheck::Off)
        co_return;
    Completer<> done = checked_;
    if (checkStarted_) {
        co_await done;
        co_return;
    }
    checkStarted_ = true;
    co_await checkStoreKey(store_);
    done.complete();
}

QString appConfigServiceName() {
    return appGlobals().appWord() + QStringLiteral("_app_config_service");
}

std::shared_ptr<SecureStore> createSecureStore() {
    return defaultSecureStore(appConfigServiceName());
}

std::shared_ptr<SecureStore> defaultSecureStore(QString serviceName) {
    return std::make_shared<SecureStore>(protectedStoreOfThisProcess(), std::move(serviceName),
                                         SecureStore::KeyCheck::BeforeFirstUse);
}

const QByteArray& appKey() {
    static const QByteArray key = [] {
        const QString text = settings().text("appKeyText");
        auto decoded = crypto::base64DecodeStrict(text.toLatin1());
        if (text.size() != 44 || !decoded || decoded->size() != 32) {
            qWarning("settings: appKeyText is not 44 characters of base64 for 32 bytes");
            return QByteArray();
        }
        return *decoded;
    }();
    return key;
}

QString encryptStoredText(const QString& text) {
    const QByteArray iv = crypto::secureRandomBytes(kIvLength);
    if (iv.size() != kIvLength)
        return {};
    auto cipher = crypto::aes256Ctr(appKey(), iv, crypto::pkcs7Pad(text.toUtf8()));
    if (!cipher)
        return {};
    return QString::fromLatin1(crypto::base64Encode(iv) + crypto::base64Encode(*cipher));
}

QString decryptStoredText(const QString& stored, const QString& padding) {
    return tryDecryptStoredText(stored, padding).value_or(QString());
}

std::optional<QString> tryDecryptStoredText(const QString& stored, const QString& padding) {
    if (stored.size() < kIvTextLength)
        return {};
    const QByteArray latin = stored.toLatin1();
    auto iv = crypto::base64DecodeStrict(latin.left(kIvTextLength));
    auto cipher = crypto::base64DecodeStrict(latin.mid(kIvTextLength));
    if (!iv || iv->size() != kIvLength || !cipher)
        return std::nullopt;
    auto plain = crypto::aes256Ctr(appKey(), *iv, *cipher);
    if (!plain)
        return std::nullopt;
    if (padding == QLatin1String("PKCS7")) {
        auto unpadded = crypto::pkcs7Unpad(*plain);
        if (!unpadded)
            return std::nullopt;
        plain = std::move(unpadded);
    }
    // A wrong key gives bytes that are rarely valid UTF-8 even when the padding happens to fit.
    QString text = QString::fromUtf8(*plain);
    if (text.toUtf8() != *plain)
        return std::nullopt;
    return text;
}

AsyncLock& secureWriteLock() {
    return secureWrites().lock;
}

std::chrono::milliseconds& secureWriteLockLimit() {
    return secureWrites().limit;
}

QCoro::Task<bool> secureWrite(std::optional<QString> value, QString key,
                              std::shared_ptr<SecureStore> store, int retries) {
    auto target = resolve(store);
    if (!target)
        co_return false;
    co_await target->ready();
    std::optional<QString> stored;
    if (value) {
        QString encrypted = encryptStoredText(*value);
        // Deleting instead would lose the stored value for a fault of ours.
        if (encrypted.isEmpty()) {
            logToFile(QStringLiteral("secure store: cannot encrypt the value of \"") + key +
                      QStringLiteral("\"; the stored one stays"));
            co_return false;
        }
        stored = std::move(encrypted);
    }
    bool retry = false;
    {
        auto guard = co_await secureWriteLock().acquire(secureWriteLockLimit());
        if (!guard) {
            logDebug(QStringLiteral("secure store: write of ") + key +
                     QStringLiteral(" timed out"));
            co_return false;
        }
        try {
            co_await keepUnreadableValue(target, key);
            if (stored)
                co_await target->store().write(key, *stored);
            else
                co_await target->store().remove(key);
            secureWrites().failureTold = false;
            co_return true;
        } catch (const platform::StoreError& error) {
            const QString why = QString::fromUtf8(error.what());
            logDebug(QStringLiteral("secure store: write of ") + key + QStringLiteral(" failed: ") +
                     why);
            retry = error.isPlatformFailure() && retries > 0;
            if (!retry)
                reportWriteFailure(key, why);
        } catch (...) {
            logDebug(QStringLiteral("secure store: write of ") + key + QStringLiteral(" failed"));
            reportWriteFailure(key, QStringLiteral("unknown error"));
        }
    }
    if (retry)
        co_return co_await secureWrite(std::move(value), std::move(key), target, retries - 1);
    co_return false;
}

QCoro::Task<std::optional<QString>> secureRead(QString key, std::shared_ptr<SecureStore> store,
                                               int retries) {
    auto target = resolve(store);
    if (!target)
        co_return std::nullopt;
    co_await target->ready();
    for (;;) {
        try {
            auto stored = co_await target->store().read(key);
            if (!stored)
                co_return std::nullopt;
            QString why;
            auto text = readableValue(key, *stored, &why);
            if (!text) {
                noteUnreadable(*target, key, why);
                co_return QString();
            }
            co_return *text;
        } catch (const platform::StoreError& error) {
            if (!error.isPlatformFailure() || retries <= 0)
                co_return std::nullopt;
            --retries;
        } catch (...) {
            co_return std::nullopt;
        }
    }
}

QCoro::Task<std::optional<Json>> secureReadJson(QString key, std::shared_ptr<SecureStore> store) {
    auto text = co_await secureRead(std::move(key), std::move(store));
    if (!text)
        co_return std::nullopt;
    co_return parseJson(*text);
}

QCoro::Task<bool> secureDelete(std::shared_ptr<SecureStore> store, QString key) {
    auto target = resolve(store);
    if (!target)
        co_return false;
    co_await target->ready();
    try {
        co_await target->store().remove(key);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace tesk
