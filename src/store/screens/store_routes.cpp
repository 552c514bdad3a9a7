/*
 * Builds the routes of the store screens, each from a name, a parser for its parameters and a
 * factory for its page. The parsers pass a missing value on as none, so any default is the page's
 * business. The payment routes add a redirect that reads the same record as their parser, so both
 * agree on whether there is something to show.
 */
#include "store/screens/store_routes.h"

#include "store/screens/payment_pending_page.h"
#include "store/screens/payment_status_page.h"
#include "store/screens/plan_upgrade_page.h"
#include "store/screens/redeem_page.h"
#include "store/screens/store_page.h"

namespace tesk {
namespace {

StoreRouteArgs storeArgs(const RouteInput& input) {
    StoreRouteArgs args;
    args.type = input.text("type");
    args.showIAP = input.optionalFlag("showIAP");
    args.id = input.text("id");
    args.pid = input.text("pid");
    bool ok = false;
    // An absent parameter becomes an empty string, which does not parse, so devices stays none
    // just as it does for "two" or "2.5". Surrounding spaces are dropped: " 3 " gives 3. The ok
    // flag is what tells a real "0" from a failed parse, since both return 0.
    const qint64 devices = input.textOr("devices", QString()).trimmed().toLongLong(&ok, 10);
    if (ok)
        args.devices = devices;
    return args;
}

PaymentPendingRouteArgs paymentPendingArgs(const RouteInput& input) {
    return PaymentPendingRouteArgs{checkoutOf(input.value(kCheckoutKey))};
}

PaymentStatusRouteArgs paymentStatusArgs(const RouteInput& input) {
    return PaymentStatusRouteArgs{outcomeOf(input.value(kOutcomeKey))};
}

// A payment screen opened without the client's own record (by a link, a menu entry or a typed
// address) has nothing true to show: the store stands in for it.
std::optional<QString> storeUnless(bool ownRecord) {
    // None means no redirect, so the payment screen opens as asked.
    return ownRecord ? std::nullopt : std::optional<QString>(QStringLiteral("/store"));
}

RedeemRouteArgs redeemArgs(const RouteInput& input) {
    return RedeemRouteArgs{input.text("code")};
}

} // namespace

ScreenRoute planUpgradeRoute() {
    // The screen takes no parameters: it always upgrades the user's current order.
    ScreenRoute route(
        QStringLiteral("planUpgrade"), [](const RouteInput&) { return std::any(); },
        screenFactory<PlanUpgradePage>());
    // Other spellings of the same screen, with no preset parameters.
    for (const char* alias : {"planupgrade", "plan-upgrade"})
        route.aliases.push_back({QLatin1String(alias), std::nullopt});
    return route;
}

ScreenRoute storeRoute() {
    ScreenRoute route(QStringLiteral("store"), routeArgsParser(storeArgs),
                      screenFactory<StorePage, StoreRouteArgs>());
    // The VIP aliases preset the type that storeArgs reads, which makes the page start on tab 1
    // instead of 0.
    const QVariantMap vip{{QStringLiteral("type"), QStringLiteral("vip")}};
    for (const char* alias : {"storeVip", "storevip", "store-vip"})
        route.aliases.push_back({QLatin1String(alias), vip});
    return route;
}

ScreenRoute paymentPendingRoute() {
    ScreenRoute route(QStringLiteral("paymentPending"), routeArgsParser(paymentPendingArgs),
                      screenFactory<PaymentPendingPage, PaymentPendingRouteArgs>());
    route.redirect = [](const RouteInput& input) {
        return storeUnless(checkoutOf(input.value(kCheckoutKey)).has_value());
    };
    return route;
}

ScreenRoute paymentStatusRoute() {
    ScreenRoute route(QStringLiteral("paymentStatus"), routeArgsParser(paymentStatusArgs),
                      screenFactory<PaymentStatusPage, PaymentStatusRouteArgs>());
    route.redirect = [](const RouteInput& input) {
        return storeUnless(outcomeOf(input.value(kOutcomeKey)).has_value());
    };
    return route;
}

ScreenRoute redeemRoute() {
    return ScreenRoute(QStringLiteral("redeem"), routeArgsParser(redeemArgs),
                       screenFactory<RedeemPage, RedeemRouteArgs>());
}

} // namespace tesk
