#pragma once

#include "store/payment_records.h"
#include "ui/screen_route.h"

#include <QString>

#include <optional>

namespace tesk {

// What the store screens are built with, read from their routes' parameters. A value that was
// absent stays none unless the field has a default.

struct StoreRouteArgs {
    std::optional<qint64> devices;
    std::optional<QString> id;
    std::optional<QString> pid;
    std::optional<bool> showIAP;
    std::optional<QString> type;
};

// The payment screens take their records only from the client's own navigation (see
// payment_records.h); opened any other way they have none, and their routes go to the store.
struct PaymentPendingRouteArgs {
    std::optional<PaymentCheckout> checkout;
};

struct PaymentStatusRouteArgs {
    std::optional<PaymentOutcome> outcome;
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
