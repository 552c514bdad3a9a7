/*
 * Sends the account requests and turns their answers into User records, raw JSON or exceptions.
 * The endpoint functions build the parameters, send them through sendAccountRequest(), which picks
 * between the current and the legacy path, and then judge the answer's "status" themselves. A
 * refusal becomes a ServerReasonException, usually with the service's own "reason". Answers that
 * become a User pass through fillToken() first, because the service may leave out the token the
 * request was made with.
 */
#include "account/account_api.h"

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/host_lists.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/service_registry.h"

#include <initializer_list>

namespace tesk {
namespace {

// An answer the client cannot read at all: it carries no message, so the handlers show the
// translated "unexpected_error".
struct UnreadableAnswer {};

// Puts the request's token into an answer that came without one.
void fillToken(Json& data, const QString& token) {
    // A missing token object makes the answer unreadable; requestTokenDelete() puts an empty one
    // in beforehand to get past this test.
    if (!data.is_object() || !data.contains("token") || !data["token"].is_object())
        throw UnreadableAnswer{};
    Json& tokenMap = data["token"];
    // A token the service did send is kept, even when it differs from the request's.
    if (jsonTextOrEmpty(tokenMap, "token").isEmpty())
        tokenMap["token"] = toStd(token);
}

QCoro::Task<Json> sendAccount(std::shared_ptr<ApiClient> client, QString path,
                              RequestOptions options) {
    const ReplyMap reply = co_await sendApiRequest(std::move(client), path, std::move(options));
    co_return replyDataOrThrow(reply);
}

} // namespace

QCoro::Task<Json> sendAccountRequest(std::shared_ptr<ApiClient> client, QString path,
                                     QString legacyPath, Json params) {
    RequestOptions options;
    options.params = std::move(params);
    QCoro::Task<Json> request =
        sendAccount(std::move(client), choosePath(path, legacyPath), std::move(options));
    Json data = co_await std::move(request);
    co_return data;
}

QCoro::Task<Json> sendAccountPost(std::shared_ptr<ApiClient> client, QString path,
                                  QString legacyPath, Json params) {
    RequestOptions options;
    options.params = std::move(params);
    options.method = QStringLiteral("post");
    const QString chosen = legacyPath.isEmpty() ? path : choosePath(path, legacyPath);
    QCoro::Task<Json> request = sendAccount(std::move(client), chosen, std::move(options));
    Json data = co_await std::move(request);
    co_return data;
}

std::shared_ptr<ApiClient> accountClient() {
    if (auto client = registry().get<ApiClient>())
        return client;
    return hostLayerClient();
}

void throwMappedReason(const Json& data, std::initializer_list<ReasonText> table) {
    const std::optional<QString> reason = jsonText(data, "reason");
    if (reason) {
        // The throw leaves the loop at the first match, so the order of the table decides when a
        // reason is listed twice.
        for (const ReasonText& entry : table) {
            if (entry.reasons.contains(*reason))
                throw ServerReasonException(translateFirst(entry.keys));
        }
    }
    // An answer without a "reason" gets here too, with the optional still empty.
    throw ServerReasonException(reason);
}

bool planRanOut(const QString& reason) {
    return reason == QLatin1String("not time") || reason == QLatin1String("not flow");
}

QCoro::Task<User> fetchUserStatus(std::shared_ptr<ApiClient> client, QString token, bool devices,
                                  std::optional<QString> node, bool used) {
    Json params = {{"token", toStd(token)}};
    // The optional parameters are left out when not wanted, rather than sent as false or empty.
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
        // The uid is looked at before the reason, since a refusal without an account has no record
        // to give. A "not time" answer with uid "0" throws "invalid token", while the same answer
        // with uid "42" goes on and returns its record.
        const QString uid = jsonTextAt(data, {"user", "uid"}).value_or(QString());
        if (uid.isEmpty() || uid == QLatin1String("0"))
            throw ServerReasonException(QStringLiteral("invalid token"));
        const std::optional<QString> reason = jsonText(data, "reason");
        if (!reason || !planRanOut(*reason))
            throw ServerReasonException(reason);
    }
    fillToken(data, token);
    co_return parseUserAnswer(data);
}

QCoro::Task<User> requestTokenDelete(std::shared_ptr<ApiClient> client, QString token,
                                     QString tokenId) {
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
    // An "ok" answer may come without a token object, which fillToken() would reject. The empty
    // object lets it fill in the request's token instead.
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
    // Any status but "ok" is a refusal here, including a plan that ran out, which
    // fetchUserStatus() lets through.
    if (jsonString(data, "status") != QLatin1String("ok"))
        throw ServerReasonException(jsonText(data, "reason"));
    co_return data;
}

} // namespace tesk
