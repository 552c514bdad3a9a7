#pragma once

#include "account/user_model.h"

#include <QCoroTask>

namespace tesk {

// Deletes the current record's account. Once the service confirmed and while an API host is
// chosen, the session ends locally: no record, no points history, the stored record,
// credentials and last order id deleted, the node selection cleared, the tunnel down and the
// store's accesses and plans forgotten; the task ends after that. A refusal or failure leaves
// all of it as it was and is thrown as by throwAccountFailure, the listeners notified.
QCoro::Task<> deleteAccount(UserModel* model);

} // namespace tesk
