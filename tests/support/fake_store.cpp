#include "support/fake_store.h"

#include <utility>

namespace tesk::test {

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
    const auto named = [](const char* en, const char* zh) {
        return Json{{"name", toStd(toJsonText(Json{{"en", en}, {"zh_hans", zh}, {"cn", zh}}))}};
    };
    return Json::array({
        planEntry(QStringLiteral("101"), QStringLiteral("basic"), QStringLiteral("money"), 1500, 1,
                  named("Monthly", "月付")),
        planEntry(QStringLiteral("102"), QStringLiteral("basic"), QStringLiteral("money"), 3900, 2,
                  named("Quarterly", "季付")),
        planEntry(QStringLiteral("103"), QStringLiteral("basic"), QStringLiteral("money"), 12900, 3,
                  named("Yearly", "年付")),
        planEntry(QStringLiteral("201"), QStringLiteral("vip"), QStringLiteral("money"), 3000, 1,
                  named("VIP monthly", "VIP 月付")),
        planEntry(QStringLiteral("202"), QStringLiteral("vip"), QStringLiteral("money"), 24900, 2,
                  named("VIP yearly", "VIP 年付")),
        planEntry(QStringLiteral("301"), QStringLiteral("basic"), QStringLiteral("point"), 100, 1,
                  named("One day for points", "积分兑换一天")),
        planEntry(QStringLiteral("302"), QStringLiteral("basic"), QStringLiteral("point"), 500, 2,
                  named("One week for points", "积分兑换一周")),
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

} // namespace tesk::test
