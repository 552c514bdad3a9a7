/*
 * Sends a signed-in user's password change through the shared account client and waits until
 * runAccountRequest has finished with it.
 */
#include "account/password_reset.h"

#include "account/account_change.h"
#include "account/account_requests.h"
#include "api/api_client.h"

namespace tesk {

QCoro::Task<> resetPassword(UserModel* model, QString newPassword, QString currentPassword) {
    // Without a current record the request carries an empty token.
    const std::optional<User>& user = model->user();
    QCoro::Task<> request = requestPasswordReset(accountClient(), newPassword, currentPassword,
                                                 user ? user->token : QString());
    co_await runAccountRequest(model, std::move(request));
}

} // namespace tesk
