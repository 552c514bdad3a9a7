#pragma once

#include "account/user_model.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tesk {

class ApiClient;

// A signed-in user's password change with the current password: "/api/v3/users/password/reset"
// (a signed POST in every API mode). Throws ServerReasonException (an input text without any
// request, or the refusal's text) and ApiException.
QCoro::Task<> requestPasswordReset(std::shared_ptr<ApiClient> client, QString newPassword,
                                   QString currentPassword, QString token);

// The change for the current record's session: no busy flag and no status refresh, the session
// stays as it is. A failure goes through the model's error handler to `onError` without a
// notification.
QCoro::Task<> resetPassword(UserModel* model, ErrorCallback onError, QString newPassword,
                            QString currentPassword, std::function<void()> onDone);

} // namespace tesk
