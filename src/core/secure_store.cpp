#include "core/secure_store.h"

#include "core/app_globals.h"
#include "core/crypto.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "core/settings.h"

namespace tesk {
namespace {

constexpr int kIvLength = 16;
constexpr int kIvTextLength = 24;

std::chrono::milliseconds& lockLimit() {
    static std::chrono::milliseconds limit{30000};
    return limit;
}

std::shared_ptr<SecureStore> resolve(std::shared_ptr<SecureStore> store) {
    if (store)
        return store;
    return registry().get<SecureStore>();
}

} // namespace

QString appConfigServiceName() {
    return appGlobals().appWord() + QStringLiteral("_app_config_service");
}

std::shared_ptr<SecureStore> createSecureStore() {
    return std::make_shared<SecureStore>(platform::defaultProtectedStore(), appConfigServiceName());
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
    if (stored.size() < kIvTextLength)
        return {};
    const QByteArray latin = stored.toLatin1();
    auto iv = crypto::base64DecodeStrict(latin.left(kIvTextLength));
    auto cipher = crypto::base64DecodeStrict(latin.mid(kIvTextLength));
    if (!iv || iv->size() != kIvLength || !cipher)
        return {};
    auto plain = crypto::aes256Ctr(appKey(), *iv, *cipher);
    if (!plain)
        return {};
    if (padding == QLatin1String("PKCS7")) {
        auto unpadded = crypto::pkcs7Unpad(*plain);
        if (!unpadded)
            return {};
        plain = std::move(unpadded);
    }
    // A wrong key gives bytes that are rarely valid UTF-8 even when the padding happens to fit.
    QString text = QString::fromUtf8(*plain);
    if (text.toUtf8() != *plain)
        return {};
    return text;
}

AsyncLock& secureWriteLock() {
    static AsyncLock lock;
    return lock;
}

std::chrono::milliseconds secureWriteLockLimit() {
    return lockLimit();
}

void setSecureWriteLockLimit(std::chrono::milliseconds limit) {
    lockLimit() = limit;
}

QCoro::Task<bool> secureWrite(std::optional<QString> value, QString key,
                              std::shared_ptr<SecureStore> store, int retries) {
    auto target = resolve(store);
    if (!target)
        co_return false;
    std::optional<QString> stored;
    if (value) {
        QString encrypted = encryptStoredText(*value);
        if (!encrypted.isEmpty())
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
            if (stored)
                co_await target->store().write(key, *stored);
            else
                co_await target->store().remove(key);
            co_return true;
        } catch (const platform::StoreError& error) {
            logDebug(QStringLiteral("secure store: write of ") + key + QStringLiteral(" failed: ") +
                     QString::fromUtf8(error.what()));
            retry = error.isPlatformFailure() && retries > 0;
        } catch (...) {
            logDebug(QStringLiteral("secure store: write of ") + key + QStringLiteral(" failed"));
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
    for (;;) {
        try {
            auto stored = co_await target->store().read(key);
            if (!stored)
                co_return std::nullopt;
            co_return decryptStoredText(*stored);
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
    try {
        co_await target->store().remove(key);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace tesk
