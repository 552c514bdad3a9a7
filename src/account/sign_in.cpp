#include "account/sign_in.h"

#include "account/account_api.h"
#include "account/account_change.h"
#include "account/input_checks.h"
#include "account/input_validators.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"

#include <QPointer>

namespace tesk {

namespace {

ReasonText credentialInvalid(const QString& typeWord) {
    return {{QStringLiteral("not found"), QStringLiteral("not found email"),
             QStringLiteral("not found phone"), QStringLiteral("invalid user or password")},
            {typeWord + QStringLiteral("_login_credential_invalid"),
             QStringLiteral("login_credential_invalid")}};
}

ReasonText deviceLimitReached() {
    return {{QStringLiteral("invalid link")}, {QStringLiteral("device_limit_reached")}};
}

InputChecks requiredFields(const AccountForm& form, const QString& password) {
    InputChecks checks;
    checks.rule(form.account.isEmpty() || password.isEmpty(),
                {QStringLiteral("email_or_phone_login_required_fields"),
                 form.typeWord + QStringLiteral("_login_required_fields"),
                 QStringLiteral("login_required_fields")});
    return checks;
}

// The account as remembered: the digits of a phone number, else the trimmed text.
QString rememberedAccount(const QString& account) {
    return isPhoneNumber(account) ? normalizePhoneDigits(account) : account.trimmed();
}

} // namespace

QCoro::Task<DeviceSessions> checkDeviceLimit(std::shared_ptr<ApiClient> client, QString password,
                                             QString account) {
    const AccountForm form = accountForm(account);
    requiredFields(form, password)
        .rule(containsInvalidInput(form.account) || containsInvalidInput(password),
              {QStringLiteral("invalid_character")})
        .throwOnFailure();

    QCoro::Task<Json> request =
        sendAccountRequest(std::move(client), QStringLiteral("/api/v3/user/check-device-limit"),
                           QStringLiteral("/light/dispatch/v2?cmd=catuser"),
                           Json{{"name", toStd(form.account)},
                                {"password", toStd(password)},
                                {"type", toStd(form.typeWord)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return DeviceSessions{};
    if (jsonString(data, "reason") == QLatin1String("invalid link")) {
        const auto tokens = data.find("tokens");
        if (tokens != data.end() && tokens->is_array() && !tokens->empty()) {
            DeviceSessions sessions;
            for (const Json& session : *tokens) {
                if (session.is_object())
                    sessions.append(session);
            }
            if (!sessions.isEmpty())
                co_return sessions;
        }
    }
    throwMappedReason(data, {credentialInvalid(form.typeWord), deviceLimitReached()});
}

QCoro::Task<> runDeviceLimitCheck(UserModel* model, ErrorCallback onError, QString password,
                                  DeviceSessionsCallback onResult, QString account) {
    QPointer<UserModel> self(model);
    DeviceSessions sessions;
    try {
        QCoro::Task<DeviceSessions> check = checkDeviceLimit(accountClient(), password, account);
        sessions = co_await std::move(check);
    } catch (...) {
        if (self)
            self->handleUserError(std::current_exception(), onError);
        co_return;
    }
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
    if (onResult)
        onResult(sessions);
}

QCoro::Task<User> requestSignIn(std::shared_ptr<ApiClient> client, QString password,
                                QString account, std::optional<QString> tokenId) {
    const AccountForm form = accountForm(account);
    requiredFields(form, password).throwOnFailure();

    const DeviceIdentity& device = deviceIdentity();
    Json params = {{"name", toStd(form.account)}, {"password", toStd(password)}};
    if (tokenId && !tokenId->isEmpty())
        params["tid"] = toStd(*tokenId);
    params["device_model"] = toStd(device.deviceModel);
    params["device_name"] = toStd(device.deviceName);
    params["device_os_version"] = toStd(appGlobals().osVersionText());
    params["type"] = toStd(form.typeWord);
    QCoro::Task<Json> request =
        sendAccountRequest(std::move(client), QStringLiteral("/api/v3/user/signin"),
                           QStringLiteral("/light/dispatch/v2?cmd=signin"), std::move(params));
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return parseUserAnswer(data);
    throwMappedReason(data, {credentialInvalid(form.typeWord), deviceLimitReached()});
}

QCoro::Task<> signIn(UserModel* model, ErrorCallback onError, QString password, UserCallback onDone,
                     std::optional<QString> tokenId, QString account) {
    if (model->busy())
        co_return;
    const BusyScope busy(model);
    QCoro::Task<User> request = requestSignIn(accountClient(), password, account, tokenId);
    co_await runAccountChange(model, std::move(request), std::move(onError), std::move(onDone),
                              false);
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
