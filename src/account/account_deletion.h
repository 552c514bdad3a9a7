#pragma once

#include "account/user_model.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tesk {

class ApiClient;

// Deletes the current record's account. Once the service confirmed, `onDone` gets true and,
// while an API host is chosen, the session ends locally: no record, no points history, the stored
// record, credentials and last order id deleted, the node selection cleared, the tunnel down and
// the store's accesses and plans forgotten. A refusal or failure goes through the model's error
// handler to `onError` and leaves all of it as it was. The returned task ends on every way out,
// also when the error handler signed the user out instead of calling `onError`.
QCoro::Task<> deleteAccount(UserModel* model, ErrorCallback onError,
                            std::function<void(bool)> onDone);

} // namespace tesk
