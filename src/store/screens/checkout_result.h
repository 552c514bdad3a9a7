#pragma once

#include "core/json.h"
#include "ui/dialogs/dialog_host.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tesk {

// The success step of a web checkout, once its busy dialog closed: opens the pay address (or
// offers it as a QR code) and moves on to the wait for the order. `fromOid` is the order being
// upgraded (none from the store screen); `method` the method the user chose; `answer` the payment
// map. An answer without a pay address or an order to wait for is a failed checkout: the failure
// dialog says so, and nothing is opened or waited for.
void handleCheckoutResult(QPointer<QWidget> page, std::optional<QString> fromOid, QString method,
                          Json answer);
// What a web checkout does with its outcome: a failure or an answer. Nothing once `page` is gone
// (or a forced sign-out took the failure).
void finishCheckout(QPointer<QWidget> page, std::optional<QString> fromOid, QString method,
                    std::optional<Json> answer, std::exception_ptr failure);

// Whether a pay address may go to the browser: https, or http to this machine (the demo
// service). Anything else is shown as a QR code instead of being opened.
bool isOpenablePayUrl(const QString& payUrl);
// What the analytics learn of a pay address: its origin (scheme, host and a port other than 80
// and 443), or its first 10 characters when it is no address.
QString payUrlEventText(const QString& payUrl);

} // namespace tesk
