#include "account/contact_changes.h"

#include "account/account_api.h"
#include "account/account_change.h"
#include "account/input_checks.h"
#include "account/input_validators.h"
#include "api/api_client.h"
#include "core/json.h"

namespace tesk {
namespace {

const QString kEmail = QStringLiteral("email");
const QString kSendPath = QStringLiteral("/api/v3/users/contact/verify/send");
const QString kConfirmPath = QStringLiteral("/api/v3/users/contact/verify/confirm");

bool readsAsInteger(const QString& code) {
    bool ok = false;
    (void)code.toLongLong(&ok);
    return ok;
}

// The rules both steps share after their own first ones: the address form, the length and the
// contact being new.
InputChecks& contactRules(InputChecks& checks, const QString& contact,
                          const std::optional<QString>& currentContact, const QString& type,
                          const std::optional<QString>& repeatedEmail, bool checkRepeat) {
    const bool email = type == kEmail;
    checks.rule(email && !isEmailAddress(contact), {type + QStringLiteral("_invalid")})
        .rule(email && checkRepeat && repeatedEmail != contact, {QStringLiteral("email_mismatch")})
        .rule(!hasInputLength(contact),
              {type + QStringLiteral("_invalid_length"), QStringLiteral("account_invalid_length")})
        .rule(currentContact && contact == *currentContact,
              {type + QStringLiteral("_new_same_msg")});
    return checks;
}

// The refusals both steps map; the code request also names the mail and text-message time-outs.
[[noreturn]] void throwContactRefusal(const Json& data, const QString& type, bool sending) {
    const ReasonText exists{{QStringLiteral("already exsited")},
                            {type + QStringLiteral("_exist"), QStringLiteral("account_exist")}};
    const ReasonText notFound{
        {QStringLiteral("not found"), QStringLiteral("not found email"),
         QStringLiteral("not found phone")},
        {type + QStringLiteral("_not_found"), QStringLiteral("account_not_found")}};
    const ReasonText notAccepted{
        {QStringLiteral("invalid email"), QStringLiteral("invalid phone")},
        {type + QStringLiteral("_not_accepted"), QStringLiteral("account_not_accepted")}};
    const ReasonText password{{QStringLiteral("invalid password")},
                              {QStringLiteral("password_invalid")}};
    if (!sending) {
        throwMappedReason(data, {{{QStringLiteral("invalid code")},
                                  {QStringLiteral("verification_code_invalid")}},
                                 exists,
                                 notFound,
                                 notAccepted,
                                 password});
    }
    throwMappedReason(
        data, {exists,
               notFound,
               notAccepted,
               password,
               {{QStringLiteral("email server timeout"), QStringLiteral("phone server timeout"),
                 QStringLiteral("sms server timeout"), QStringLiteral("server timeout"),
                 QStringLiteral("timeout")},
                {type + QStringLiteral("_verification_server_timeout"),
                 QStringLiteral("verification_server_timeout")}}});
}

QString currentToken() {
    const std::optional<User>& user = currentUser();
    return user ? user->token : QString();
}

// The confirmation, then the current record, whose token the status refresh uses.
QCoro::Task<User> confirmForCurrentUser(QString code, std::optional<QString> contact, QString type,
                                        QString password) {
    // A copy on purpose: the record changes while the confirmation is under way.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::optional<User> before = currentUser();
    QCoro::Task<> request =
        requestContactConfirm(accountClient(), code, contact, currentContactOf(type), type,
                              password, before ? before->token : QString());
    co_await std::move(request);
    co_return before.value_or(User{});
}

} // namespace

std::optional<QString> currentContactOf(const QString& type) {
    const std::optional<User>& user = currentUser();
    if (!user)
        return std::nullopt;
    return type == kEmail ? user->email : user->phone;
}

QCoro::Task<> requestContactCode(std::shared_ptr<ApiClient> client, std::optional<QString> contact,
                                 std::optional<QString> repeatedEmail,
                                 std::optional<QString> currentContact, QString type,
                                 QString password, QString token) {
    const QString text = contact.value_or(QString());
    InputChecks checks;
    checks
        .rule(text.isEmpty() || password.isEmpty(),
              {type + QStringLiteral("_update_code_required_fields"),
               QStringLiteral("update_code_required_fields"),
               type + QStringLiteral("_update_required_fields"),
               QStringLiteral("update_required_fields")})
        .rule(containsInvalidInput(text) || containsInvalidInput(password),
              {QStringLiteral("invalid_character")});
    contactRules(checks, text, currentContact, type, repeatedEmail, true).throwOnFailure();

    QCoro::Task<Json> request = sendAccountPost(std::move(client), kSendPath, {},
                                                Json{{"type", toStd(type)},
                                                     {"contact", toStd(text)},
                                                     {"password", toStd(password)},
                                                     {"token", toStd(token)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") != QLatin1String("ok"))
        throwContactRefusal(data, type, true);
}

QCoro::Task<> sendContactCode(UserModel* model, std::optional<QString> contact, QString type,
                              ErrorCallback onError, QString password, std::function<void()> onDone,
                              std::optional<QString> repeatedEmail) {
    QCoro::Task<> request =
        requestContactCode(accountClient(), contact, repeatedEmail, currentContactOf(type), type,
                           password, currentToken());
    co_await runAccountRequest(model, std::move(request), std::move(onError), std::move(onDone));
}

QCoro::Task<> requestContactConfirm(std::shared_ptr<ApiClient> client, QString code,
                                    std::optional<QString> contact,
                                    std::optional<QString> currentContact, QString type,
                                    QString password, QString token) {
    const QString text = contact.value_or(QString());
    InputChecks checks;
    checks
        .rule(text.isEmpty() || code.isEmpty() || password.isEmpty(),
              {type + QStringLiteral("_update_required_fields"),
               QStringLiteral("update_required_fields")})
        .rule(containsInvalidInput(text) || containsInvalidInput(password) ||
                  containsInvalidInput(code),
              {QStringLiteral("invalid_character")});
    contactRules(checks, text, currentContact, type, std::nullopt, false)
        .rule(!readsAsInteger(code), {QStringLiteral("verification_code_invalid")})
        .throwOnFailure();

    QCoro::Task<Json> request = sendAccountPost(std::move(client), kConfirmPath, {},
                                                Json{{"type", toStd(type)},
                                                     {"contact", toStd(text)},
                                                     {"code", toStd(code)},
                                                     {"password", toStd(password)},
                                                     {"token", toStd(token)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") != QLatin1String("ok"))
        throwContactRefusal(data, type, false);
}

QCoro::Task<> confirmContactChange(UserModel* model, QString code, std::optional<QString> contact,
                                   QString type, ErrorCallback onError, QString password,
                                   UserCallback onDone) {
    if (model->busy())
        co_return;
    const BusyScope busy(model);
    QCoro::Task<User> request = confirmForCurrentUser(code, contact, type, password);
    co_await runAccountChange(model, std::move(request), std::move(onError), std::move(onDone),
                              false);
}

} // namespace tesk
