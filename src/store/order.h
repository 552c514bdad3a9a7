#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tesk {

// One access of the user, as the accesses and access answers give it. Amounts in hundredths,
// lengths in seconds, times in local time.
struct Order {
    std::optional<QString> app;
    std::optional<QString> oid;
    std::optional<QString> pid;
    QString name;
    // "free" for accesses given away (check-in rewards).
    std::optional<QString> type;
    // Lower case: "enable", "disable", "paying", "timeout", ...
    std::optional<QString> state;
    std::optional<QString> payno;
    std::optional<QDateTime> paytime;
    std::optional<Json> payamount;
    qint64 rmb = 0;
    qint64 time = 0;
    std::optional<QDateTime> end;
    qint64 flow = 0;
    qint64 link = 0;

    // Whole seconds until the end, 0 once it is less than one away or without an end.
    qint64 secondsLeft(const QDateTime& now = QDateTime::currentDateTime()) const;
};

// An order from one access map; what cannot be read keeps its default. Never throws.
Order parseOrder(const Json& map);
// The order's fields as a map, times in UTC; for debug output.
Json orderToJson(const Order& order);
// "Order " and the map's JSON text.
QString orderText(const Order& order);

// The order of the access lists: the newest payment first, orders without a payment time last.
// Negative, zero or positive.
int compareOrders(const Order& a, const Order& b);

} // namespace tesk
