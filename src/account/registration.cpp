#include "account/registration.h"

#include "account/account_api.h"
#include "account/account_change.h"
#include "account/input_checks.h"
#include "account/input_validators.h"
#include "account/sign_in.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/sending.h"
#include "connection/country_state.h"
#include "content/clipboard_attribution.h"
#include "core/app_globals.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/service_registry.h"

namespace tesk {
namespace {

const QString kRegister = QStringLiteral("register");
// Source and channel are cut to this many characters.
constexpr int kAttributionLimit = 200;

bool readsAsInteger(const QString& code) {
    bool ok = false;
    (void)code.toLongLong(&ok);
    return ok;
}

QString attributionSource() {
    const QString source = clipboardAttributionValue(QStringLiteral("source")).value_or(QString());
    return (source.isEmpty() ? QStringLiteral("tesk") : source).left(kAttributionLimit);
}

QString detectedCountryCode() {
    if (auto country = registry().get<CountryState>())
        return country->detectedCountryCode();
    return {};
}

ReasonText alreadyExists(const QString& typeWord) {
    return {{QStringLiteral("already exsited")},
            {typeWord + QStringLiteral("_exist"), QStringLiteral("account_exist")}};
}

ReasonText invalidCode() {
    return {{QStringLiteral("invalid code")}, {QStringLiteral("verification_code_invalid")}};
}

} // namespace

QHash<QString, QString>& verificationImages() {
    static QHash<QString, QString> images;
    return images;
}

QCoro::Task<QString> requestVerificationCode(std::shared_ptr<ApiClient> client, bool phone,
                                             QString typeWord, bool resend, QString purpose,
                                             QString account) {
    const bool registering = purpose == kRegister;
    if (!registering) {
        phone = isPhoneNumber(account);
        if (phone)
            account = accountForm(account).account;
    }
    const QString prefix = phone         ? QStringLiteral("phone")
                           : registering ? typeWord
                                         : typeWord + QStringLiteral("_or_phone");
    InputChecks()
        .rule(account.isEmpty(),
              {prefix + QStringLiteral("_invalid"), QStringLiteral("account_invalid")})
        .rule(!phone && typeWord == QLatin1String("email") && !isEmailAddress(account),
              {typeWord + QStringLiteral("_invalid"), QStringLiteral("account_invalid")})
        .rule(containsInvalidInput(account), {QStringLiteral("invalid_character")})
        .rule(!hasInputLength(account), {typeWord + QStringLiteral("_invalid_length"),
                                         QStringLiteral("account_invalid_length")})
        .throwOnFailure();

    const QString action =
        registering ? QStringLiteral("signup") : QStringLiteral("password_reset");
    const QString legacy = registering ? QStringLiteral("/light/email/verifywithapp/v2")
                                       : QStringLiteral("/light/email/verifywithappchange/v2");
    QCoro::Task<Json> request = sendAccountRequest(
        std::move(client), QStringLiteral("/api/v3/send_verification/") + action, legacy,
        Json{{"name", toStd(account)}, {"type", toStd(typeWord)}, {"resend", resend}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return jsonString(data, "base64_verification_image");
    throwMappedReason(
        data,
        {alreadyExists(typeWord),
         {{QStringLiteral("not found"), QStringLiteral("not found email"),
           QStringLiteral("not found phone"), QStringLiteral("not found username")},
          {typeWord + QStringLiteral("_not_found"), QStringLiteral("account_not_found")}},
         {{QStringLiteral("invalid email"), QStringLiteral("invalid phone"),
           QStringLiteral("invalid username")},
          {typeWord + QStringLiteral("_not_accepted"), QStringLiteral("account_not_accepted")}},
         {{QStringLiteral("email server timeout"), QStringLiteral("phone server timeout"),
           QStringLiteral("sms server timeout"), QStringLiteral("server timeout"),
           QStringLiteral("timeout")},
          {typeWord + QStringLiteral("_verification_server_timeout"),
           QStringLiteral("verification_server_timeout")}}});
}

QCoro::Task<> sendVerificationCode(UserModel* model, ErrorCallback onError, bool phone,
                                   QString typeWord, std::function<void()> onDone, QString purpose,
                                   std::optional<QString> account, bool resend) {
    QPointer<UserModel> self(model);
    try {
        const QString image = co_await requestVerificationCode(
            accountClient(), phone, typeWord, resend, purpose, account.value_or(QString()));
        if (account && !image.isEmpty())
            verificationImages().insert(*account, image);
        if (onDone)
            onDone();
    } catch (...) {
        if (self)
            self->handleUserError(std::current_exception(), onError, false);
    }
}

QCoro::Task<User> requestSignUp(std::shared_ptr<ApiClient> client, std::optional<QString> channel,
                                QString code, QString invitationCode, bool newsletter,
                                QString password, QString typeWord, QString account) {
    InputChecks()
        .rule(account.isEmpty() || code.isEmpty() || password.isEmpty(),
              {typeWord + QStringLiteral("_register_required_fields"),
               QStringLiteral("register_required_fields")})
        .rule(containsInvalidInput(account) || containsInvalidInput(password) ||
                  containsInvalidInput(code) || containsInvalidInput(invitationCode),
              {QStringLiteral("invalid_character")})
        .rule(!hasInputLength(account), {typeWord + QStringLiteral("_invalid_length"),
                                         QStringLiteral("account_invalid_length")})
        .rule(!hasInputLength(password), {QStringLiteral("pass_invalid_length")})
        .rule(!readsAsInteger(code), {QStringLiteral("verification_code_invalid")})
        .throwOnFailure();

    const QString signupChannel =
        (channel && !channel->isEmpty() ? *channel : appGlobals().appChannel())
            .left(kAttributionLimit);
    Json params = {{"name", toStd(account)}, {"password", toStd(password)}};
    if (!invitationCode.isEmpty())
        params["invitation_code"] = toStd(invitationCode);
    params["src"] = toStd(attributionSource());
    params["code"] = toStd(code);
    params["type"] = toStd(typeWord);
    params["signupChannel"] = toStd(signupChannel);
    params["country_code"] = toStd(detectedCountryCode());
    if (newsletter)
        params["newsletter"] = 1;
    QCoro::Task<Json> request = sendAccountRequest(
        client, QStringLiteral("/api/v3/user/signup"),
        QStringLiteral("/light/dispatch/v2?cmd=signup_verify"), std::move(params));
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok")) {
        QCoro::Task<User> signIn = requestSignIn(std::move(client), password, account);
        User user = co_await std::move(signIn);
        co_return user;
    }
    throwMappedReason(
        data, {{{QStringLiteral("not found source")}, {QStringLiteral("referral_code_invalid")}},
               invalidCode(),
               alreadyExists(typeWord),
               {{QStringLiteral("expired code")}, {QStringLiteral("verification_code_expired")}},
               {{QStringLiteral("over limit users")},
                {QStringLiteral("device_registration_limit_reached")}}});
}

QCoro::Task<> signUp(UserModel* model, std::optional<QString> channel, QString code,
                     ErrorCallback onError, QString invitationCode, bool newsletter,
                     QString password, QString typeWord, UserCallback onDone, QString account) {
    if (model->busy())
        co_return;
    const BusyScope busy(model);
    QCoro::Task<User> request = requestSignUp(accountClient(), channel, code, invitationCode,
                                              newsletter, password, typeWord, account);
    co_await runAccountChange(model, std::move(request), std::move(onError), std::move(onDone),
                              true);
}

QCoro::Task<User> requestPasswordChange(std::shared_ptr<ApiClient> client, QString code,
                                        QString newPassword, QString account) {
    const AccountForm form = accountForm(account);
    InputChecks()
        .rule(form.account.isEmpty() || code.isEmpty() || newPassword.isEmpty(),
              {QStringLiteral("email_or_phone_pass_set_required_fields"),
               form.typeWord + QStringLiteral("_pass_set_required_fields"),
               QStringLiteral("pass_set_required_fields"),
               QStringLiteral("register_required_fields")})
        .rule(containsInvalidInput(form.account) || containsInvalidInput(newPassword) ||
                  containsInvalidInput(code),
              {QStringLiteral("invalid_character")})
        .rule(!hasInputLength(form.account), {form.typeWord + QStringLiteral("_invalid_length"),
                                              QStringLiteral("account_invalid_length")})
        .rule(!hasInputLength(newPassword), {QStringLiteral("pass_invalid_length")})
        .rule(!readsAsInteger(code), {QStringLiteral("verification_code_invalid")})
        .throwOnFailure();

    QCoro::Task<Json> request = sendAccountRequest(client, QStringLiteral("/api/v3/user/change"),
                                                   QStringLiteral("/light/dispatch/v2?cmd=change"),
                                                   Json{{"name", toStd(form.account)},
                                                        {"password", toStd(newPassword)},
                                                        {"code", toStd(code)},
                                                        {"type", toStd(form.typeWord)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok")) {
        QCoro::Task<User> signIn = requestSignIn(std::move(client), newPassword, form.account);
        User user = co_await std::move(signIn);
        co_return user;
    }
    throwMappedReason(data, {invalidCode(),
                             {{QStringLiteral("not found"), QStringLiteral("not found email"),
                               QStringLiteral("not found phone")},
                              {form.typeWord + QStringLiteral("_not_found"),
                               QStringLiteral("account_not_found")}}});
}

QCoro::Task<> changePassword(UserModel* model, QString code, ErrorCallback onError,
                             QString newPassword, UserCallback onDone, QString account) {
    if (model->busy())
        co_return;
    const BusyScope busy(model);
    QCoro::Task<User> request = requestPasswordChange(accountClient(), code, newPassword, account);
    co_await runAccountChange(model, std::move(request), std::move(onError), std::move(onDone),
                              false);
}

QCoro::Task<QStringList> requestUsernameSuggestion(std::shared_ptr<ApiClient> client) {
    RequestOptions options;
    options.method = QStringLiteral("post");
    options.params = Json::object();
    const ReplyMap reply = co_await sendApiRequest(
        std::move(client), QStringLiteral("/api/v3/username/suggestion"), std::move(options));
    const Json data = replyDataOrThrow(reply);
    if (jsonString(data, "status") != QLatin1String("ok"))
        throwMappedReason(data, {});
    const Json* suggestions = jsonAt(data, {"username_suggestions"});
    co_return suggestions ? jsonTexts(*suggestions) : QStringList();
}

QCoro::Task<> suggestUsername(UserModel* model, ErrorCallback onError,
                              std::function<void(const QStringList&)> onDone) {
    QPointer<UserModel> self(model);
    try {
        const QStringList names = co_await requestUsernameSuggestion(accountClient());
        if (onDone)
            onDone(names);
    } catch (...) {
        if (self)
            self->handleUserError(std::current_exception(), onError, false);
    }
}

} // namespace tesk
