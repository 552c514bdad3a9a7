#include "account/password_reset.h"

#include "account/account_api.h"
#include "account/account_change.h"
#include "account/input_checks.h"
#include "account/input_validators.h"
#include "api/api_client.h"
#include "core/json.h"

namespace tesk {

QCoro::Task<> requestPasswordReset(std::shared_ptr<ApiClient> client, QString newPassword,
                                   QString currentPassword, QString token) {
    InputChecks()
        .rule(currentPassword.isEmpty() || newPassword.isEmpty(),
              {QStringLiteral("pass_update_required_fields"),
               QStringLiteral("update_required_fields")})
        .rule(containsInvalidInput(currentPassword) || containsInvalidInput(newPassword),
              {QStringLiteral("invalid_character")})
        .rule(!hasInputLength(newPassword), {QStringLiteral("pass_invalid_length")})
        .rule(newPassword == currentPassword, {QStringLiteral("pass_new_same_msg")})
        .throwOnFailure();

    QCoro::Task<Json> request =
        sendAccountPost(std::move(client), QStringLiteral("/api/v3/users/password/reset"), {},
                        Json{{"password", toStd(currentPassword)},
                             {"new_password", toStd(newPassword)},
                             {"token", toStd(token)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return;
    throwMappedReason(
        data, {{{QStringLiteral("invalid password")}, {QStringLiteral("password_invalid")}},
               {{QStringLiteral("already exsited")}, {QStringLiteral("pass_new_same_msg")}}});
}

QCoro::Task<> resetPassword(UserModel* model, ErrorCallback onError, QString newPassword,
                            QString currentPassword, std::function<void()> onDone) {
    const std::optional<User>& user = model->user();
    QCoro::Task<> request = requestPasswordReset(accountClient(), newPassword, currentPassword,
                                                 user ? user->token : QString());
    co_await runAccountRequest(model, std::move(request), std::move(onError), std::move(onDone));
}

} // namespace tesk
