#include "account/sign_in.h"

#include "account/account_change.h"
#include "account/account_requests.h"
#include "account/input_validators.h"
#include "api/api_client.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"

#include <QPointer>

namespace tesk {

namespace {

// The account as remembered: the digits of a phone number, else the trimmed text.
QString rememberedAccount(const QString& account) {
    return isPhoneNumber(account) ? normalizePhoneDigits(account) : account.trimmed();
}

} // namespace

QCoro::Task<DeviceSessions> runDeviceLimitCheck(UserModel* model, QString password,
                                                QString account) {
    QPointer<UserModel> self(model);
    DeviceSessions sessions;
    std::exception_ptr failure;
    try {
        QCoro::Task<DeviceSessions> check = checkDeviceLimit(accountClient(), password, account);
        sessions = co_await std::move(check);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throwAccountFailure(self, failure, true);
    const QString remembered = rememberedAccount(account);
    // Another account than the remembered one has not dismissed this one's home notice. The
    // remembered form is compared, so a phone number typed with spaces is still the same account.
    std::optional<QString> previous;
    try {
        previous = co_await secureRead(keys::savedUsername);
    } catch (...) {
        // An unreadable name counts as none.
    }
    if (previous.value_or(QString()) != remembered)
        detach(preferenceStoreInstance()->setPreference(keys::hideHomeNotice, Json(false)));
    // Started, not awaited: the sign-in goes on while they are written.
    detach(secureWrite(remembered, keys::savedUsername));
    detach(secureWrite(password, keys::savedPassword));
    co_return sessions;
}

QCoro::Task<std::optional<User>> signIn(UserModel* model, QString password,
                                        std::optional<QString> tokenId, QString account) {
    if (model->busy())
        co_return std::nullopt;
    const BusyScope busy(model);
    QCoro::Task<User> request = requestSignIn(accountClient(), password, account, tokenId);
    QCoro::Task<User> change = completeAccountChange(model, std::move(request), false);
    User user = co_await std::move(change);
    co_return user;
}

QDebug operator<<(QDebug debug, const StoredCredentials& credentials) {
    const QDebugStateSaver saver(debug);
    debug.nospace() << "StoredCredentials(" << credentials.account << ", password: ***)";
    return debug;
}

QCoro::Task<std::optional<StoredCredentials>> loadStoredCredentials() {
    std::optional<QString> account;
    std::optional<QString> password;
    try {
        account = co_await secureRead(keys::savedUsername);
        password = co_await secureRead(keys::savedPassword);
    } catch (...) {
        co_return std::nullopt;
    }
    // Each one fills its own field: a remembered account without a password still saves
    // typing it again.
    if (!account && !password)
        co_return std::nullopt;
    co_return StoredCredentials{account.value_or(QString()), password.value_or(QString())};
}

} // namespace tesk
