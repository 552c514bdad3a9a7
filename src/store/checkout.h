#pragma once

#include "core/json.h"
#include "store/plan.h"
#include "store/store_model.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace tesk {

// The payment and coupon parameters the store and upgrade screens send, and the steps of those
// screens that need no screen. The busy dialog, the checkout result and the failure dialog are
// the screens' own.

// The devices above the plan's own count as decimal text; "0" when there are none above. A plan
// that names no device count covers one, so no device is sold as an extra one.
QString extraDevicesText(qint64 deviceCount, const Plan& plan);
// "pid", "currency" (null), "link" (the extra devices) and "coupons": a plan bought on the store
// screen, and the coupon check of that plan.
Json planPaymentParams(const Plan& plan, const QStringList& coupons, qint64 deviceCount);
// "pid", "currency" (null), "link" and, when given, "upgrading_from_oid".
Json upgradePaymentParams(const Plan& plan, qint64 deviceCount,
                          const std::optional<QString>& fromOid);

// Pays for `plan` through the store model: the payment answer, none when the payment was
// dropped; a failure is thrown.
QCoro::Task<std::optional<Json>> checkoutPlan(QPointer<StoreModel> store, QPointer<QObject> context,
                                              QStringList coupons, qint64 deviceCount,
                                              QString method, Plan plan);
// Pays for upgrading `fromOid` to `plan`, as checkoutPlan.
QCoro::Task<std::optional<Json>> checkoutUpgrade(QPointer<StoreModel> store,
                                                 QPointer<QObject> context, qint64 deviceCount,
                                                 std::optional<QString> fromOid, QString method,
                                                 Plan plan);

// What the store screen knows when a coupon is applied.
struct CouponScreenState {
    bool signedIn = false;
    bool checkingCoupon = false;
    std::optional<Plan> selectedPlan;
};
// What applying a coupon does: ask the user to sign in, nothing, or check the coupon.
enum class CouponStep { AccountRequired, Ignore, Check };
CouponStep couponStepFor(const CouponScreenState& state);

// The coupon answer for `plan`; none when the check did not run. A failure is thrown.
QCoro::Task<std::optional<Json>> validateCouponForPlan(QPointer<StoreModel> store,
                                                       QPointer<QObject> context,
                                                       QStringList coupons, qint64 deviceCount,
                                                       Plan plan);

} // namespace tesk
