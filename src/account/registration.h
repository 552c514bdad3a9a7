#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

// Account text to the base64 picture that carries its verification code, as the service sent
// it: filled by sendVerificationCode for user-name accounts, read by the register screen. One
// map for the process, beside the user model.
QHash<QString, QString>& verificationImages();

// The code request of the code-request screen: a returned picture is kept in
// verificationImages() under the account. A failure is thrown as by throwAccountFailure,
// without a notification.
QCoro::Task<> sendVerificationCode(UserModel* model, bool phone, QString typeWord, QString purpose,
                                   std::optional<QString> account, bool resend = false);

// Registration by the user model: none while it is busy; else the new user's status is
// refreshed and installed with the new-user and never-purchased flags set, and that record is
// given. A failure is thrown as by throwAccountFailure, the listeners notified.
QCoro::Task<std::optional<User>> signUp(UserModel* model, std::optional<QString> channel,
                                        QString code, QString invitationCode, bool newsletter,
                                        QString password, QString typeWord, QString account);

// The password change by the user model: as signUp, without the new-user flags.
QCoro::Task<std::optional<User>> changePassword(UserModel* model, QString code, QString newPassword,
                                                QString account);

// The service's user-name suggestions. A failure is thrown as by throwAccountFailure, without a
// notification.
QCoro::Task<QStringList> suggestUsername(UserModel* model);

} // namespace tesk
