#pragma once

#include "ui/screen_route.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace tesk {

// What the store screens are built with, read from their routes' parameters. A value that was
// absent stays none unless the field has a default.

// Orders travel in route parameters as QVariants of this registered type name; a route keeps
// them only when they are of that type.
inline constexpr const char* kOrderTypeName = "tesk::Order";

struct StoreRouteArgs {
    std::optional<qint64> devices;
    std::optional<QString> id;
    std::optional<QString> pid;
    std::optional<bool> showIAP;
    std::optional<QString> type;
};

struct PaymentPendingRouteArgs {
    QVariant currentOrder; // kOrderTypeName, or invalid
    std::optional<QString> fromOid;
    // "oid", "method", "amount", "expire", "payurl", "mode": texts, absent keys left out.
    QVariantMap payment;
    bool qrCode = false;
    QVariant upgradeOrder; // kOrderTypeName, or invalid
};

struct PaymentStatusRouteArgs {
    std::optional<QString> link;
    std::optional<QString> status;
    std::optional<bool> success;
};

struct RedeemRouteArgs {
    std::optional<QString> code;
};

ScreenRoute planUpgradeRoute();
ScreenRoute storeRoute();
ScreenRoute paymentPendingRoute();
ScreenRoute paymentStatusRoute();
ScreenRoute redeemRoute();

} // namespace tesk
