#pragma once

#include "core/json.h"
#include "ui/dialogs/dialog_host.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tesk {

// The success step of a web checkout. `progress` is the busy dialog the checkout opened: it is
// closed here (by its handle, never "whatever dialog is on top"). `fromOid` is the order being
// upgraded (none from the store screen); `method` the method the user chose; `answer` the payment
// map.
void handleCheckoutResult(QPointer<QWidget> page, DialogHandle progress,
                          std::optional<QString> fromOid, QString method, Json answer);

// Whether a pay address may go to the browser: https, or http to this machine (the demo
// service). Anything else is shown as a QR code instead of being opened.
bool isOpenablePayUrl(const QString& payUrl);
// What the analytics learn of a pay address: its origin (scheme, host and a port other than 80
// and 443), or its first 10 characters when it is no address.
QString payUrlEventText(const QString& payUrl);

} // namespace tesk
