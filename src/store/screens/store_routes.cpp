#include "store/screens/store_routes.h"

#include "store/screens/payment_pending_page.h"
#include "store/screens/payment_status_page.h"
#include "store/screens/plan_upgrade_page.h"
#include "store/screens/redeem_page.h"
#include "store/screens/store_page.h"

namespace tesk {
namespace {

bool present(const QVariant& value) {
    return value.isValid() && !value.isNull();
}

// The order records travel as QVariants of their registered type; a route only needs to
// recognise them by name.
bool isOrderValue(const QVariant& value) {
    return value.isValid() && value.metaType().name() &&
           qstrcmp(value.metaType().name(), kOrderTypeName) == 0;
}

StoreRouteArgs storeArgs(const RouteInput& input) {
    StoreRouteArgs args;
    args.type = input.text("type");
    args.showIAP = input.optionalFlag("showIAP");
    args.id = input.text("id");
    args.pid = input.text("pid");
    bool ok = false;
    const qint64 devices = input.textOr("devices", QString()).trimmed().toLongLong(&ok, 10);
    if (ok)
        args.devices = devices;
    return args;
}

PaymentPendingRouteArgs paymentPendingArgs(const RouteInput& input) {
    PaymentPendingRouteArgs args;
    QVariantMap built;
    auto put = [&](const char* key, std::optional<QString> value) {
        if (value)
            built.insert(QLatin1String(key), *value);
    };
    put("oid", input.text("oid"));
    put("method", input.text("method"));
    put("amount", input.text("amount"));
    put("expire", input.text("expire"));
    auto payUrl = input.text("payurl");
    put("payurl", payUrl ? payUrl : input.text("url"));
    put("mode", input.text("mode"));

    const QVariant given = input.value("payment");
    if (isMapValue(given)) {
        QVariantMap payment = variantMapOf(given);
        for (auto it = payment.begin(); it != payment.end(); ++it) {
            const auto replacement = built.constFind(it.key());
            if (replacement != built.cend())
                it.value() = *replacement;
        }
        args.payment = payment;
    } else {
        args.payment = built;
    }
    const QVariant mode = args.payment.value(QStringLiteral("mode"));
    const bool modeIsQr = present(mode) && mode.canConvert<QString>() &&
                          mode.toString().toLower() == QLatin1String("qrcode");
    args.qrCode = input.flag("qrcode") || modeIsQr;
    args.fromOid = input.text("fromOid");
    const QVariant current = input.value("currentOrder");
    if (isOrderValue(current))
        args.currentOrder = current;
    const QVariant upgrade = input.value("upgradeOrder");
    if (isOrderValue(upgrade))
        args.upgradeOrder = upgrade;
    return args;
}

PaymentStatusRouteArgs paymentStatusArgs(const RouteInput& input) {
    PaymentStatusRouteArgs args;
    args.status = input.text("status");
    args.link = input.text("link");
    if (!args.link)
        args.link = input.text("url");
    args.success = input.optionalFlag("success");
    return args;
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
    for (const char* alias : {"planupgrade", "plan-upgrade"})
        route.aliases.push_back({QLatin1String(alias), std::nullopt});
    return route;
}

ScreenRoute storeRoute() {
    ScreenRoute route(QStringLiteral("store"), routeArgsParser(storeArgs),
                      screenFactory<StorePage, StoreRouteArgs>());
    const QVariantMap vip{{QStringLiteral("type"), QStringLiteral("vip")}};
    for (const char* alias : {"storeVip", "storevip", "store-vip"})
        route.aliases.push_back({QLatin1String(alias), vip});
    return route;
}

ScreenRoute paymentPendingRoute() {
    return ScreenRoute(QStringLiteral("paymentPending"), routeArgsParser(paymentPendingArgs),
                       screenFactory<PaymentPendingPage, PaymentPendingRouteArgs>());
}

ScreenRoute paymentStatusRoute() {
    return ScreenRoute(QStringLiteral("paymentStatus"), routeArgsParser(paymentStatusArgs),
                       screenFactory<PaymentStatusPage, PaymentStatusRouteArgs>());
}

ScreenRoute redeemRoute() {
    return ScreenRoute(QStringLiteral("redeem"), routeArgsParser(redeemArgs),
                       screenFactory<RedeemPage, RedeemRouteArgs>());
}

} // namespace tesk
