/*
 * Answers the demo's order, upgrade discount and order list requests around two fixed orders, one
 * that can be upgraded and one that has run out. An order query for another id goes on to the
 * shared sales object, and the order list comes from running another handler first and extending
 * its body. No request changes anything stored here: the fixed records are built anew from the
 * current time, so their dates keep their distance from now. answerUpgrades binds the three
 * methods to their paths.
 */
#include "support/fake_upgrades.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace tesk::test {
namespace {

// A missing parameter, a null value and parameters that are no object all give an empty string, so
// callers compare or parse the result without a separate check.
QString paramOf(const RecordedRequest& request, const char* key) {
    const Json params = request.params();
    const auto it = params.is_object() ? params.find(key) : params.end();
    return it == params.end() || it->is_null() ? QString() : jsonValueText(*it);
}

FakeAnswer refused(const char* reason) {
    return FakeAnswer::json(Json{{"status", "fail"}, {"reason", reason}});
}

// The text carries no zone mark, so the time is converted first and has to be read as UTC.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

DemoUpgrades::DemoUpgrades(Json plans, DemoSales::AccountOf accountOf,
                           std::shared_ptr<DemoSales> sales)
    : plans_(std::move(plans)), accountOf_(std::move(accountOf)), sales_(std::move(sales)) {}

// An id other than the expired one gets the upgradable order's record, so callers settle the id
// first. "name" and "payamount" hold JSON text in a string, not nested objects.
Json DemoUpgrades::orderRecord(const QString& oid) const {
    const QDateTime now = QDateTime::currentDateTime();
    if (oid == QLatin1String(kDemoExpiredOid)) {
        return {{"app", "tesk"},
                {"oid", kDemoExpiredOid},
                {"pid", "101"},
                {"name", R"({"en": "Monthly", "zh_hans": "月付"})"},
                {"type", "basic"},
                {"state", "disable"},
                {"payno", "demo-0000"},
                {"paytime", toStd(timeText(now.addDays(-70)))},
                {"payamount", R"({"rmb": 1500})"},
                {"time", 43200},
                {"end", toStd(timeText(now.addDays(-40)))},
                {"flow", -1},
                {"link", 1}};
    }
    return {{"app", "tesk"},
            {"oid", kDemoUpgradableOid},
            {"pid", kDemoUpgradablePid},
            {"name", R"({"en": "VIP, 30 days", "zh_hans": "VIP 30 天"})"},
            {"type", "vip"},
            {"state", "enable"},
            {"payno", "demo-0001"},
            {"paytime", toStd(timeText(now.addDays(-10)))},
            {"payamount", R"({"rmb": 3000})"},
            {"time", 43200},
            {"end", toStd(timeText(now.addDays(20)))},
            {"flow", -1},
            {"link", 1}};
}

FakeAnswer DemoUpgrades::order(const RecordedRequest& request) {
    const QString oid = paramOf(request, "oid");
    // Other ids leave before the token is looked at, so the session check below covers the two
    // fixed orders alone.
    if (oid != QLatin1String(kDemoUpgradableOid) && oid != QLatin1String(kDemoExpiredOid))
        return sales_->pollOrder(request);
    if (accountOf_(paramOf(request, "token")).isEmpty())
        return refused("invalid token");
    return FakeAnswer::json(Json{{"status", "ok"}, {"access", orderRecord(oid)}});
}

FakeAnswer DemoUpgrades::discount(const RecordedRequest& request) const {
    if (accountOf_(paramOf(request, "token")).isEmpty())
        return refused("invalid token");
    if (paramOf(request, "upgrading_from_oid") != QLatin1String(kDemoUpgradableOid))
        return refused("this order cannot be upgraded");
    const QString pid = paramOf(request, "pid");
    for (const Json& plan : plans_) {
        if (jsonString(plan, "pid") != pid)
            continue;
        const std::optional<Json> price = parseJson(jsonString(plan, "price"));
        const qint64 rmb = price ? price->value("rmb", qint64{0}) : 0;
        // At least one, because the total below is divided by it.
        const qint64 link = std::max<qint64>(plan.value("link", qint64{1}), 1);
        bool ok = false;
        qint64 devices = paramOf(request, "link").toLongLong(&ok);
        // Text that is no number, or a count below the plan's own, falls back to the plan's count:
        // with "link" 2, a request for 1 is priced as 2.
        if (!ok || devices < link)
            devices = link;
        // Multiplying first keeps the rounding small: 1000 for 3 devices gives 1333 for 4, while
        // dividing first would give 1332.
        const qint64 total = rmb * devices / link;
        // The price stops at zero but the discount is reported in full: a total of 1000 gives
        // price 0 and discount 1500, a total of 4500 gives price 3000.
        return FakeAnswer::json(
            Json{{"status", "ok"},
                 {"discount", {{"rmb", kDemoTradeIn}}},
                 {"price", {{"rmb", std::max<qint64>(total - kDemoTradeIn, 0)}}},
                 {"dynamic", true}});
    }
    return refused("no such plan");
}

FakeAnswer DemoUpgrades::accessList(const RecordedRequest& request, const FakeHandler& base) const {
    FakeAnswer answer = base(request);
    std::optional<Json> body = parseJson(answer.body);
    // A refusal or an empty list goes back exactly as the base handler made it, so an account
    // without orders does not gain the expired one.
    if (!body || !body->is_object() || !body->contains("accesses") ||
        !body->at("accesses").is_array() || body->at("accesses").empty())
        return answer;
    Json& list = (*body)["accesses"];
    for (Json& entry : list) {
        if (jsonString(entry, "oid") == QLatin1String(kDemoUpgradableOid))
            entry["pid"] = kDemoUpgradablePid;
    }
    list.push_back(orderRecord(QString::fromLatin1(kDemoExpiredOid)));
    return FakeAnswer::json(*body);
}

void answerUpgrades(const AnswerOnPaths& answerOn, std::shared_ptr<DemoUpgrades> upgrades,
                    FakeHandler accessList) {
    // The handlers share ownership of `upgrades`, which therefore lives as long as they stay
    // registered.
    answerOn(kAccessPaths,
             [upgrades](const RecordedRequest& request) { return upgrades->order(request); });
    answerOn(kUpgradeDiscountPaths,
             [upgrades](const RecordedRequest& request) { return upgrades->discount(request); });
    answerOn(kAccessListPaths, [upgrades, accessList](const RecordedRequest& request) {
        return upgrades->accessList(request, accessList);
    });
}

} // namespace tesk::test
