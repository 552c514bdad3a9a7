#pragma once

#include "account/user.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The service requests of the account: session status, sign-in, registration, guest sessions,
// the changes of a signed-in account, its deletion and the device registration. Each sends to
// the current path, or in API mode "1" to the legacy one, signed unless it says otherwise. An
// error reply throws ApiException; a refused answer throws ServerReasonException with the text
// its reason table gives (the reason itself where none applies); an answer that cannot be read
// throws an error without a message (shown as "unexpected_error"). A request whose inputs fail
// their checks throws ServerReasonException with the check's text without sending anything.

// The client of the account requests: the registered one, else the host layer's.
std::shared_ptr<ApiClient> accountClient();

// Whether a reason says the plan ran out ("not time", "not flow"); the session stays.
bool planRanOut(const QString& reason);

// --- Session --------------------------------------------------------------------------------

// "/api/v3/user/get" (legacy "/light/dispatch/v2?cmd=status"). An answer whose plan ran out
// still gives the record.
QCoro::Task<User> fetchUserStatus(std::shared_ptr<ApiClient> client, QString token,
                                  bool devices = false, std::optional<QString> node = std::nullopt,
                                  bool used = false);
// "/api/v3/user/token/delete" (legacy "/api/app/user/token/delete"). Only an "ok" answer gives
// a record; any other throws ServerReasonException with its reason, so a refused unbind never
// replaces the session.
QCoro::Task<User> requestTokenDelete(std::shared_ptr<ApiClient> client, QString token,
                                     QString tokenId);
// "/api/v3/user/access/get" (legacy "/light/dispatch/v2?cmd=accesses").
QCoro::Task<Json> fetchAccesses(std::shared_ptr<ApiClient> client, QString token);

// --- Sign-in --------------------------------------------------------------------------------

// The account's device sessions as the service sent them, when its device limit is reached.
using DeviceSessions = QList<Json>;

// "/api/v3/user/check-device-limit" (legacy "/light/dispatch/v2?cmd=catuser"): whether the
// account may take one more device. Empty when the sign-in may go on, else the device sessions
// one of which the user picks to be replaced.
QCoro::Task<DeviceSessions> checkDeviceLimit(std::shared_ptr<ApiClient> client, QString password,
                                             QString account);
// "/api/v3/user/signin" (legacy "/light/dispatch/v2?cmd=signin"), with the account in its
// account form. `tokenId` names the device session to replace; an empty one is not sent. Gives
// the answer's record, whose token the status refresh installs.
QCoro::Task<User> requestSignIn(std::shared_ptr<ApiClient> client, QString password,
                                QString account, std::optional<QString> tokenId = std::nullopt);

// --- Registration and password set by code --------------------------------------------------

// A verification code for `account`: "/api/v3/send_verification/signup" for the purpose
// "register", ".../password_reset" for any other (legacy "/light/email/verifywithapp[change]/v2").
// For "pass_set" the phone flag and the account form come from the account itself. Gives the
// code's picture in base64, "" when the service sent none.
QCoro::Task<QString> requestVerificationCode(std::shared_ptr<ApiClient> client, bool phone,
                                             QString typeWord, bool resend, QString purpose,
                                             QString account);
// "/api/v3/user/signup" (legacy "/light/dispatch/v2?cmd=signup_verify"), then the sign-in with
// the account and password; gives that record. `channel` none: the app's channel.
QCoro::Task<User> requestSignUp(std::shared_ptr<ApiClient> client, std::optional<QString> channel,
                                QString code, QString invitationCode, bool newsletter,
                                QString password, QString typeWord, QString account);
// A new password with a "pass_set" code: "/api/v3/user/change" (legacy
// "/light/dispatch/v2?cmd=change"), then the sign-in with the new password; gives that record.
QCoro::Task<User> requestPasswordChange(std::shared_ptr<ApiClient> client, QString code,
                                        QString newPassword, QString account);
// The user-name suggestions: a POST to "/api/v3/username/suggestion" in every API mode.
QCoro::Task<QStringList> requestUsernameSuggestion(std::shared_ptr<ApiClient> client);

// --- Guest session --------------------------------------------------------------------------

// "/api/v3/guest/get" (every API mode), a POST without the request layer's signature: the
// native library's security version and sign go along as they are.
QCoro::Task<User> requestGuestUser(std::shared_ptr<ApiClient> client);

// --- Changes of a signed-in account --------------------------------------------------------

// The password change with the current password: "/api/v3/users/password/reset" (a POST in
// every API mode).
QCoro::Task<> requestPasswordReset(std::shared_ptr<ApiClient> client, QString newPassword,
                                   QString currentPassword, QString token);
// The e-mail address or phone number (`type` "email" or "phone", which also begins the texts of
// the checks and refusals) is replaced in two steps. First a code to `contact`:
// "/api/v3/users/contact/verify/send" (a POST in every API mode); an e-mail must repeat as
// `repeatedEmail`.
QCoro::Task<> requestContactCode(std::shared_ptr<ApiClient> client, std::optional<QString> contact,
                                 std::optional<QString> repeatedEmail,
                                 std::optional<QString> currentContact, QString type,
                                 QString password, QString token);
// Then the confirmation: "/api/v3/users/contact/verify/confirm" (a POST in every API mode).
QCoro::Task<> requestContactConfirm(std::shared_ptr<ApiClient> client, QString code,
                                    std::optional<QString> contact,
                                    std::optional<QString> currentContact, QString type,
                                    QString password, QString token);
// "/api/v3/user/delete" (legacy "/api/app/user/delete"). Only an "ok" answer counts as done.
QCoro::Task<> requestAccountDeletion(std::shared_ptr<ApiClient> client, QString token, QString uid);

// --- Device registration --------------------------------------------------------------------

// "/api/v3/device/register" (legacy "/api/v2/device/register"), a POST in every API mode, with
// the bundle identifier, the MD5 of the machine identifier and `type` when there is one. Any
// answer without an error counts.
QCoro::Task<> requestDeviceRegistration(std::shared_ptr<ApiClient> client,
                                        std::optional<QString> type);

} // namespace tesk
