#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// Account text to the base64 picture that carries its verification code, as the service sent
// it: filled by sendVerificationCode for user-name accounts, read by the register screen. One
// map for the process, beside the user model.
QHash<QString, QString>& verificationImages();

// The code request of the code-request screen: a returned picture is kept in
// verificationImages() under the account, then `onDone` runs. A failure goes through the
// model's error handler to `onError` without a notification.
QCoro::Task<> sendVerificationCode(UserModel* model, ErrorCallback onError, bool phone,
                                   QString typeWord, std::function<void()> onDone, QString purpose,
                                   std::optional<QString> account, bool resend = false);

// Registration by the user model: nothing while it is busy; the new user's status is refreshed
// and installed with the new-user and never-purchased flags set, and `onDone` gets the record.
QCoro::Task<> signUp(UserModel* model, std::optional<QString> channel, QString code,
                     ErrorCallback onError, QString invitationCode, bool newsletter,
                     QString password, QString typeWord, UserCallback onDone, QString account);

// The password change by the user model: as signUp, without the new-user flags.
QCoro::Task<> changePassword(UserModel* model, QString code, ErrorCallback onError,
                             QString newPassword, UserCallback onDone, QString account);

// Hands the suggestions to `onDone`; a failure goes to `onError` without a notification.
QCoro::Task<> suggestUsername(UserModel* model, ErrorCallback onError,
                              std::function<void(const QStringList&)> onDone);

} // namespace tesk
