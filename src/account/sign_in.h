#pragma once

#include "account/account_requests.h"
#include "account/user.h"
#include "account/user_model.h"
#include "core/json.h"

#include <QDebug>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

// The check for the sign-in screen: the device sessions, empty when the sign-in may go on. Once
// the check has passed the credentials are remembered in the secure store, without waiting for
// the writes. A failure is thrown as by throwAccountFailure, the listeners notified.
QCoro::Task<DeviceSessions> runDeviceLimitCheck(UserModel* model, QString password,
                                                QString account);

// Sign-in by the user model: none while it is busy; else the new session's status is refreshed
// and installed, and that record is given. The answer's own record only lends its token. A
// failure is thrown as by throwAccountFailure, the listeners notified.
QCoro::Task<std::optional<User>> signIn(UserModel* model, QString password,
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
