/*
 * Sends the store's requests to the service and turns refusals into exceptions whose text can be
 * shown. Most requests pick a path, pack their parameters and pass both to sendStoreRequest
 * together with a function that maps the service's reason to the text. Store receipts, plan
 * switches and the points history send for themselves, because they judge the answer's status
 * differently. Nothing is kept between calls: the tables are constant, and the API mode is read
 * anew for each request that depends on it.
 */
#include "store/store_requests.h"

#include "account/account_requests.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "core/localisation.h"

#include <QStringList>

#include <utility>

namespace tesk {
namespace {

// One row: the service's reason, matched whole and case-sensitively, and the translation key shown
// for it.
struct ReasonKey {
    const char* reason;
    const char* key;
};

// The payment table; its first seven rows are the gateway rows.
constexpr ReasonKey kPaymentReasons[] = {
    {"not found payment", "payment_gateway_error"},
    {"invalid bill", "payment_gateway_error"},
    {"invalid input", "payment_gateway_error"},
    {"not connect redis", "payment_gateway_error"},
    {"invalid amount", "payment_invalid_amount"},
    {"system busy", "payment_gateway_busy"},
    {"not found pid", "plan_not_found"},
    {"not found coupon", "coupon_not_found"},
    {"found duplicate coupon", "duplicate_coupon"},
    {"invalid coupon", "invalid_coupon_code"},
};
// Must follow the table: a row inserted among the first seven without raising this would push "not
// found pid" out of the range that gatewayReasonKey searches.
constexpr int kGatewayRows = 7;

// Has no gateway rows, so a reason such as "system busy" ends as the unknown key in a coupon
// check, while a payment has its own text for it.
constexpr ReasonKey kCouponReasons[] = {
    {"not found coupon", "coupon_not_found"},
    {"found duplicate coupon", "duplicate_coupon"},
    {"invalid coupon", "invalid_coupon_code"},
    {"not found pid", "plan_not_found"},
};

// Stands in where a lookup must give some key, for payments and coupons. The gateway and redeem
// lookups give none instead, which lets their callers keep the service's own words.
const QString kUnknownReasonKey = QStringLiteral("error_500");

// N comes from the array itself, so a table can grow without a count to maintain. `rows` narrows
// the search to the leading rows, and the first match wins. A missing reason matches nothing.
template <std::size_t N>
std::optional<QString> keyIn(const ReasonKey (&table)[N], const std::optional<QString>& reason,
                             std::size_t rows = N) {
    if (!reason)
        return std::nullopt;
    for (std::size_t i = 0; i < rows && i < N; ++i) {
        if (*reason == QLatin1String(table[i].reason))
            return QString::fromLatin1(table[i].key);
    }
    return std::nullopt;
}

// What a refusal shows, from the answer's reason.
using RefusalText = std::optional<QString> (*)(const std::optional<QString>& reason);

// For requests without a reason table: the exception carries the service's reason, or none when
// the answer gave none.
std::optional<QString> reasonUnchanged(const std::optional<QString>& reason) {
    return reason;
}

// Gives a text in every case, since the lookup falls back to the unknown key; the service's raw
// reason is not shown.
std::optional<QString> paymentRefusal(const std::optional<QString>& reason) {
    return translate(paymentReasonKey(reason));
}

// Translates gateway reasons only. "system busy" is translated, while "invalid coupon" lies past
// the gateway rows and is shown as the service wrote it.
std::optional<QString> payLinkRefusal(const std::optional<QString>& reason) {
    const std::optional<QString> key = gatewayReasonKey(reason);
    return key ? std::optional<QString>(translate(*key)) : reason;
}

std::optional<QString> couponRefusal(const std::optional<QString>& reason) {
    return translate(couponReasonKey(reason));
}

// "not found" alone is translated; other reasons pass through, and a missing one stays missing.
std::optional<QString> redeemRefusal(const std::optional<QString>& reason) {
    const std::optional<QString> key = redeemReasonKey(reason);
    return key ? std::optional<QString>(translate(*key)) : reason;
}

bool isOk(const Json& data) {
    return jsonString(data, "status") == QLatin1String("ok");
}

// Parameters are taken by value because they must live in the coroutine's frame while the reply is
// awaited; references could outlast what they refer to. An error reply throws before the status is
// looked at, so `refusal` is asked only about answers that did arrive and were turned down.
QCoro::Task<Json> sendStoreRequest(std::shared_ptr<ApiClient> client, QString path,
                                   RequestOptions options, RefusalText refusal) {
    const ReplyMap reply = co_await sendApiRequest(std::move(client), path, std::move(options));
    Json data = replyDataOrThrow(reply);
    if (!isOk(data))
        throw ServerReasonException(refusal(jsonText(data, "reason")));
    co_return data;
}

// Without `forcePost` the method is left at the default of RequestOptions.
RequestOptions withParams(Json params, bool forcePost = false) {
    RequestOptions options;
    options.params = std::move(params);
    if (forcePost)
        options.method = QStringLiteral("post");
    return options;
}

// The fixed entries first, the caller's merged over them.
Json mergedOver(Json base, const Json& params) {
    // On equal keys the caller's value wins: a base of "token" and "method" merged with a "method"
    // of the caller sends the caller's. Anything but an object adds nothing.
    if (params.is_object()) {
        for (auto it = params.begin(); it != params.end(); ++it)
            base[it.key()] = it.value();
    }
    return base;
}

// A parameter as the legacy pay link carries it: its text, `fallback` when absent or null.
std::string linkText(const Json& params, const char* key, const char* fallback) {
    const std::optional<QString> text = jsonText(params, key);
    return text ? toStd(*text) : std::string(fallback);
}

// A list of "A" and "B" gives "A,B", a single value gives its own text, and an absent or null
// entry gives an empty text, so the legacy link still carries the parameter.
std::string joinedCoupons(const Json& params) {
    const auto it = params.is_object() ? params.find("coupons") : params.end();
    if (it == params.end() || it->is_null())
        return {};
    if (!it->is_array())
        return toStd(jsonValueText(*it));
    return toStd(jsonTexts(*it).join(u','));
}

bool inLegacyMode() {
    return apiEnvironment().currentApiMode() == QLatin1String("1");
}

} // namespace

// "not found coupon" gives "coupon_not_found"; a reason outside the table, or none, gives
// "error_500".
QString paymentReasonKey(const std::optional<QString>& reason) {
    return keyIn(kPaymentReasons, reason).value_or(kUnknownReasonKey);
}

// None tells the caller that the reason is no gateway matter and that the original text should
// stay.
std::optional<QString> gatewayReasonKey(const std::optional<QString>& reason) {
    return keyIn(kPaymentReasons, reason, kGatewayRows);
}

QString couponReasonKey(const std::optional<QString>& reason) {
    return keyIn(kCouponReasons, reason).value_or(kUnknownReasonKey);
}

// A missing reason does not equal "not found", so it gives none as well.
std::optional<QString> redeemReasonKey(const std::optional<QString>& reason) {
    if (reason == QStringLiteral("not found"))
        return QStringLiteral("redemption_code_invalid");
    return std::nullopt;
}

// A plain function, not a coroutine: path and parameters are settled here, and the task returned
// is that of sendStoreRequest. Most requests below work the same way.
QCoro::Task<Json> fetchPlans(std::shared_ptr<ApiClient> client, QString category, QString token) {
    return sendStoreRequest(std::move(client),
                            choosePath(QStringLiteral("/api/v3/plan/get"),
                                       QStringLiteral("/light/dispatch/v2?cmd=price")),
                            withParams(Json{{"method", toStd(category)}, {"token", toStd(token)}}),
                            reasonUnchanged);
}

// Because the parameters are merged last, a "token" or "method" among them replaces the argument
// of that name.
QCoro::Task<Json> requestPayment(std::shared_ptr<ApiClient> client, QString token, QString method,
                                 Json params) {
    return sendStoreRequest(
        std::move(client), QStringLiteral("/api/v3/pay"),
        withParams(mergedOver(Json{{"token", toStd(token)}, {"method", toStd(method)}}, params),
                   true),
        paymentRefusal);
}

QCoro::Task<Json> requestPayLink(std::shared_ptr<ApiClient> client, QString token, QString method,
                                 Json params) {
    if (!inLegacyMode())
        return requestPayment(std::move(client), std::move(token), std::move(method),
                              std::move(params));
    // The legacy link gets a fixed set of entries, so other parameters of the caller are dropped
    // here, whereas requestPayment passes them on. A missing "link" goes out as "0", a missing
    // "pid" or "currency" as an empty text.
    Json sent = {{"pid", linkText(params, "pid", "")},
                 {"currency", linkText(params, "currency", "")},
                 {"method", toStd(method)},
                 {"link", linkText(params, "link", "0")},
                 {"token", toStd(token)},
                 {"coupons", joinedCoupons(params)}};
    // Sent only when the caller named it, with its value unconverted. The check also keeps the
    // lookup from adding a null entry to the parameters.
    if (params.is_object() && params.contains("upgrading_from_oid"))
        sent["upgrading_from_oid"] = params["upgrading_from_oid"];
    return sendStoreRequest(std::move(client), QStringLiteral("/light/spy/pay/v2"),
                            withParams(std::move(sent)), payLinkRefusal);
}

QCoro::Task<Json> requestInAppPayment(std::shared_ptr<ApiClient> client, QString token,
                                      QString method, Json receipt) {
    RequestOptions options = withParams(
        mergedOver(Json{{"token", toStd(token)}, {"method", toStd(method)}}, receipt), true);
    const QString path =
        choosePath(QStringLiteral("/api/v3/pay/iap"), QStringLiteral("/api/app/pay"));
    const ReplyMap reply = co_await sendApiRequest(std::move(client), path, std::move(options));
    // Only an error reply counts as failure here; the answer's "status" is not tested, so the
    // caller gets the data whatever it says.
    if (reply.hasError()) {
        Json error = reply.error();
        // The message is replaced inside the error before it is thrown, so whoever shows the
        // exception needs no table. "invalid bill" becomes the translated gateway error; a message
        // outside the gateway rows stays as it came.
        if (const auto key = gatewayReasonKey(jsonText(error, "message")))
            error["message"] = toStd(translate(*key));
        throw ApiException(std::move(error), reply.raw);
    }
    Json data = reply.data();
    co_return data;
}

// Refusals show a translation in every case: "not found pid" gives the text of "plan_not_found",
// an unlisted reason that of "error_500".
QCoro::Task<Json> requestCouponValidation(std::shared_ptr<ApiClient> client, QString token,
                                          Json params) {
    return sendStoreRequest(std::move(client),
                            choosePath(QStringLiteral("/api/v3/coupons/validate"),
                                       QStringLiteral("/api/v2/coupons/validate")),
                            withParams(mergedOver(Json{{"token", toStd(token)}}, params), true),
                            couponRefusal);
}

// The code goes out under "cardno" just as given; trimming or rejecting an empty one is left to
// the caller.
QCoro::Task<Json> requestRedeem(std::shared_ptr<ApiClient> client, QString token, QString code) {
    return sendStoreRequest(std::move(client),
                            choosePath(QStringLiteral("/api/v3/store_credit/redeem"),
                                       QStringLiteral("/light/dispatch/v2?cmd=card")),
                            withParams(Json{{"cardno", toStd(code)}, {"token", toStd(token)}}),
                            redeemRefusal);
}

QCoro::Task<Json> requestPointsRedeem(std::shared_ptr<ApiClient> client, QString token,
                                      QString pid) {
    return sendStoreRequest(std::move(client),
                            choosePath(QStringLiteral("/api/v3/points/redeem"),
                                       QStringLiteral("/light/dispatch/v2?cmd=exchange")),
                            withParams(Json{{"pid", toStd(pid)}, {"token", toStd(token)}}),
                            reasonUnchanged);
}

QCoro::Task<Json> requestCheckIn(std::shared_ptr<ApiClient> client, QString token) {
    return sendStoreRequest(std::move(client),
                            choosePath(QStringLiteral("/api/v3/user/checkin"),
                                       QStringLiteral("/light/dispatch/v2?cmd=checkin")),
                            withParams(Json{{"token", toStd(token)}}), reasonUnchanged);
}

QCoro::Task<User> requestPlanSwitch(std::shared_ptr<ApiClient> client, QString token, QString oid) {
    const QString path = choosePath(QStringLiteral("/api/v3/user/plan/switch"),
                                    QStringLiteral("/api/app/user_plan/switch"));
    RequestOptions options = withParams(Json{{"token", toStd(token)}, {"oid", toStd(oid)}});
    const ReplyMap reply = co_await sendApiRequest(std::move(client), path, std::move(options));
    const Json data = replyDataOrThrow(reply);
    // A refused switch carries no record; installing it would end the session. An answer whose
    // plan ran out still carries the record.
    const std::optional<QString> reason = jsonText(data, "reason");
    // Two kinds of answer pass: status "ok", and a refusal whose reason planRanOut recognises. A
    // refusal without a reason throws too.
    if (!isOk(data) && !(reason && planRanOut(*reason)))
        throw ServerReasonException(reason);
    User user = parseUserAnswer(data);
    // The answer may leave out the token; the one the request was sent with then stays in the
    // record, so installing it does not lose the token.
    if (user.token.isEmpty())
        user.token = token;
    co_return user;
}

QCoro::Task<Json> requestAccess(std::shared_ptr<ApiClient> client, QString oid, QString token,
                                bool includeUpgrade) {
    Json params = {{"oid", toStd(oid)}, {"token", toStd(token)}};
    // Sent as the text "true" or left out altogether; "false" is never sent.
    if (includeUpgrade)
        params["include_upgrade_access"] = "true";
    return sendStoreRequest(
        std::move(client),
        choosePath(QStringLiteral("/api/v3/access/get"), QStringLiteral("/api/app/access")),
        withParams(std::move(params)), reasonUnchanged);
}

QCoro::Task<Json> requestUpgradeDiscount(std::shared_ptr<ApiClient> client, QString fromOid,
                                         QString token, std::optional<QString> pid, qint64 link) {
    Json params = {{"upgrading_from_oid", toStd(fromOid)}, {"token", toStd(token)}};
    if (pid)
        params["pid"] = toStd(*pid);
    // Zero or less means that no count is asked for, so the entry is left out; 3 goes out as the
    // text "3".
    if (link > 0)
        params["link"] = toStd(QString::number(link));
    return sendStoreRequest(std::move(client),
                            choosePath(QStringLiteral("/api/v3/pay/discount"),
                                       QStringLiteral("/api/app/upgrade/discount")),
                            withParams(std::move(params)), reasonUnchanged);
}

QCoro::Task<bool> requestPaymentCancel(std::shared_ptr<ApiClient> client, QString fromOid,
                                       QString token) {
    QCoro::Task<Json> request = sendStoreRequest(
        std::move(client),
        choosePath(QStringLiteral("/api/v3/pay/cancel"), QStringLiteral("/api/app/upgrade/cancel")),
        withParams(Json{{"upgrading_from_oid", toStd(fromOid)}, {"token", toStd(token)}}),
        reasonUnchanged);
    (void)co_await std::move(request);
    // The answer itself is dropped. Reaching this line means the status was "ok", because a
    // refusal or an error reply has thrown by then; false is never returned.
    co_return true;
}

QCoro::Task<Json> requestPointsHistory(std::shared_ptr<ApiClient> client, QString token) {
    const QString path = choosePath(QStringLiteral("/api/v3/user/points_history"),
                                    QStringLiteral("/api/app/user/points_history"));
    RequestOptions options = withParams(Json{{"token", toStd(token)}});
    const ReplyMap reply = co_await sendApiRequest(std::move(client), path, std::move(options));
    // An error reply still throws, but "status" and "reason" are left for the caller to read.
    Json data = replyDataOrThrow(reply);
    co_return data;
}

} // namespace tesk
