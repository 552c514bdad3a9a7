/*
 * Plays the service's side of a user's orders: it lists them, switches between them, adds paid
 * ones and extends the current one. A request's token is turned into a DemoPlanHolder, whose
 * pointers lead to the account's current oid, plan end and type, so changes made here are seen by
 * whoever owns those values. The orders themselves are kept by uid and made up on first use. An
 * operation that changes the current plan has to update both the holder and the order list, or the
 * two would disagree.
 */
#include "support/fake_accesses.h"

#include <algorithm>
#include <utility>

namespace tesk::test {
namespace {

constexpr qint64 kDay = 86400;

QString utcText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime utcTime(const Json& entry, const char* key) {
    QDateTime time =
        QDateTime::fromString(jsonString(entry, key), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The text names no zone and is parsed as local time. This relabels it as UTC without moving
    // the clock reading.
    time.setTimeSpec(Qt::UTC);
    return time;
}

// "time" is the order's full length in seconds.
Json order(const QString& oid, const QString& pid, const QString& name, const QString& type,
           const QString& state, const QDateTime& paid, qint64 days, const QDateTime& end,
           qint64 link) {
    // "name" and "payamount" hold JSON as text, not as nested objects. A 30 day order has a "time"
    // of 30 * 86400 = 2592000.
    return {{"app", "tesk"},
            {"oid", toStd(oid)},
            {"pid", toStd(pid)},
            {"name", toStd(name)},
            {"type", toStd(type)},
            {"state", toStd(state)},
            {"payno", toStd(QStringLiteral("demo-") + oid)},
            {"paytime", toStd(utcText(paid))},
            {"payamount", R"({"rmb": 2500})"},
            {"time", days * kDay},
            {"end", toStd(utcText(end))},
            {"flow", 0},
            {"link", link}};
}

FakeAnswer refused(const char* reason) {
    return FakeAnswer::json(Json{{"status", "fail"}, {"reason", reason}});
}

QString tokenOf(const RecordedRequest& request) {
    return jsonString(request.params(), "token");
}

} // namespace

DemoAccesses::DemoAccesses(HolderOf holderOf, FakeHandler status)
    : holderOf_(std::move(holderOf)), status_(std::move(status)) {}

// Builds the list once per uid around the plan held at that moment: two enabled orders, so there
// is one to switch to, and two that have ended. The reference points into orders_ and must not be
// kept across a call that may add another user.
Json& DemoAccesses::ordersOf(const DemoPlanHolder& holder) {
    auto it = orders_.find(holder.uid);
    if (it != orders_.end())
        return *it;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString current = *holder.oid;
    Json list = Json::array({
        order(current, QStringLiteral("201"), R"({"en": "VIP, 30 days", "zh_hans": "VIP 30 天"})",
              *holder.type, "enable", holder.planEnd->addDays(-30), 30, *holder.planEnd, 3),
        order(current + QStringLiteral("-2"), QStringLiteral("102"),
              R"({"en": "Regular, 90 days", "zh_hans": "标准 90 天"})", QStringLiteral("regular"),
              "enable", now.addDays(-3), 90, now.addDays(90), 2),
        order(current + QStringLiteral("-1"), QStringLiteral("101"),
              R"({"en": "Monthly", "zh_hans": "月付"})", QStringLiteral("regular"), "disable",
              now.addDays(-70), 30, now.addDays(-40), 1),
        order(current + QStringLiteral("-0"), QStringLiteral("regular-7"),
              R"({"en": "Regular, 7 days", "zh_hans": "标准 7 天"})", QStringLiteral("regular"),
              "disable", now.addDays(-60), 7, now.addDays(-53), 1),
    });
    return *orders_.insert(holder.uid, std::move(list));
}

FakeAnswer DemoAccesses::accesses(const RecordedRequest& request) {
    const std::optional<DemoPlanHolder> holder = holderOf_(tokenOf(request));
    if (!holder)
        return refused("invalid token");
    // A guest is a valid user without orders and gets an empty list, not a refusal.
    const Json list = holder->guest ? Json::array() : ordersOf(*holder);
    return FakeAnswer::json(Json{{"status", "ok"}, {"accesses", list}});
}

FakeAnswer DemoAccesses::switchPlan(const RecordedRequest& request) {
    const std::optional<DemoPlanHolder> holder = holderOf_(tokenOf(request));
    if (!holder)
        return refused("invalid token");
    if (holder->guest)
        return refused("not found oid");
    const QString oid = jsonString(request.params(), "oid");
    for (const Json& entry : ordersOf(*holder)) {
        // An order that has ended is passed over, so asking for it is refused just like an unknown
        // oid.
        if (jsonString(entry, "oid") != oid || jsonString(entry, "state") != "enable")
            continue;
        *holder->oid = oid;
        *holder->planEnd = utcTime(entry, "end");
        *holder->type = jsonString(entry, "type");
        // Runs after the holder was updated, so a status handler that reads the same values
        // reports the new plan.
        return status_(request);
    }
    return refused("not found oid");
}

// Gives a pointer into the stored list, so the caller can edit the order in place. It is valid
// until an order is added.
Json* DemoAccesses::entryOf(const DemoPlanHolder& holder, const QString& oid) {
    if (holder.guest || oid.isEmpty())
        return nullptr;
    for (Json& entry : ordersOf(holder)) {
        if (jsonString(entry, "oid") == oid)
            return &entry;
    }
    return nullptr;
}

std::optional<Json> DemoAccesses::orderOf(const QString& token, const QString& oid) {
    const std::optional<DemoPlanHolder> holder = holderOf_(token);
    const Json* entry = holder ? entryOf(*holder, oid) : nullptr;
    return entry ? std::optional<Json>(*entry) : std::nullopt;
}

void DemoAccesses::addPaid(const QString& token, Json order, const QString& replaced) {
    const std::optional<DemoPlanHolder> holder = holderOf_(token);
    if (!holder || holder->guest)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The replaced order ends now. An empty or unknown `replaced` leaves the list alone, as for a
    // purchase that upgrades nothing.
    if (Json* upgraded = entryOf(*holder, replaced)) {
        (*upgraded)["state"] = "disable";
        (*upgraded)["end"] = toStd(utcText(now));
    }
    // The new order runs from now for its full length; without a "time" it would end at once.
    const QDateTime end = now.addSecs(order.value("time", qint64{0}));
    order["state"] = "enable";
    order["paytime"] = toStd(utcText(now));
    order["end"] = toStd(utcText(end));
    *holder->oid = jsonString(order, "oid");
    *holder->planEnd = end;
    *holder->type = jsonString(order, "type");
    // Comes last because the order is moved away here, after its oid and type were read.
    ordersOf(*holder).push_back(std::move(order));
}

void DemoAccesses::extendCurrent(const QString& token, qint64 seconds) {
    const std::optional<DemoPlanHolder> holder = holderOf_(token);
    if (!holder)
        return;
    // Time is added to whichever is later, the plan end or now. With one day added, a plan with 10
    // days left ends in 11, and one that ran out 5 days ago ends tomorrow.
    const QDateTime end =
        std::max(*holder->planEnd, QDateTime::currentDateTimeUtc()).addSecs(seconds);
    *holder->planEnd = end;
    if (Json* current = entryOf(*holder, *holder->oid))
        (*current)["end"] = toStd(utcText(end));
}

std::shared_ptr<DemoAccesses>
installDemoAccesses(const std::function<void(const StorePaths&, FakeHandler)>& answer,
                    DemoAccesses::HolderOf holderOf, FakeHandler status) {
    // Both handlers share ownership, so the orders live as long as the service can still be asked
    // for them.
    auto accesses = std::make_shared<DemoAccesses>(std::move(holderOf), std::move(status));
    answer(kUserAccessesPaths,
           [accesses](const RecordedRequest& request) { return accesses->accesses(request); });
    answer(kPlanSwitchPaths,
           [accesses](const RecordedRequest& request) { return accesses->switchPlan(request); });
    return accesses;
}

} // namespace tesk::test
