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

// Asks the service for a verification code for `account`: "/api/v3/send_verification/signup"
// for the purpose "register", ".../password_reset" for any other (legacy
// "/light/email/verifywithapp[change]/v2"), signed. For "pass_set" the phone flag and the
// account form come from the account itself. Gives the code's picture in base64, "" when the
// service sent none. Throws ServerReasonException (an input text without any request, or the
// refusal's text) and ApiException.
QCoro::Task<QString> requestVerificationCode(std::shared_ptr<ApiClient> client, bool phone,
                                             QString typeWord, bool resend, QString purpose,
                                             QString account);

// The code request of the code-request screen: a returned picture is kept in
// verificationImages() under the account, then `onDone` runs. A failure goes through the
// model's error handler to `onError` without a notification.
QCoro::Task<> sendVerificationCode(UserModel* model, ErrorCallback onError, bool phone,
                                   QString typeWord, std::function<void()> onDone, QString purpose,
                                   std::optional<QString> account, bool resend = false);

// Registers an account: "/api/v3/user/signup" (legacy "/light/dispatch/v2?cmd=signup_verify"),
// signed, then signs in with the account and password and gives that record. `channel` none:
// the app's channel. Throws as requestVerificationCode.
QCoro::Task<User> requestSignUp(std::shared_ptr<ApiClient> client, std::optional<QString> channel,
                                QString code, QString invitationCode, bool newsletter,
                                QString password, QString typeWord, QString account);

// Registration by the user model: nothing while it is busy; the new user's status is refreshed
// and installed with the new-user and never-purchased flags set, and `onDone` gets the record.
QCoro::Task<> signUp(UserModel* model, std::optional<QString> channel, QString code,
                     ErrorCallback onError, QString invitationCode, bool newsletter,
                     QString password, QString typeWord, UserCallback onDone, QString account);

// Sets a new password with a "pass_set" code: "/api/v3/user/change" (legacy
// "/light/dispatch/v2?cmd=change"), signed, then signs in with the new password and gives that
// record. Throws as requestVerificationCode.
QCoro::Task<User> requestPasswordChange(std::shared_ptr<ApiClient> client, QString code,
                                        QString newPassword, QString account);

// The password change by the user model: as signUp, without the new-user flags.
QCoro::Task<> changePassword(UserModel* model, QString code, ErrorCallback onError,
                             QString newPassword, UserCallback onDone, QString account);

// The service's user-name suggestions: a POST to "/api/v3/username/suggestion" in every API
// mode. Throws ServerReasonException with the refusal's reason and ApiException.
QCoro::Task<QStringList> requestUsernameSuggestion(std::shared_ptr<ApiClient> client);

// Hands the suggestions to `onDone`; a failure goes to `onError` without a notification.
QCoro::Task<> suggestUsername(UserModel* model, ErrorCallback onError,
                              std::function<void(const QStringList&)> onDone);

} // namespace tesk
