#include "support/fake_store.h"

#include <QStringList>

#include <utility>

namespace tesk::test {
namespace {

QString paramOf(const RecordedRequest& request, const char* key) {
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
    return jsonValueText(*it).split(u',', Qt::SkipEmptyParts);
}

QStringList invalidCoupons(const QStringList& coupons) {
    QStringList invalid;
    for (const QString& coupon : coupons) {
        if (coupon != QLatin1String(kDemoCoupon))
            invalid << coupon;
    }
    return invalid;
}

// The plan's price in hundredths of a yuan, less the coupon when it is given.
qint64 priceOf(const Json& plan, const QStringList& coupons) {
    const std::optional<Json> price = parseJson(jsonString(plan, "price"));
    const qint64 rmb = price ? price->value("rmb", qint64{0}) : 0;
    return coupons.contains(QLatin1String(kDemoCoupon)) ? rmb * 9 / 10 : rmb;
}

FakeAnswer failing(const char* reason) {
    return FakeAnswer::json(Json{{"status", "fail"}, {"reason", reason}});
}

} // namespace

Json planEntry(const QString& pid, const QString& type, const QString& method, qint64 rmb,
               double weight, const Json& extra) {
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
    // Unlimited data; the plan the store offers first in each tier is marked in its price map.
    const auto named = [](const char* en, const char* zh, qint64 rmb = 0) {
        Json extra = {{"name", toStd(toJsonText(Json{{"en", en}, {"zh_hans", zh}, {"cn", zh}}))},
                      {"flow", -1}};
        if (rmb > 0)
            extra["price"] = toStd(toJsonText(Json{{"rmb", rmb},
                                                   {"rmb_display", rmb + rmb / 2},
                                                   {"time_display", 43200},
                                                   {"recommended", true}}));
        return extra;
    };
    // A point plan's price map names its cost in points as well.
    const auto forPoints = [](Json extra, qint64 points) {
        extra["price"] = toStd(toJsonText(Json{{"rmb", 0}, {"points", points}}));
        return extra;
    };
    return Json::array({
        planEntry(QStringLiteral("101"), QStringLiteral("basic"), QStringLiteral("money"), 1500, 1,
                  named("Monthly", "月付")),
        planEntry(QStringLiteral("102"), QStringLiteral("basic"), QStringLiteral("money"), 3900, 2,
                  named("Quarterly", "季付", 3900)),
        planEntry(QStringLiteral("103"), QStringLiteral("basic"), QStringLiteral("money"), 12900, 3,
                  named("Yearly", "年付")),
        planEntry(QStringLiteral("201"), QStringLiteral("vip"), QStringLiteral("money"), 3000, 1,
                  named("VIP monthly", "VIP 月付", 3000)),
        planEntry(QStringLiteral("202"), QStringLiteral("vip"), QStringLiteral("money"), 24900, 2,
                  named("VIP yearly", "VIP 年付")),
        planEntry(QStringLiteral("301"), QStringLiteral("basic"), QStringLiteral("point"), 100, 1,
                  forPoints(named("One day for points", "积分兑换一天"), 1000)),
        planEntry(QStringLiteral("302"), QStringLiteral("basic"), QStringLiteral("point"), 500, 2,
                  forPoints(named("One week for points", "积分兑换一周"), 5000)),
    });
}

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

void answerStore(FakeService& service, const StorePaths& paths, FakeHandler handler) {
    service.handle(QString::fromLatin1(paths.current), handler);
    service.handle(QString::fromLatin1(paths.legacy), std::move(handler));
}

void answerPlans(FakeService& service, Json plans) {
    answerStore(service, kPlansPaths, plansHandler(std::move(plans)));
}

Json demoPaymentConfig() {
    return Json{{"payment_methods", kDemoPaymentMethods},
                {"rec_payment_methods", kDemoRecommendedMethods}};
}

DemoSales::DemoSales(Json plans, AccountOf accountOf, QString payBase)
    : plans_(std::move(plans)), accountOf_(std::move(accountOf)), payBase_(std::move(payBase)) {}

const Json* DemoSales::planNamed(const QString& pid) const {
    for (const Json& plan : plans_) {
        if (!pid.isEmpty() && jsonString(plan, "pid") == pid &&
            jsonString(plan, "method") != QLatin1String("point"))
            return &plan;
    }
    return nullptr;
}

FakeAnswer DemoSales::checkout(const RecordedRequest& request) {
    const QString account = accountOf_(paramOf(request, "token"));
    if (account.isEmpty())
        return failing("invalid token");
    const QString method = paramOf(request, "method");
    if (!QString::fromLatin1(kDemoPaymentMethods).split(u'|').contains(method))
        return failing("not found payment");
    const Json* plan = planNamed(paramOf(request, "pid"));
    if (!plan)
        return failing("not found pid");
    const QStringList coupons = couponsOf(request);
    if (!invalidCoupons(coupons).isEmpty())
        return failing("invalid coupon");
    Sale sale{account, method, *plan, priceOf(*plan, coupons), 0};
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

FakeAnswer DemoSales::validateCoupons(const RecordedRequest& request) const {
    if (accountOf_(paramOf(request, "token")).isEmpty())
        return failing("invalid token");
    const Json* plan = planNamed(paramOf(request, "pid"));
    if (!plan)
        return failing("not found pid");
    const QStringList coupons = couponsOf(request);
    const QStringList invalid = invalidCoupons(coupons);
    if (!invalid.isEmpty())
        return FakeAnswer::json(Json{{"status", "ok"}, {"invalid_coupons", jsonList(invalid)}});
    return FakeAnswer::json(
        Json{{"status", "ok"}, {"final_prices", {{"rmb", priceOf(*plan, coupons)}}}});
}

FakeAnswer DemoSales::pollOrder(const RecordedRequest& request) {
    const QString account = accountOf_(paramOf(request, "token"));
    if (account.isEmpty())
        return failing("invalid token");
    const QString oid = paramOf(request, "oid");
    auto it = sales_.find(oid);
    if (it == sales_.end() || it->account != account)
        return failing("not found");
    ++it->polls;
    const char* state = "paying";
    if (it->polls > kDemoPendingPolls)
        state = it->method == QLatin1String("usdt") ? "timeout" : "enable";
    const Json& plan = it->plan;
    const Json access = {{"oid", toStd(oid)},
                         {"pid", plan.value("pid", "")},
                         {"name", plan.value("name", "")},
                         {"type", plan.value("type", "")},
                         {"state", state},
                         {"payno", toStd(oid)},
                         {"payamount", toStd(toJsonText(Json{{"rmb", it->rmb}}))},
                         {"time", plan.value("time", 0)},
                         {"flow", plan.value("flow", 0)},
                         {"link", plan.value("link", 0)}};
    return FakeAnswer::json(Json{{"status", "ok"}, {"access", access}});
}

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

void answerSales(FakeService& service, std::shared_ptr<DemoSales> sales) {
    answerStore(service, kPaymentPaths,
                [sales](const RecordedRequest& request) { return sales->checkout(request); });
    answerStore(service, kCouponPaths, [sales](const RecordedRequest& request) {
        return sales->validateCoupons(request);
    });
    answerStore(service, kAccessPaths,
                [sales](const RecordedRequest& request) { return sales->pollOrder(request); });
    service.handle(QString::fromLatin1(kDemoPayPath),
                   [sales](const RecordedRequest& request) { return sales->payPage(request); });
}

} // namespace tesk::test
