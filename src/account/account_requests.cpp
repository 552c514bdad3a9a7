/*
 * Builds the account requests, sends them and turns the answers into records or exceptions. A
 * typical call checks its input before anything is sent, fills a JSON parameter map and goes
 * through sendAccountRequest or sendAccountPost to accountAnswer, which hands back refusals as
 * data too. The caller then judges "status": "ok" gives the result, anything else a
 * ServerReasonException, often with a translated text picked from a table of reasons. Sign-up and
 * the password change by code end in requestSignIn, so they give a signed-in user. The functions
 * are coroutines that take their arguments by value, so these stay valid across each wait, and a
 * failed check reaches the caller when it awaits the task.
 */
#include "account/account_requests.h"

#include "account/input_checks.h"
#include "account/input_validators.h"
#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/host_lists.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "api/signing.h"
#include "api/tcp_codec.h"
#include "connection/app_context.h"
#include "connection/country_state.h"
#include "connection/native_binding.h"
#include "content/clipboard_attribution.h"
#include "core/app_globals.h"
#include "core/device_identity.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/service_registry.h"

#include <QStringList>

#include <initializer_list>

namespace tesk {
namespace {

// An answer the client cannot read at all: it carries no message, so the handlers show the
// translated "unexpected_error".
struct UnreadableAnswer {};

// Puts the request's token into an answer that came without one.
void fillToken(Json& data, const QString& token) {
    // The token text sits one level down, in an object of the same name. With the request token
    // "abc", {"token": {"token": ""}} becomes {"token": {"token": "abc"}}, while a token the
    // service did send is kept. An answer without that inner object counts as unreadable, so a
    // caller that tolerates its absence has to add it first.
    if (!data.is_object() || !data.contains("token") || !data["token"].is_object())
        throw UnreadableAnswer{};
    Json& tokenMap = data["token"];
    if (jsonTextOrEmpty(tokenMap, "token").isEmpty())
        tokenMap["token"] = toStd(token);
}

// The answer of a request, a refusal included: over a TCP host a refusal comes with an error
// beside it, over HTTP without, and either way its "reason" goes through the same tables.
Json accountAnswer(const ReplyMap& reply) {
    // The refusal is looked for first, so that it reaches the callers' reason tables as data
    // instead of being judged by replyDataOrThrow, which may throw.
    if (const Json* refused = tcpRefusalAnswer(reply.map))
        return *refused;
    return replyDataOrThrow(reply);
}

QCoro::Task<Json> sendAccount(std::shared_ptr<ApiClient> client, QString path,
                              RequestOptions options) {
    // The reply lives in this frame while accountAnswer reads it; the JSON goes out by value, so
    // nothing refers to the reply once the coroutine ends.
    const ReplyMap reply = co_await sendApiRequest(std::move(client), path, std::move(options));
    co_return accountAnswer(reply);
}

// Sends `params` to the path of the chosen host's API generation (signed) and gives the answer's
// "data"; a failed request throws ApiException. The callers name the task before awaiting it:
// g++ 12 cannot keep a braced JSON list inside a co_await expression.
QCoro::Task<Json> sendAccountRequest(std::shared_ptr<ApiClient> client, QString path,
                                     QString legacyPath, Json params) {
    RequestOptions options;
    options.params = std::move(params);
    // The path is chosen when the request is built, not when it is awaited, so a host change
    // during the wait does not alter it.
    QCoro::Task<Json> request =
        sendAccount(std::move(client), choosePath(path, legacyPath), std::move(options));
    Json data = co_await std::move(request);
    co_return data;
}

// The same as a signed JSON POST in every API mode; an empty `legacyPath` keeps `path` there too.
QCoro::Task<Json> sendAccountPost(std::shared_ptr<ApiClient> client, QString path,
                                  QString legacyPath, Json params) {
    RequestOptions options;
    options.params = std::move(params);
    // Naming the method is what separates this from sendAccountRequest, which leaves the default
    // of RequestOptions in place.
    options.method = QStringLiteral("post");
    const QString chosen = legacyPath.isEmpty() ? path : choosePath(path, legacyPath);
    QCoro::Task<Json> request = sendAccount(std::move(client), chosen, std::move(options));
    Json data = co_await std::move(request);
    co_return data;
}

// A refusal reason the client shows as a text of its own: any of `reasons` gives the first of
// `keys` the current language knows.
struct ReasonText {
    // Compared whole and case-sensitively with the service's "reason", so the entries must keep
    // the service's own spelling, unusual ones included.
    QStringList reasons;
    // Ordered from the specific to the general, such as "email_exist" before "account_exist",
    // since the first known key wins.
    QStringList keys;
};

// Throws a ServerReasonException for a refused answer: the text of the first table entry
// naming its "reason", else the reason unchanged.
[[noreturn]] void throwMappedReason(const Json& data, std::initializer_list<ReasonText> table) {
    // An answer without a reason skips the table and ends in an exception that carries none, which
    // differs from one carrying an empty text.
    const std::optional<QString> reason = jsonText(data, "reason");
    if (reason) {
        // Entries are tried in order and the first match throws, so a reason listed in two entries
        // would take the text of the earlier one. An empty table is allowed and passes the reason
        // through untouched.
        for (const ReasonText& entry : table) {
            if (entry.reasons.contains(*reason))
                throw ServerReasonException(translateFirst(entry.keys));
        }
    }
    throw ServerReasonException(reason);
}

// The purpose that selects sign-up in requestVerificationCode; any other purpose is handled there
// as a password reset.
const QString kRegister = QStringLiteral("register");
// Source and channel are cut to this many characters.
constexpr int kAttributionLimit = 200;

// Judges the form only; the number itself is dropped and the code travels as text, so "004321"
// passes and keeps its zeros. An empty text, "12a4" or a number beyond 64 bits fails.
bool readsAsInteger(const QString& code) {
    bool ok = false;
    (void)code.toLongLong(&ok);
    return ok;
}

// A missing and an empty clipboard value both give "tesk". The cut applies to whichever was taken:
// a source of 250 characters is sent as its first 200.
QString attributionSource() {
    const QString source = clipboardAttributionValue(QStringLiteral("source")).value_or(QString());
    return (source.isEmpty() ? QStringLiteral("tesk") : source).left(kAttributionLimit);
}

// Gives an empty text when no country state is registered; sign-up sends the field either way.
QString detectedCountryCode() {
    if (auto country = registry().get<CountryState>())
        return country->detectedCountryCode();
    return {};
}

// For the type word "email" the keys are "email_exist", then "account_exist".
ReasonText alreadyExists(const QString& typeWord) {
    return {{QStringLiteral("already exsited")},
            {typeWord + QStringLiteral("_exist"), QStringLiteral("account_exist")}};
}

// Shared by requestSignUp and requestPasswordChange, so a wrong code reads the same in both.
ReasonText invalidCode() {
    return {{QStringLiteral("invalid code")}, {QStringLiteral("verification_code_invalid")}};
}

// An unknown account and a wrong password lead to the same text, so the user is not told which of
// the two it was. Both checkDeviceLimit and requestSignIn map through this entry.
ReasonText credentialInvalid(const QString& typeWord) {
    return {{QStringLiteral("not found"), QStringLiteral("not found email"),
             QStringLiteral("not found phone"), QStringLiteral("invalid user or password")},
            {typeWord + QStringLiteral("_login_credential_invalid"),
             QStringLiteral("login_credential_invalid")}};
}

// In checkDeviceLimit this entry is reached only when the refusal brought no usable list of
// sessions; with such a list the call returns it instead of throwing.
ReasonText deviceLimitReached() {
    return {{QStringLiteral("invalid link")}, {QStringLiteral("device_limit_reached")}};
}

// Opens the checks of checkDeviceLimit and requestSignIn. Nothing is thrown here: the object is
// handed back so the caller can add rules, and the caller has to end the chain with throwOnFailure
// for the rules to take effect.
InputChecks requiredFields(const AccountForm& form, const QString& password) {
    InputChecks checks;
    checks.rule(form.account.isEmpty() || password.isEmpty(),
                {QStringLiteral("email_or_phone_login_required_fields"),
                 form.typeWord + QStringLiteral("_login_required_fields"),
                 QStringLiteral("login_required_fields")});
    return checks;
}

// Used for the device fields of the guest request, which are sent in lower case.
std::string lowered(const QString& text) {
    return toStd(text.toLower());
}

// The one contact type with a checked address form and a repeated entry; contactRules compares the
// type with it.
const QString kEmail = QStringLiteral("email");
// Neither contact path has a legacy counterpart: sendContactStep passes an empty legacy path, so
// both stay the same in every API mode.
const QString kSendPath = QStringLiteral("/api/v3/users/contact/verify/send");
const QString kConfirmPath = QStringLiteral("/api/v3/users/contact/verify/confirm");

// The rules both steps share after their own first ones: the address form, the length and the
// contact being new.
InputChecks& contactRules(InputChecks& checks, const QString& contact,
                          const std::optional<QString>& currentContact, const QString& type,
                          const std::optional<QString>& repeatedEmail, bool checkRepeat) {
    // A phone contact is held only to the length rule and to being different from the current one.
    // For "email" the address form counts too and, with checkRepeat set, the second entry: an
    // absent repeatedEmail is a mismatch, because an empty optional does not equal a text. The
    // caller's own object is extended and returned, so further rules can follow, as
    // requestContactConfirm does with the code.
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
    // The entries common to both steps are named once here and put into two tables below. With
    // type "phone", a contact already in use gives "phone_exist" if the language knows it, else
    // "account_exist".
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
    // Only a confirmation carries a code, so only its table knows a wrong one. The call in this
    // branch does not return, which leaves the table below, with its time-outs, to the code
    // request.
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

// The parameters of a contact change's step; the code only in the confirmation.
Json contactParams(const QString& type, const QString& contact, const QString& code,
                   const QString& password, const QString& token) {
    Json params = {{"type", toStd(type)}, {"contact", toStd(contact)}};
    // Null and empty differ here: requestContactCode passes a default-constructed, hence null,
    // text and the field is left out, while an empty but non-null code would be sent.
    if (!code.isNull())
        params["code"] = toStd(code);
    params["password"] = toStd(password);
    params["token"] = toStd(token);
    return params;
}

// One step of a contact change, a POST in every API mode; a refusal maps as that step's.
QCoro::Task<> sendContactStep(std::shared_ptr<ApiClient> client, QString path, Json params,
                              QString type, bool sending) {
    QCoro::Task<Json> request = sendAccountPost(std::move(client), path, {}, std::move(params));
    const Json data = co_await std::move(request);
    // Success has no result to give: the task simply ends, and nothing else in the answer is read.
    if (jsonString(data, "status") != QLatin1String("ok"))
        throwContactRefusal(data, type, sending);
}

// The installation as the device registration names it.
Json deviceRegistrationParams(const std::optional<QString>& type) {
    AppGlobals& globals = appGlobals();
    // The machine id leaves the device as an MD5 digest rather than in its plain form. The
    // optional "type" is left out when the caller gave none, instead of being sent empty.
    Json params = {{"bundleId", toStd(globals.bundleId())},
                   {"uuid", toStd(md5Hex(deviceIdentity().windowsMachineId))}};
    if (type)
        params["type"] = toStd(*type);
    return params;
}

} // namespace

std::shared_ptr<ApiClient> accountClient() {
    // The registered client takes precedence; the host layer's serves when the registry holds
    // none, so callers such as deleteAccount need no lookup of their own.
    if (auto client = registry().get<ApiClient>())
        return client;
    return hostLayerClient();
}

// fetchUserStatus uses this to tell an account whose plan ended, which still has a valid record,
// from a session that was refused.
bool planRanOut(const QString& reason) {
    return reason == QLatin1String("not time") || reason == QLatin1String("not flow");
}

// --- Session --------------------------------------------------------------------------------

QCoro::Task<User> fetchUserStatus(std::shared_ptr<ApiClient> client, QString token, bool devices,
                                  std::optional<QString> node, bool used) {
    // The optional fields are added only when asked for, so a plain status request consists of the
    // token alone.
    Json params = {{"token", toStd(token)}};
    if (devices)
        params["devices"] = true;
    if (used)
        params["used"] = true;
    if (node)
        params["node"] = toStd(*node);
    QCoro::Task<Json> request =
        sendAccountRequest(std::move(client), QStringLiteral("/api/v3/user/get"),
                           QStringLiteral("/light/dispatch/v2?cmd=status"), std::move(params));
    Json data = co_await std::move(request);
    if (!data.is_object())
        throw UnreadableAnswer{};
    if (jsonString(data, "status") != QLatin1String("ok")) {
        // A refusal that names no user, by a missing uid or by "0", is reported as "invalid token"
        // whatever reason came with it. This has to be settled before the reason is looked at, or
        // a "not time" without a user would pass as a valid record.
        const QString uid = jsonTextAt(data, {"user", "uid"}).value_or(QString());
        if (uid.isEmpty() || uid == QLatin1String("0"))
            throw ServerReasonException(QStringLiteral("invalid token"));
        const std::optional<QString> reason = jsonText(data, "reason");
        // An ended plan is no failure here: uid "42" with "not time" goes on and is parsed like an
        // accepted answer. The same uid with another reason, or with none, is thrown.
        if (!reason || !planRanOut(*reason))
            throw ServerReasonException(reason);
    }
    // Comes after the refusals, so that a refused answer without a token object is reported with
    // its reason and not as unreadable.
    fillToken(data, token);
    co_return parseUserAnswer(data);
}

QCoro::Task<User> requestTokenDelete(std::shared_ptr<ApiClient> client, QString token,
                                     QString tokenId) {
    // The two tokens have different roles: "token" is the one this request is made with and that
    // fillToken may put back, "tid" names the one to delete.
    QCoro::Task<Json> request =
        sendAccountRequest(std::move(client), QStringLiteral("/api/v3/user/token/delete"),
                           QStringLiteral("/api/app/user/token/delete"),
                           Json{{"token", toStd(token)}, {"tid", toStd(tokenId)}});
    Json data = co_await std::move(request);
    if (!data.is_object())
        throw UnreadableAnswer{};
    // A refused unbind must never replace the session with an empty record.
    if (jsonString(data, "status") != QLatin1String("ok"))
        throw ServerReasonException(jsonText(data, "reason"));
    // Unlike a status answer, this one may lack the token object. An empty one is put in so that
    // fillToken supplies the request's token instead of throwing, and the session goes on with the
    // token it had.
    if (!data.contains("token") || !data["token"].is_object())
        data["token"] = Json::object();
    fillToken(data, token);
    co_return parseUserAnswer(data);
}

QCoro::Task<Json> fetchAccesses(std::shared_ptr<ApiClient> client, QString token) {
    QCoro::Task<Json> request = sendAccountRequest(
        std::move(client), QStringLiteral("/api/v3/user/access/get"),
        QStringLiteral("/light/dispatch/v2?cmd=accesses"), Json{{"token", toStd(token)}});
    Json data = co_await std::move(request);
    if (jsonString(data, "status") != QLatin1String("ok"))
        throw ServerReasonException(jsonText(data, "reason"));
    // Only the status is judged here; the whole answer goes back unparsed, its "status" field
    // included.
    co_return data;
}

// --- Sign-in --------------------------------------------------------------------------------

QCoro::Task<DeviceSessions> checkDeviceLimit(std::shared_ptr<ApiClient> client, QString password,
                                             QString account) {
    // An empty result means the service raised no objection; a non-empty one holds the sessions it
    // listed when refusing for the device limit. Other refusals are thrown, so a caller has three
    // outcomes to handle.
    const AccountForm form = accountForm(account);
    requiredFields(form, password)
        .rule(containsInvalidInput(form.account) || containsInvalidInput(password),
              {QStringLiteral("invalid_character")})
        .throwOnFailure();

    QCoro::Task<Json> request =
        sendAccountRequest(std::move(client), QStringLiteral("/api/v3/user/check-device-limit"),
                           QStringLiteral("/light/dispatch/v2?cmd=catuser"),
                           Json{{"name", toStd(form.account)},
                                {"password", toStd(password)},
                                {"type", toStd(form.typeWord)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return DeviceSessions{};
    // This refusal is an answer the caller can act on, so it becomes a return value as long as it
    // lists sessions.
    if (jsonString(data, "reason") == QLatin1String("invalid link")) {
        const auto tokens = data.find("tokens");
        if (tokens != data.end() && tokens->is_array() && !tokens->empty()) {
            DeviceSessions sessions;
            // Entries that are not objects are dropped: a list of two objects and a number gives
            // two sessions.
            for (const Json& session : *tokens) {
                if (session.is_object())
                    sessions.append(session);
            }
            // If nothing usable remained, control falls through to the throw below and the user
            // gets the "device_limit_reached" text, since an empty result would read as permission
            // to sign in.
            if (!sessions.isEmpty())
                co_return sessions;
        }
    }
    throwMappedReason(data, {credentialInvalid(form.typeWord), deviceLimitReached()});
}

QCoro::Task<User> requestSignIn(std::shared_ptr<ApiClient> client, QString password,
                                QString account, std::optional<QString> tokenId) {
    // The account as typed is split into the form to send and its type word; both the request and
    // the wording of the errors use these rather than the raw input.
    const AccountForm form = accountForm(account);
    requiredFields(form, password).throwOnFailure();

    const DeviceIdentity& device = deviceIdentity();
    Json params = {{"name", toStd(form.account)}, {"password", toStd(password)}};
    // An absent and an empty token id are treated alike and leave "tid" out. Sign-up and the
    // password change sign in without one.
    if (tokenId && !tokenId->isEmpty())
        params["tid"] = toStd(*tokenId);
    params["device_model"] = toStd(device.deviceModel);
    params["device_name"] = toStd(device.deviceName);
    params["device_os_version"] = toStd(appGlobals().osVersionText());
    params["type"] = toStd(form.typeWord);
    QCoro::Task<Json> request =
        sendAccountRequest(std::move(client), QStringLiteral("/api/v3/user/signin"),
                           QStringLiteral("/light/dispatch/v2?cmd=signin"), std::move(params));
    const Json data = co_await std::move(request);
    // There is no request token to fall back on here, so the answer goes to the parser as it came,
    // without fillToken.
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return parseUserAnswer(data);
    throwMappedReason(data, {credentialInvalid(form.typeWord), deviceLimitReached()});
}

// --- Registration and password set by code --------------------------------------------------

QCoro::Task<QString> requestVerificationCode(std::shared_ptr<ApiClient> client, bool phone,
                                             QString typeWord, bool resend, QString purpose,
                                             QString account) {
    // Registration takes `phone`, `typeWord` and `account` as the caller gave them. For another
    // purpose the `phone` argument is ignored and worked out again from the text, and a phone
    // number is replaced by its form from accountForm before the checks and the request see it.
    const bool registering = purpose == kRegister;
    if (!registering) {
        phone = isPhoneNumber(account);
        if (phone)
            account = accountForm(account).account;
    }
    // Chooses the wording for an empty account. With type word "email", registration asks for
    // "email_invalid", while a password reset, where a phone number would do as well, asks for
    // "email_or_phone_invalid". A recognised phone gives "phone_invalid".
    const QString prefix = phone         ? QStringLiteral("phone")
                           : registering ? typeWord
                                         : typeWord + QStringLiteral("_or_phone");
    // The address form is skipped for a phone, as the type word may still be "email" when a number
    // was typed for a password reset.
    InputChecks()
        .rule(account.isEmpty(),
              {prefix + QStringLiteral("_invalid"), QStringLiteral("account_invalid")})
        .rule(!phone && typeWord == QLatin1String("email") && !isEmailAddress(account),
              {typeWord + QStringLiteral("_invalid"), QStringLiteral("account_invalid")})
        .rule(containsInvalidInput(account), {QStringLiteral("invalid_character")})
        .rule(!hasInputLength(account), {typeWord + QStringLiteral("_invalid_length"),
                                         QStringLiteral("account_invalid_length")})
        .throwOnFailure();

    // The purpose decides both paths together: "register" ends the current path in "signup" and
    // pairs it with the first legacy path, anything else ends it in "password_reset" with the
    // second. The two choices have to stay in step.
    const QString action =
        registering ? QStringLiteral("signup") : QStringLiteral("password_reset");
    const QString legacy = registering ? QStringLiteral("/light/email/verifywithapp/v2")
                                       : QStringLiteral("/light/email/verifywithappchange/v2");
    QCoro::Task<Json> request = sendAccountRequest(
        std::move(client), QStringLiteral("/api/v3/send_verification/") + action, legacy,
        Json{{"name", toStd(account)}, {"type", toStd(typeWord)}, {"resend", resend}});
    const Json data = co_await std::move(request);
    // The result is the image text from the answer, not the code, which the user has to enter in
    // the later step.
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return jsonString(data, "base64_verification_image");
    // One table serves both purposes: "already exsited" suits a sign-up and the "not found"
    // reasons a password reset.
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

QCoro::Task<User> requestSignUp(std::shared_ptr<ApiClient> client, std::optional<QString> channel,
                                QString code, QString invitationCode, bool newsletter,
                                QString password, QString typeWord, QString account) {
    // The invitation code is optional, so it is checked for its characters but is missing from the
    // required fields. The password's length is checked here, where it is chosen; requestSignIn
    // asks only that it is not empty.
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

    // An absent or empty channel falls back to the app's own. The parentheses make the cut to 200
    // characters apply to either of them.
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
    // Sent as the number 1 when wanted and left out otherwise; there is no explicit refusal value.
    if (newsletter)
        params["newsletter"] = 1;
    // The client is copied here, not moved, because the sign-in below still needs it.
    QCoro::Task<Json> request = sendAccountRequest(
        client, QStringLiteral("/api/v3/user/signup"),
        QStringLiteral("/light/dispatch/v2?cmd=signup_verify"), std::move(params));
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok")) {
        // The sign-up answer is not parsed for a user; signing in with the same credentials gives
        // the record. If that second request fails, its exception ends this task although the
        // account already exists at the service.
        QCoro::Task<User> signIn = requestSignIn(std::move(client), password, account);
        User user = co_await std::move(signIn);
        co_return user;
    }
    // "not found source" is about the invitation code, which is why it leads to the referral text.
    // The type word matters only for an account that already exists.
    throwMappedReason(
        data, {{{QStringLiteral("not found source")}, {QStringLiteral("referral_code_invalid")}},
               invalidCode(),
               alreadyExists(typeWord),
               {{QStringLiteral("expired code")}, {QStringLiteral("verification_code_expired")}},
               {{QStringLiteral("over limit users")},
                {QStringLiteral("device_registration_limit_reached")}}});
}

QCoro::Task<User> requestPasswordChange(std::shared_ptr<ApiClient> client, QString code,
                                        QString newPassword, QString account) {
    // The formed account, not the typed one, goes into the checks, the change request and the
    // sign-in, so all three speak of the same account.
    const AccountForm form = accountForm(account);
    // The missing-field message has four keys, from the wording for a setting by code down to the
    // general one of registration, so a language with few texts still finds one.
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

    // As in requestSignUp, the client is copied because a second request follows.
    QCoro::Task<Json> request = sendAccountRequest(client, QStringLiteral("/api/v3/user/change"),
                                                   QStringLiteral("/light/dispatch/v2?cmd=change"),
                                                   Json{{"name", toStd(form.account)},
                                                        {"password", toStd(newPassword)},
                                                        {"code", toStd(code)},
                                                        {"type", toStd(form.typeWord)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok")) {
        // Setting the password does not open a session by itself here, so the new password is used
        // at once to sign in. A failure of that sign-in is thrown although the new password is
        // already in force.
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

QCoro::Task<QStringList> requestUsernameSuggestion(std::shared_ptr<ApiClient> client) {
    // Goes to sendApiRequest directly, as there is one path for every API mode and no field to
    // send. The result still passes through accountAnswer, so refusals are read as elsewhere.
    RequestOptions options;
    options.method = QStringLiteral("post");
    options.params = Json::object();
    const ReplyMap reply = co_await sendApiRequest(
        std::move(client), QStringLiteral("/api/v3/username/suggestion"), std::move(options));
    const Json data = accountAnswer(reply);
    // The empty table leaves the service's reason as it is.
    if (jsonString(data, "status") != QLatin1String("ok"))
        throwMappedReason(data, {});
    // An accepted answer without suggestions gives an empty list, not a failure.
    const Json* suggestions = jsonAt(data, {"username_suggestions"});
    co_return suggestions ? jsonTexts(*suggestions) : QStringList();
}

// --- Guest session --------------------------------------------------------------------------

QCoro::Task<User> requestGuestUser(std::shared_ptr<ApiClient> client) {
    // The shared pointer keeps the context alive while its native properties load. They are loaded
    // only if one of the two is still empty, so later guest requests can reuse them.
    std::shared_ptr<AppContext> context = registry().get<AppContext>();
    if (context && (context->nativeSecurityVersion().isEmpty() || context->nativeSign().isEmpty()))
        co_await loadNativeSecurityProperties(*context);
    // Read after the load above, which is what fills them. Without a context both stay empty and
    // are sent that way.
    const QString securityVersion = context ? context->nativeSecurityVersion() : QString();
    const QString sign = context ? context->nativeSign() : QString();
    const DeviceIdentity& device = deviceIdentity();

    RequestOptions options;
    options.method = QStringLiteral("post");
    // The service checks the native library's sign; the request layer's would replace it.
    options.sign = false;
    // The model is taken from coreDeviceModel here, while requestSignIn sends deviceModel, so the
    // two requests may describe the same device differently.
    options.params = Json{{"security_version", toStd(securityVersion)},
                          {"device_name", lowered(device.deviceName)},
                          {"device_brand", lowered(device.deviceBrand)},
                          {"device_model", lowered(device.coreDeviceModel)},
                          {"device_os_version", lowered(appGlobals().osVersionText())},
                          {"sign", toStd(sign)}};
    // Sent without the shared helpers, since they offer no way to switch the request layer's
    // signing off.
    const ReplyMap reply =
        co_await sendApiRequest(client, QStringLiteral("/api/v3/guest/get"), std::move(options));
    const Json data = accountAnswer(reply);
    if (jsonString(data, "status") != QLatin1String("ok")) {
        throw ServerReasonException(jsonText(data, "reason"));
    }
    co_return parseGuestAnswer(data);
}

// --- Changes of a signed-in account --------------------------------------------------------

QCoro::Task<> requestPasswordReset(std::shared_ptr<ApiClient> client, QString newPassword,
                                   QString currentPassword, QString token) {
    // The comparison of the two passwords is exact, so a change of case alone counts as a new
    // password. These checks run before sending, and a failed one costs no request.
    InputChecks()
        .rule(currentPassword.isEmpty() || newPassword.isEmpty(),
              {QStringLiteral("pass_update_required_fields"),
               QStringLiteral("update_required_fields")})
        .rule(containsInvalidInput(currentPassword) || containsInvalidInput(newPassword),
              {QStringLiteral("invalid_character")})
        .rule(!hasInputLength(newPassword), {QStringLiteral("pass_invalid_length")})
        .rule(newPassword == currentPassword, {QStringLiteral("pass_new_same_msg")})
        .throwOnFailure();

    // "password" holds the current one, as proof of ownership, and "new_password" the one to set;
    // the parameter order of this function is the reverse.
    QCoro::Task<Json> request =
        sendAccountPost(std::move(client), QStringLiteral("/api/v3/users/password/reset"), {},
                        Json{{"password", toStd(currentPassword)},
                             {"new_password", toStd(newPassword)},
                             {"token", toStd(token)}});
    const Json data = co_await std::move(request);
    if (jsonString(data, "status") == QLatin1String("ok"))
        co_return;
    // For this request "already exsited" means that the new password equals the old one, so it
    // shares its text with the local rule above.
    throwMappedReason(
        data, {{{QStringLiteral("invalid password")}, {QStringLiteral("password_invalid")}},
               {{QStringLiteral("already exsited")}, {QStringLiteral("pass_new_same_msg")}}});
}

QCoro::Task<> requestContactCode(std::shared_ptr<ApiClient> client, std::optional<QString> contact,
                                 std::optional<QString> repeatedEmail,
                                 std::optional<QString> currentContact, QString type,
                                 QString password, QString token) {
    // An absent contact becomes an empty text, so the required-field rule below covers both cases.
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
    // The rules are gathered in a named object because contactRules takes a reference to extend.
    // The repeated address is checked in this step only.
    contactRules(checks, text, currentContact, type, repeatedEmail, true).throwOnFailure();

    // The empty braces make a null code, which keeps the field out of the parameters; the final
    // flag selects the refusal table with the time-outs.
    QCoro::Task<> request = sendContactStep(
        std::move(client), kSendPath, contactParams(type, text, {}, password, token), type, true);
    co_await std::move(request);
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
    // Passing no repeated address together with false turns the mismatch rule off; with true, the
    // absent repeat would fail every email. The code's form is checked after the shared rules.
    contactRules(checks, text, currentContact, type, std::nullopt, false)
        .rule(!readsAsInteger(code), {QStringLiteral("verification_code_invalid")})
        .throwOnFailure();

    // Contact and password are sent again along with the code, because nothing is remembered here
    // between the two steps. The caller therefore has to supply the values used for the code
    // request.
    QCoro::Task<> request =
        sendContactStep(std::move(client), kConfirmPath,
                        contactParams(type, text, code, password, token), type, false);
    co_await std::move(request);
}

QCoro::Task<> requestAccountDeletion(std::shared_ptr<ApiClient> client, QString token,
                                     QString uid) {
    // Token and uid are sent unchecked: without a record deleteAccount passes both as empty texts,
    // and the decision is left to the service.
    QCoro::Task<Json> request = sendAccountRequest(
        std::move(client), QStringLiteral("/api/v3/user/delete"),
        QStringLiteral("/api/app/user/delete"), Json{{"uid", toStd(uid)}, {"token", toStd(token)}});
    const Json data = co_await std::move(request);
    // Anything but a confirmation leaves the account standing, so the session must stay too.
    if (jsonString(data, "status") != QLatin1String("ok"))
        throwMappedReason(data, {});
}

// --- Device registration --------------------------------------------------------------------

QCoro::Task<> requestDeviceRegistration(std::shared_ptr<ApiClient> client,
                                        std::optional<QString> type) {
    // The answer is awaited and dropped, so a refusal by the service passes unnoticed, while a
    // request that fails outright still throws to whoever awaits this task.
    QCoro::Task<Json> request =
        sendAccountPost(std::move(client), QStringLiteral("/api/v3/device/register"),
                        QStringLiteral("/api/v2/device/register"), deviceRegistrationParams(type));
    (void)co_await std::move(request);
}

} // namespace tesk
