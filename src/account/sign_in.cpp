#include "account/sign_in.h"

#include "account/account_api.h"
#include "account/input_checks.h"
#include "account/input_validators.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "core/app_globals.h"
#include "core/device_identity.h"
#include "core/json.h"
#include "core/localisation.h"

namespace tesk {

QCoro::Task<User> requestSignIn(std::shared_ptr<ApiClient> client, QString password,
                                QString account, std::optional<QString> tokenId) {
    const AccountForm form = accountForm(account);
    InputChecks()
        .rule(form.account.isEmpty() || password.isEmpty(),
              {QStringLiteral("email_or_phone_login_required_fields"),
               form.typeWord + QStringLiteral("_login_required_fields"),
               QStringLiteral("login_required_fields")})
        .throwOnFailure();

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
    throwMappedReason(
        data, {{{QStringLiteral("not found"), QStringLiteral("not found email"),
                 QStringLiteral("not found phone"), QStringLiteral("invalid user or password")},
                {form.typeWord + QStringLiteral("_login_credential_invalid"),
                 QStringLiteral("login_credential_invalid")}},
               {{QStringLiteral("invalid link")}, {QStringLiteral("device_limit_reached")}}});
}

} // namespace tesk
