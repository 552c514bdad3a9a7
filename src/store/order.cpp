/*
 * Reads one access map into an Order, writes an Order out again as a map or text, and ranks orders
 * by payment time. Reading is lenient: a failed field does not reach the caller as an exception.
 * Times come in as UTC text, are held as local time, and go back to UTC on the way out.
 */
#include "store/order.h"

#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "store/record_fields.h"

namespace tesk {
namespace {

// A missing text and one that does not parse as a time both give none, so callers cannot tell them
// apart.
std::optional<QDateTime> localTimeOf(const Json& map, const char* key) {
    const std::optional<QString> text = jsonText(map, key);
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> time = parseUtcTime(*text);
    if (!time)
        return std::nullopt;
    return time->toLocalTime();
}

Json timeOrNull(const std::optional<QDateTime>& value) {
    return value ? Json(toStd(utcTimeText(*value))) : Json();
}

} // namespace

qint64 Order::secondsLeft(const QDateTime& now) const {
    if (!end)
        return 0;
    // Integer division drops the fraction: 1999 ms left gives 1, 999 ms gives 0. A past end gives
    // a negative number, which the next line turns into 0.
    const qint64 seconds = now.msecsTo(*end) / 1000;
    return seconds < 1 ? 0 : seconds;
}

Order parseOrder(const Json& map) {
    Order order;
    // One try covers the whole group, so the order of the lines matters: if reading "flow" throws,
    // the fields above it keep their values while "link" and the name stay at their defaults.
    try {
        order.app = jsonText(map, "app");
        order.oid = jsonText(map, "oid");
        order.pid = jsonText(map, "pid");
        order.type = jsonText(map, "type");
        if (const auto state = jsonText(map, "state"))
            order.state = state->toLower();
        order.payno = jsonText(map, "payno");
        order.paytime = localTimeOf(map, "paytime");
        order.time = recordWholeField(map, "time");
        order.end = localTimeOf(map, "end");
        order.flow = recordWholeField(map, "flow");
        order.link = recordWholeField(map, "link");
        order.name = displayNameOf(jsonText(map, "name"));
    } catch (...) {
    }
    // Kept apart from the group above so that a failure there does not cost the amount, nor the
    // other way round.
    try {
        order.payamount = recordJsonTextField(map, "payamount");
        if (order.payamount)
            order.rmb = recordWholeField(*order.payamount, "rmb");
    } catch (...) {
        // Clears both, so an order never carries an amount map whose "rmb" could not be read.
        order.payamount.reset();
        order.rmb = 0;
    }
    return order;
}

// Some keys differ from those parseOrder reads, such as "payNum" for "payno", so this map does not
// read back into the same order.
Json orderToJson(const Order& order) {
    return Json{{"app", textOrNull(order.app)},
                {"oid", textOrNull(order.oid)},
                {"pid", textOrNull(order.pid)},
                {"name", toStd(order.name)},
                {"type", textOrNull(order.type)},
                {"state", textOrNull(order.state)},
                {"payNum", textOrNull(order.payno)},
                {"payTime", timeOrNull(order.paytime)},
                {"payAmount", order.payamount.value_or(Json())},
                {"rmb", order.rmb},
                {"time", order.time},
                {"end", timeOrNull(order.end)},
                {"flow", order.flow},
                {"link", order.link}};
}

QString orderText(const Order& order) {
    return QStringLiteral("Order ") + toJsonText(orderToJson(order));
}

int compareOrders(const Order& a, const Order& b) {
    if (!a.paytime)
        return 1;
    if (!b.paytime)
        return -1;
    // A later payment sorts first: with a paid on 10 May and b on 3 May the result is -1, swapped
    // it is 1, and equal times give 0.
    if (*b.paytime < *a.paytime)
        return -1;
    return *a.paytime < *b.paytime ? 1 : 0;
}

} // namespace tesk
