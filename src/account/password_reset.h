#pragma once

#include "account/user_model.h"

#include <QString>

#include <QCoroTask>

namespace tesk {

// A signed-in user's password change with the current password, for the current record's
// session: no busy flag and no status refresh, the session stays as it is. A failure is thrown
// as by throwAccountFailure, without a notification.
QCoro::Task<> resetPassword(UserModel* model, QString newPassword, QString currentPassword);

} // namespace tesk
