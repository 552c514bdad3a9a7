#pragma once

#include "account/user_model.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tesk {

class ApiClient;

// The change for the current record's session: no busy flag and no status refresh, the session
// stays as it is. A failure goes through the model's error handler to `onError` without a
// notification.
QCoro::Task<> resetPassword(UserModel* model, ErrorCallback onError, QString newPassword,
                            QString currentPassword, std::function<void()> onDone);

} // namespace tesk
