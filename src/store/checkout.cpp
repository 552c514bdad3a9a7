/*
 * Builds the parameter maps for payments and coupon checks and hands them to the store model. Both
 * public builders extend basePaymentParams, and a coupon check sends the same map as a plan
 * payment, so equal inputs are checked and paid alike. The coroutines hold the store weakly and
 * end with none when it is already gone. couponStepFor decides from the screen's state alone and
 * sends nothing.
 */
#include "store/checkout.h"

#include "store/plan_texts.h"

#include <utility>

namespace tesk {
namespace {

Json basePaymentParams(const Plan& plan, qint64 deviceCount) {
    return Json{{"pid", textOrNull(plan.pid)},
                {"currency", nullptr},
                {"link", toStd(extraDevicesText(deviceCount, plan))}};
}

} // namespace

QString extraDevicesText(qint64 deviceCount, const Plan& plan) {
    // With 2 devices in the plan, asking for 5 gives "3"; asking for 2 or 1 gives "0", never a
    // negative count.
    const qint64 own = devicesPerPrice(plan);
    return deviceCount > own ? QString::number(deviceCount - own) : QStringLiteral("0");
}

Json planPaymentParams(const Plan& plan, const QStringList& coupons, qint64 deviceCount) {
    Json params = basePaymentParams(plan, deviceCount);
    params["coupons"] = jsonList(coupons);
    return params;
}

Json upgradePaymentParams(const Plan& plan, qint64 deviceCount,
                          const std::optional<QString>& fromOid) {
    Json params = basePaymentParams(plan, deviceCount);
    // Without an order the key is left out altogether, unlike "currency", which is sent as null.
    if (fromOid)
        params["upgrading_from_oid"] = toStd(*fromOid);
    return params;
}

// The arguments are taken by value so that they live in the coroutine's own frame; references
// could dangle while the payment is awaited.
QCoro::Task<std::optional<Json>> checkoutPlan(QPointer<StoreModel> store, QPointer<QObject> context,
                                              QStringList coupons, qint64 deviceCount,
                                              QString method, Plan plan) {
    if (!store)
        co_return std::nullopt;
    co_return co_await store->pay(context, method, planPaymentParams(plan, coupons, deviceCount));
}

QCoro::Task<std::optional<Json>> checkoutUpgrade(QPointer<StoreModel> store,
                                                 QPointer<QObject> context, qint64 deviceCount,
                                                 std::optional<QString> fromOid, QString method,
                                                 Plan plan) {
    if (!store)
        co_return std::nullopt;
    co_return co_await store->pay(context, method,
                                  upgradePaymentParams(plan, deviceCount, fromOid));
}

CouponStep couponStepFor(const CouponScreenState& state) {
    // Tested first, so a signed-out user is asked to sign in even when no plan is selected.
    if (!state.signedIn)
        return CouponStep::AccountRequired;
    // Ignoring the request while a check runs keeps a second tap from starting another one
    // alongside it.
    if (state.checkingCoupon || !state.selectedPlan)
        return CouponStep::Ignore;
    return CouponStep::Check;
}

QCoro::Task<std::optional<Json>> validateCouponForPlan(QPointer<StoreModel> store,
                                                       QPointer<QObject> context,
                                                       QStringList coupons, qint64 deviceCount,
                                                       Plan plan) {
    if (!store)
        co_return std::nullopt;
    // None can also come from validateCoupons itself, so it does not prove that the store was
    // gone.
    co_return co_await store->validateCoupons(context,
                                              planPaymentParams(plan, coupons, deviceCount));
}

} // namespace tesk
