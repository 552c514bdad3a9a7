#pragma once

#include "core/json.h"
#include "store/order.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace tesk {

// What the two payment screens are opened with. They travel in a navigation's parameters as
// QVariants of these types under kCheckoutKey and kOutcomeKey, which only the client's own code
// can make: a link or a menu entry carries texts, so it can never name a pay address, an amount
// or a payment's outcome.
inline constexpr const char* kCheckoutKey = "checkout";
inline constexpr const char* kOutcomeKey = "outcome";

// A payment the client asked the service for and now waits on.
struct PaymentCheckout {
    // The order the wait polls; never empty.
    QString orderId;
    std::optional<QString> payUrl;
    // Asked for a QR code of the pay address.
    bool qrCode = false;
    // Lower case.
    std::optional<QString> method;
    // In millionths of the currency unit; 0 when absent or unreadable.
    qint64 amount = 0;
    // Minutes; none when absent or unreadable.
    std::optional<int> expire;
    // The order being upgraded; set only for upgrades.
    std::optional<QString> fromOid;
    std::optional<Order> currentOrder;
    std::optional<Order> upgradeOrder;
};

// The checkout a payment answer describes, paid with `method` unless the answer names its own;
// none when the answer names no order to wait for.
std::optional<PaymentCheckout> checkoutFromAnswer(const Json& answer, const QString& method,
                                                  bool qrCode, std::optional<QString> fromOid);

// How a payment ended, as the status screen shows it.
struct PaymentOutcome {
    // "success", "pending" (an upgrade whose window closed); empty: the payment did not arrive.
    QString status;
    // The payment inquiry link, or none.
    std::optional<QString> link;
    std::optional<bool> success;
};

// The navigation parameters that carry a record to its screen.
QVariantMap checkoutParams(const PaymentCheckout& checkout);
QVariantMap outcomeParams(const PaymentOutcome& outcome);
// The record a navigation carried; none for anything else (a link's texts among them).
std::optional<PaymentCheckout> checkoutOf(const QVariant& value);
std::optional<PaymentOutcome> outcomeOf(const QVariant& value);

} // namespace tesk
