#pragma once

#include "account/account_requests.h"
#include "account/user.h"
#include "account/user_model.h"
#include "core/json.h"

#include <QDebug>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

using DeviceSessionsCallback = std::function<void(const DeviceSessions&)>;

// The check for the sign-in screen: the list goes to `onResult`, a failure through the model's
// error handler to `onError`. Once the check has passed the credentials are remembered in the
// secure store, without waiting for the writes.
QCoro::Task<> runDeviceLimitCheck(UserModel* model, ErrorCallback onError, QString password,
                                  DeviceSessionsCallback onResult, QString account);

// Sign-in by the user model: nothing while it is busy; the new session's status is refreshed
// and installed, and `onDone` gets that record. The answer's own record only lends its token.
QCoro::Task<> signIn(UserModel* model, ErrorCallback onError, QString password, UserCallback onDone,
                     std::optional<QString> tokenId, QString account);

// The credentials remembered by the last sign-in that passed the device-limit check.
struct StoredCredentials {
    QString account;
    QString password;
};
// The password is never part of the text form: a record may end up in a log line.
QDebug operator<<(QDebug debug, const StoredCredentials& credentials);

// Reads the remembered account and password from the secure store, each empty when it is
// missing; none when both are missing or the store cannot be read. Errors are ignored.
QCoro::Task<std::optional<StoredCredentials>> loadStoredCredentials();

} // namespace tesk
