/*
 * Turns a payment answer into a checkout record, and wraps and unwraps the records that navigation
 * carries as QVariants.
 */
#include "store/payment_records.h"

#include "core/remote_switches.h"

#include <utility>

namespace tesk {

std::optional<PaymentCheckout> checkoutFromAnswer(const Json& answer, const QString& method,
                                                  bool qrCode, std::optional<QString> fromOid) {
    const std::optional<QString> oid = jsonText(answer, "oid");
    // A blank id counts as none, but a good one is stored untrimmed, because PaymentWait compares
    // it exactly with the id of the polled order.
    if (!oid || oid->trimmed().isEmpty())
        return std::nullopt;
    PaymentCheckout checkout;
    checkout.orderId = *oid;
    checkout.payUrl = jsonText(answer, "payurl");
    // True only when there is an address to draw, so a screen that sees it set can rely on payUrl.
    checkout.qrCode = qrCode && checkout.payUrl && !checkout.payUrl->isEmpty();
    checkout.method = jsonText(answer, "method").value_or(method).toLower();
    bool readable = false;
    // A missing amount reads as "0"; a text that is not a whole number, such as "19.9", also ends
    // as 0 instead of rejecting the checkout.
    const qint64 amount =
        jsonText(answer, "amount").value_or(QStringLiteral("0")).trimmed().toLongLong(&readable);
    checkout.amount = readable ? amount : 0;
    if (const std::optional<QString> expire = jsonText(answer, "expire"))
        checkout.expire = parseWholeNumber(*expire);
    checkout.fromOid = std::move(fromOid);
    return checkout;
}

QVariantMap checkoutParams(const PaymentCheckout& checkout) {
    return {{QLatin1String(kCheckoutKey), QVariant::fromValue(checkout)}};
}

QVariantMap outcomeParams(const PaymentOutcome& outcome) {
    return {{QLatin1String(kOutcomeKey), QVariant::fromValue(outcome)}};
}

std::optional<PaymentCheckout> checkoutOf(const QVariant& value) {
    // The type must match exactly. value() alone would turn a foreign variant into a default
    // checkout with an empty orderId, which breaks the rule that it is never empty.
    if (!value.isValid() || value.metaType() != QMetaType::fromType<PaymentCheckout>())
        return std::nullopt;
    return value.value<PaymentCheckout>();
}

std::optional<PaymentOutcome> outcomeOf(const QVariant& value) {
    if (!value.isValid() || value.metaType() != QMetaType::fromType<PaymentOutcome>())
        return std::nullopt;
    return value.value<PaymentOutcome>();
}

} // namespace tesk
