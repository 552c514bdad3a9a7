#pragma once

#include "account/user.h"
#include "core/json.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The service requests of the store: plans, payments, coupons, redeem cards, points, check-in,
// plan switches and the single-order queries. Each sends to the current path, or in API mode "1"
// to the legacy one. An error reply throws ApiException; an answer whose "status" is not "ok"
// throws ServerReasonException with the text its reason table gives (the reason itself where
// the request keeps reasons unchanged). Token and parameters go out as given.

// The translation key a payment refusal shows: every reason of the payment table, "error_500"
// for any other reason or none.
QString paymentReasonKey(const std::optional<QString>& reason);
// The gateway rows of that table only (gateway faults, the amount, the load, the plan); none for
// any other reason.
std::optional<QString> gatewayReasonKey(const std::optional<QString>& reason);
// The coupon check's key; "error_500" for any other reason or none.
QString couponReasonKey(const std::optional<QString>& reason);
// The redeem card's key: "redemption_code_invalid" for "not found", else none (the reason shows
// as the service wrote it).
std::optional<QString> redeemReasonKey(const std::optional<QString>& reason);

// "/api/v3/plan/get" (legacy "/light/dispatch/v2?cmd=price"): "method" is the category.
QCoro::Task<Json> fetchPlans(std::shared_ptr<ApiClient> client, QString category, QString token);

// "/api/v3/pay" in every API mode, as a signed POST: "token" and "method", the caller's
// parameters merged over them.
QCoro::Task<Json> requestPayment(std::shared_ptr<ApiClient> client, QString token, QString method,
                                 Json params);
// In API mode "1" the legacy pay link "/light/spy/pay/v2" with its fixed parameters; in any
// other mode requestPayment.
QCoro::Task<Json> requestPayLink(std::shared_ptr<ApiClient> client, QString token, QString method,
                                 Json params);
// A store receipt: "/api/v3/pay/iap" (legacy "/api/app/pay") as a signed POST. Any answer
// without an error counts; an error whose message is a gateway reason carries that reason's
// translation as its message.
QCoro::Task<Json> requestInAppPayment(std::shared_ptr<ApiClient> client, QString token,
                                      QString method, Json receipt);
// "/api/v3/coupons/validate" (legacy "/api/v2/coupons/validate") as a signed POST.
QCoro::Task<Json> requestCouponValidation(std::shared_ptr<ApiClient> client, QString token,
                                          Json params);
// "/api/v3/store_credit/redeem" (legacy "/light/dispatch/v2?cmd=card"): "cardno", "token".
QCoro::Task<Json> requestRedeem(std::shared_ptr<ApiClient> client, QString token, QString code);
// "/api/v3/points/redeem" (legacy "/light/dispatch/v2?cmd=exchange"): "pid", "token".
QCoro::Task<Json> requestPointsRedeem(std::shared_ptr<ApiClient> client, QString token,
                                      QString pid);
// "/api/v3/user/checkin" (legacy "/light/dispatch/v2?cmd=checkin").
QCoro::Task<Json> requestCheckIn(std::shared_ptr<ApiClient> client, QString token);
// "/api/v3/user/plan/switch" (legacy "/api/app/user_plan/switch"): the record the answer gives,
// whatever its status.
QCoro::Task<User> requestPlanSwitch(std::shared_ptr<ApiClient> client, QString token, QString oid);
// "/api/v3/access/get" (legacy "/api/app/access"): one order, with its pending upgrade when
// asked.
QCoro::Task<Json> requestAccess(std::shared_ptr<ApiClient> client, QString oid, QString token,
                                bool includeUpgrade);
// "/api/v3/pay/discount" (legacy "/api/app/upgrade/discount"): "pid" only when given, "link"
// only when above 0.
QCoro::Task<Json> requestUpgradeDiscount(std::shared_ptr<ApiClient> client, QString fromOid,
                                         QString token, std::optional<QString> pid, qint64 link);
// "/api/v3/pay/cancel" (legacy "/api/app/upgrade/cancel"): true once accepted.
QCoro::Task<bool> requestPaymentCancel(std::shared_ptr<ApiClient> client, QString fromOid,
                                       QString token);
// "/api/v3/user/points_history" (legacy "/api/app/user/points_history"): the answer whatever
// its status.
QCoro::Task<Json> requestPointsHistory(std::shared_ptr<ApiClient> client, QString token);

} // namespace tesk
