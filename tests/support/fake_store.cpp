/*
 * Plays the shop of a fake service: it lists sample plans, takes orders, and lets them turn paid
 * or timed out as the client polls. Handlers are closures that take a recorded request and return
 * JSON, with a refusal written in the body. A checkout stores a sale under a new order number, and
 * each poll of that number moves the sale on. Once paid, the sale goes over to the order book, if
 * there is one, which is asked first on later polls. Upgrades need that book too, as the order to
 * be replaced is looked up there.
 */
#include "support/fake_store.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace tesk::test {
namespace {

// Missing, null and non-object parameters all come back as an empty string, so callers only have
// to test for emptiness.
QString paramOf(const RecordedRequest& request, const char* key) {
    // Kept in a local because the iterator below points into it.
    const Json params = request.params();
    const auto it = params.is_object() ? params.find(key) : params.end();
    return it == params.end() || it->is_null() ? QString() : jsonValueText(*it);
}

// The codes as the current request lists them or the legacy one joins them.
QStringList couponsOf(const RecordedRequest& request) {
    const Json params = request.params();
    const auto it = params.is_object() ? params.find("coupons") : params.end();
    if (it == params.end() || it->is_null())
        return {};
    if (it->is_array())
        return jsonTexts(*it);
    // Empty parts are dropped: "A,,B" gives A and B, and an empty text gives no codes.
    return jsonValueText(*it).split(u',', Qt::SkipEmptyParts);
}

// Keeps the order and any repeats of the request. An empty list yields an empty result, so giving
// no coupon counts as valid.
QStringList invalidCoupons(const QStringList& coupons) {
    QStringList invalid;
    for (const QString& coupon : coupons) {
        if (coupon != QLatin1String(kDemoCoupon))
            invalid << coupon;
    }
    return invalid;
}

// The devices a plan's price covers: its "link", one when it names none.
qint64 ownDevices(const Json& plan) {
    // The floor of one also covers a zero or negative "link"; demoDevicePrice divides by this
    // result.
    return std::max<qint64>(plan.value("link", qint64{1}), 1);
}

// The devices a checkout or a coupon check pays for: the plan's own and the "link" above them;
// none when the request asks for more than may be added, or fewer than none.
std::optional<qint64> devicesOf(const RecordedRequest& request, const Json& plan) {
    const QString extra = paramOf(request, "link");
    // Starts true so that a missing "link" passes as no added devices. Text that is no number
    // clears it, which has to be tested because the conversion then returns a plain 0. A plan for
    // 2 devices with "link" 1 gives 3.
    bool ok = true;
    const qint64 added = extra.isEmpty() ? 0 : extra.toLongLong(&ok);
    if (!ok || added < 0 || added > kDemoMaxExtraDevices)
        return std::nullopt;
    return ownDevices(plan) + added;
}

// The price of the devices chosen, less the coupon when it is given.
qint64 priceOf(const Json& plan, qint64 devices, const QStringList& coupons) {
    // The coupon takes a tenth off, rounded down by the integer division: 1500 becomes 1350 and
    // 1505 becomes 1354. Naming the coupon twice takes it off only once.
    const qint64 full = demoDevicePrice(plan, devices);
    return coupons.contains(QLatin1String(kDemoCoupon)) ? full * 9 / 10 : full;
}

// The HTTP status stays 200; a client learns of the refusal only from "status" and "reason" in the
// body.
FakeAnswer failing(const char* reason) {
    return FakeAnswer::json(Json{{"status", "fail"}, {"reason", reason}});
}

} // namespace

// Builds a complete entry first and then lets `extra` overwrite it key by key. The price map is
// stored as JSON text inside the entry, so a "price" in `extra` replaces the whole map, not single
// fields of it.
Json planEntry(const QString& pid, const QString& type, const QString& method, qint64 rmb,
               double weight, const Json& extra) {
    // The displayed price is half as much again, rounded down: 1500 shows 2250. The 43200 minutes
    // are 30 days, the same as the entry's "time".
    const Json price = {{"rmb", rmb}, {"rmb_display", rmb + rmb / 2}, {"time_display", 43200}};
    Json entry = {{"id", toStd(QStringLiteral("plan-") + pid)},
                  {"pid", toStd(pid)},
                  {"type", toStd(type)},
                  {"method", toStd(method)},
                  {"name", toStd(QStringLiteral("Plan ") + pid)},
                  {"weight", weight},
                  {"price", toStd(toJsonText(price))},
                  {"time", 43200},
                  {"flow", 0},
                  {"link", 2},
                  {"desc", "{}"}};
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            entry[it.key()] = it.value();
    }
    return entry;
}

Json samplePlans() {
    // Unlimited data, each plan as long as its name says (lengths in minutes); the plan the store
    // offers first in each tier is marked in its price map.
    constexpr qint64 kDay = 24 * 60;
    // Name and price are JSON texts within the JSON, as in planEntry. For 30 days the length is 30
    // * 1440 = 43200 minutes, written both to "time" and to the price map so that the two agree.
    const auto named = [](const char* en, const char* zh, qint64 days, qint64 rmb,
                          bool recommended = false) {
        Json price = {{"rmb", rmb}, {"rmb_display", rmb + rmb / 2}, {"time_display", days * kDay}};
        // The key is left out altogether for other plans, not sent as false.
        if (recommended)
            price["recommended"] = true;
        return Json{{"name", toStd(toJsonText(Json{{"en", en}, {"zh_hans", zh}, {"cn", zh}}))},
                    {"flow", -1},
                    {"time", days * kDay},
                    {"price", toStd(toJsonText(price))}};
    };
    // A point plan costs no money; its price map names its cost in points.
    const auto forPoints = [](Json extra, qint64 points) {
        // The price is text, so it has to be parsed, changed and written back. The dereference
        // relies on `extra` coming from named(), which always writes a valid map. The one-day plan
        // ends up with "rmb" 0, "time_display" 1440 and "points" 1000.
        Json price = *parseJson(jsonString(extra, "price"));
        price.erase("rmb_display");
        price["points"] = points;
        extra["price"] = toStd(toJsonText(price));
        return extra;
    };
    // The price map of `extra` stands in for the entry's own.
    const auto plan = [](const char* pid, const char* type, const char* method, double weight,
                         const Json& extra) {
        return planEntry(QString::fromLatin1(pid), QString::fromLatin1(type),
                         QString::fromLatin1(method), 0, weight, extra);
    };
    // Weights start again at 1 for each combination of type and method.
    return Json::array({
        plan("101", "regular", "money", 1, named("Monthly", "月付", 30, 1500)),
        plan("102", "regular", "money", 2, named("Quarterly", "季付", 90, 3900, true)),
        plan("103", "regular", "money", 3, named("Yearly", "年付", 365, 12900)),
        plan("201", "vip", "money", 1, named("VIP monthly", "VIP 月付", 30, 3000, true)),
        plan("202", "vip", "money", 2, named("VIP yearly", "VIP 年付", 365, 24900)),
        plan("301", "regular", "point", 1,
             forPoints(named("One day for points", "积分兑换一天", 1, 0), 1000)),
        plan("302", "regular", "point", 2,
             forPoints(named("One week for points", "积分兑换一周", 7, 0), 5000)),
    });
}

// Without a "method" the whole list is returned. "point" selects the point plans, and any other
// word selects the rest: of the sample plans, "point" gives two and "money" five.
FakeHandler plansHandler(Json plans) {
    return [plans](const RecordedRequest& request) {
        const QString category = jsonString(request.params(), "method");
        Json prices = Json::array();
        for (const Json& plan : plans) {
            const bool point = jsonString(plan, "method") == QLatin1String("point");
            if (category.isEmpty() || point == (category == QLatin1String("point")))
                prices.push_back(plan);
        }
        return FakeAnswer::json(Json{{"status", "ok"}, {"prices", prices}});
    };
}

// The answer is built once and repeated for every request. `extra` is merged over it, so it may
// replace "status" as well; anything but an object is ignored.
FakeHandler acceptingHandler(Json extra) {
    Json answer = {{"status", "ok"}};
    if (extra.is_object())
        answer.update(extra);
    return [answer](const RecordedRequest&) { return FakeAnswer::json(answer); };
}

FakeHandler refusingHandler(const QString& reason) {
    const Json answer = {{"status", "fail"}, {"reason", toStd(reason)}};
    return [answer](const RecordedRequest&) { return FakeAnswer::json(answer); };
}

// The first registration copies the handler and only the second may move it. The two copies share
// state only through what they capture by pointer.
void answerStore(FakeService& service, const StorePaths& paths, FakeHandler handler) {
    service.handle(QString::fromLatin1(paths.current), handler);
    service.handle(QString::fromLatin1(paths.legacy), std::move(handler));
}

void answerPlans(FakeService& service, Json plans) {
    answerStore(service, kPlansPaths, plansHandler(std::move(plans)));
}

// Sends the same list that checkout splits at "|" to check a method, so what is offered here and
// what is accepted there stay in step.
Json demoPaymentConfig() {
    return Json{{"payment_methods", kDemoPaymentMethods},
                {"rec_payment_methods", kDemoRecommendedMethods}};
}

// Scales the plan's price by devices over the devices it already covers: 3000 for 2 devices is
// 4500 for 3. Fewer devices than the plan's own, including 0, cost the full price. Multiplying
// before dividing avoids rounding the price per device. A price that cannot be parsed counts as 0.
qint64 demoDevicePrice(const Json& plan, qint64 devices) {
    const std::optional<Json> price = parseJson(jsonString(plan, "price"));
    const qint64 rmb = price ? price->value("rmb", qint64{0}) : 0;
    const qint64 own = ownDevices(plan);
    return rmb * std::max(devices, own) / own;
}

// `orders` may be null: sales then stay in this object and upgrades are refused. `accountOf` must
// be callable, and an empty account from it means that the token is unknown.
DemoSales::DemoSales(Json plans, AccountOf accountOf, QString payBase,
                     std::shared_ptr<DemoOrderBook> orders)
    : plans_(std::move(plans)), accountOf_(std::move(accountOf)), payBase_(std::move(payBase)),
      orders_(std::move(orders)) {}

// Point plans count as not found, since they cannot be bought with money. The pointer leads into
// plans_ and holds only while that list is unchanged, so a sale keeps its own copy of the plan.
const Json* DemoSales::planNamed(const QString& pid) const {
    for (const Json& plan : plans_) {
        if (!pid.isEmpty() && jsonString(plan, "pid") == pid &&
            jsonString(plan, "method") != QLatin1String("point"))
            return &plan;
    }
    return nullptr;
}

// No value means that the order cannot be upgraded: there is no book, the book does not know the
// order for this token, it is not enabled, or its plan is not a money plan on sale here. The
// credit is a flat amount, whatever the old order cost, and a credit above the new price gives 0,
// not a negative price.
std::optional<qint64> DemoSales::upgradePrice(const QString& token, const QString& fromOid,
                                              const Json& plan, qint64 devices) const {
    if (!orders_ || fromOid.isEmpty())
        return std::nullopt;
    const std::optional<Json> order = orders_->orderOf(token, fromOid);
    if (!order || jsonString(*order, "state") != QLatin1String("enable") ||
        !planNamed(jsonString(*order, "pid")))
        return std::nullopt;
    return std::max<qint64>(demoDevicePrice(plan, devices) - kDemoTradeIn, 0);
}

// The order of the checks decides which reason a request with several faults gets. Nothing is
// stored and no order number is used up until all of them have passed.
FakeAnswer DemoSales::checkout(const RecordedRequest& request) {
    const QString token = paramOf(request, "token");
    const QString account = accountOf_(token);
    if (account.isEmpty())
        return failing("invalid token");
    const QString method = paramOf(request, "method");
    // Splitting makes the method match as a whole word; a search in the joined text would also
    // accept "chat" for "wechat".
    if (!QString::fromLatin1(kDemoPaymentMethods).split(u'|').contains(method))
        return failing("not found payment");
    const Json* plan = planNamed(paramOf(request, "pid"));
    if (!plan)
        return failing("not found pid");
    const std::optional<qint64> devices = devicesOf(request, *plan);
    if (!devices)
        return failing("invalid input");
    const QStringList coupons = couponsOf(request);
    if (!invalidCoupons(coupons).isEmpty())
        return failing("invalid coupon");
    Sale sale;
    sale.account = account;
    sale.method = method;
    sale.plan = *plan;
    sale.devices = *devices;
    sale.rmb = priceOf(*plan, *devices, coupons);
    // An upgrade pays the new plan's devices less what the order it replaces is credited with.
    sale.upgrading = paramOf(request, "upgrading_from_oid");
    if (!sale.upgrading.isEmpty()) {
        const std::optional<qint64> price = upgradePrice(token, sale.upgrading, *plan, *devices);
        if (!price)
            return failing("this order cannot be upgraded");
        // Replaces the price set above, so on an upgrade a coupon is checked but does not lower
        // the amount.
        sale.rmb = *price;
    }
    // Padded with zeros to six digits: a counter of 12 gives "demo-000012". Larger numbers simply
    // grow longer, so order numbers stay distinct.
    const QString oid = QStringLiteral("demo-%1").arg(nextOrder_++, 6, 10, QLatin1Char('0'));
    sales_.insert(oid, sale);
    Json answer = {
        {"status", "ok"},
        {"oid", toStd(oid)},
        {"method", toStd(method)},
        {"payurl", toStd(payBase_ + QLatin1String(kDemoPayPath) + QStringLiteral("?order=") + oid)},
        {"expire", "5"}};
    if (method == QLatin1String("wechat"))
        answer["mode"] = "qrcode";
    // USDT amounts are in millionths; the demo takes a yuan for a dollar.
    if (method == QLatin1String("usdt"))
        answer["amount"] = toStd(QString::number(sale.rmb * 10000));
    return FakeAnswer::json(answer);
}

// Only quotes and stores no sale. It shares devicesOf and priceOf with checkout, so an ordinary
// purchase with the same plan, devices and coupons costs what was quoted here.
FakeAnswer DemoSales::validateCoupons(const RecordedRequest& request) const {
    if (accountOf_(paramOf(request, "token")).isEmpty())
        return failing("invalid token");
    const Json* plan = planNamed(paramOf(request, "pid"));
    if (!plan)
        return failing("not found pid");
    const std::optional<qint64> devices = devicesOf(request, *plan);
    if (!devices)
        return failing("invalid input");
    const QStringList coupons = couponsOf(request);
    const QStringList invalid = invalidCoupons(coupons);
    // Unlike in checkout, a wrong code is a successful answer that lists the codes at fault, and
    // no final price is given.
    if (!invalid.isEmpty())
        return FakeAnswer::json(Json{{"status", "ok"}, {"invalid_coupons", jsonList(invalid)}});
    return FakeAnswer::json(
        Json{{"status", "ok"}, {"final_prices", {{"rmb", priceOf(*plan, *devices, coupons)}}}});
}

// Works from the sale's copy of the plan. A plan of 43200 minutes becomes 2592000 seconds, and
// "link" is the total of devices paid for, not the plan's own number.
Json DemoSales::saleRecord(const QString& oid, const Sale& sale, const char* state) const {
    const Json& plan = sale.plan;
    // A plan's length is in minutes, an order's in seconds.
    return {{"app", "tesk"},
            {"oid", toStd(oid)},
            {"pid", plan.value("pid", "")},
            {"name", plan.value("name", "")},
            {"type", plan.value("type", "")},
            {"state", state},
            {"payno", toStd(oid)},
            {"payamount", toStd(toJsonText(Json{{"rmb", sale.rmb}}))},
            {"time", plan.value("time", qint64{0}) * 60},
            {"flow", plan.value("flow", 0)},
            {"link", sale.devices}};
}

FakeAnswer DemoSales::pollOrder(const RecordedRequest& request) {
    const QString token = paramOf(request, "token");
    const QString account = accountOf_(token);
    if (account.isEmpty())
        return failing("invalid token");
    const QString oid = paramOf(request, "oid");
    // The book comes first, so an order that has been handed over is answered from there and its
    // sale no longer counts polls.
    if (orders_) {
        if (std::optional<Json> own = orders_->orderOf(token, oid))
            return FakeAnswer::json(Json{{"status", "ok"}, {"access", std::move(*own)}});
    }
    auto it = sales_.find(oid);
    // An order of another account gets the same answer as one that does not exist.
    if (it == sales_.end() || it->account != account)
        return failing("not found");
    // Polls are what moves a sale on, not time. With a limit of 2, the first two polls say
    // "paying" and the third "enable", or "timeout" for usdt.
    ++it->polls;
    const char* state = "paying";
    if (it->polls > kDemoPendingPolls)
        state = it->method == QLatin1String("usdt") ? "timeout" : "enable";
    Json access = saleRecord(oid, *it, state);
    // The settled flag keeps a sale from being added twice, should the book not return it on a
    // later poll. A usdt sale times out and so never reaches the book.
    if (it->polls > kDemoPendingPolls && !it->settled && orders_ &&
        it->method != QLatin1String("usdt")) {
        it->settled = true;
        orders_->addPaid(token, access, it->upgrading);
        // Read back so that this poll already shows the order as the book holds it; the record
        // built here serves when the book returns none.
        access = orders_->orderOf(token, oid).value_or(access);
    }
    return FakeAnswer::json(Json{{"status", "ok"}, {"access", access}});
}

// Opening the page changes no sale. The order number comes from the query and goes into HTML, so
// it is escaped first: "<b>" is shown as text.
FakeAnswer DemoSales::payPage(const RecordedRequest& request) const {
    const QString order = paramOf(request, "order").toHtmlEscaped();
    const QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                        "<title>demo payment</title></head><body>"
                                        "<h1>demo payment</h1><p>Order %1. Nothing is charged: "
                                        "the order is paid by itself in a few seconds.</p>"
                                        "</body></html>")
                             .arg(order);
    return FakeAnswer::text(page.toUtf8(), 200, "text/html; charset=utf-8");
}

FakeAnswer DemoSales::upgradeDiscount(const RecordedRequest& request) const {
    const QString token = paramOf(request, "token");
    if (accountOf_(token).isEmpty())
        return failing("invalid token");
    const Json* plan = planNamed(paramOf(request, "pid"));
    if (!plan)
        return failing("no such plan");
    // Here "link" is the total of devices, while checkout takes the number added: for a plan of 2,
    // a 3 here matches a 1 there. If it is missing or no number, 0 is passed on, which
    // demoDevicePrice raises to the plan's own devices.
    bool counted = false;
    const qint64 devices = paramOf(request, "link").toLongLong(&counted);
    if (counted && devices > ownDevices(*plan) + kDemoMaxExtraDevices)
        return failing("invalid input");
    const std::optional<qint64> price =
        upgradePrice(token, paramOf(request, "upgrading_from_oid"), *plan, counted ? devices : 0);
    if (!price)
        return failing("this order cannot be upgraded");
    // The discount is the flat credit even where the price stopped at 0, so the two need not add
    // up to the full price.
    return FakeAnswer::json(Json{{"status", "ok"},
                                 {"discount", {{"rmb", kDemoTradeIn}}},
                                 {"price", {{"rmb", *price}}},
                                 {"dynamic", true}});
}

// Each closure holds a share of `sales`, which keeps the orders alive as long as a handler is
// registered and lets a poll find what a checkout stored. The payment page has a single path, so
// it goes to the service directly.
void answerSales(const AnswerOnPaths& answerOn, FakeService& service,
                 std::shared_ptr<DemoSales> sales) {
    answerOn(kPaymentPaths,
             [sales](const RecordedRequest& request) { return sales->checkout(request); });
    answerOn(kCouponPaths,
             [sales](const RecordedRequest& request) { return sales->validateCoupons(request); });
    answerOn(kAccessPaths,
             [sales](const RecordedRequest& request) { return sales->pollOrder(request); });
    answerOn(kUpgradeDiscountPaths,
             [sales](const RecordedRequest& request) { return sales->upgradeDiscount(request); });
    service.handle(QString::fromLatin1(kDemoPayPath),
                   [sales](const RecordedRequest& request) { return sales->payPage(request); });
}

void answerSales(FakeService& service, std::shared_ptr<DemoSales> sales) {
    // The reference to the service is used only during this call, while the handlers are being
    // registered.
    answerSales(
        [&service](const StorePaths& paths, FakeHandler handler) {
            answerStore(service, paths, std::move(handler));
        },
        service, std::move(sales));
}

} // namespace tesk::test
