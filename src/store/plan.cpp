/*
 * Turns one element of the plans answer into a Plan and gives lists, screens and debug output
 * their ways to read it. parsePlan reads the map field by field in one guarded pass, takes most
 * amounts and flags from the nested price map and, in store editions, hands the desc text to
 * storeProductIdsOf. The order of the reads matters, because a failure leaves the later fields at
 * their defaults. The other functions work on a finished Plan and do not change it.
 */
#include "store/plan.h"

#include "core/app_globals.h"
#include "store/record_fields.h"

#include <cmath>
#include <exception>

namespace tesk {

QStringList storeProductIdsOf(const std::optional<QString>& desc) {
    QStringList ids;
    try {
        // An absent desc is read as an empty map, so it ends without ids just as a map without a
        // matching key does.
        const std::optional<Json> map = parseJson(desc.value_or(QStringLiteral("{}")));
        if (!map || !map->is_object())
            return ids;
        AppGlobals& globals = appGlobals();
        const QString bundle = globals.bundleId();
        // The first key that holds a list wins, even when that list is empty; lists under later
        // keys are not merged in. A key whose value is no list is passed over.
        for (const QString& key : {globals.appChannel() + QStringLiteral("::") + bundle, bundle,
                                   QStringLiteral("tesk")}) {
            const auto list = map->find(toStd(key));
            if (list == map->end() || !list->is_array())
                continue;
            ids << jsonTexts(*list);
            ids.removeDuplicates();
            return ids;
        }
    } catch (...) {
        ids.clear();
    }
    return ids;
}

namespace {

// A weight that is missing or no number becomes 100, the field's own default. NaN is refused too,
// because it differs from every number and would leave comparePlans without a consistent order.
double weightOf(const Json& map) {
    const std::optional<QString> text = jsonText(map, "weight");
    bool ok = false;
    const double weight = text ? text->trimmed().toDouble(&ok) : 0;
    return ok && std::isfinite(weight) ? weight : 100;
}

// Pids are compared as numbers, so 10 ranks as larger than 9, which a comparison of texts would
// turn round.
qint64 wholePid(const Plan& plan) {
    bool ok = false;
    const qint64 pid = plan.pid ? plan.pid->trimmed().toLongLong(&ok) : 0;
    return ok ? pid : 0;
}

} // namespace

Plan parsePlan(const Json& map) {
    Plan plan;
    // These three hold a null text rather than nullopt in case the pass ends before it reaches
    // them; a read that succeeds replaces them with whatever jsonText gives.
    plan.type = QString();
    plan.method = QString();
    plan.name = QString();
    // One guarded pass: the first field that cannot be read ends it, and the rest keep their
    // defaults (a price map sent as a nested object, in practice).
    try {
        plan.id = jsonText(map, "id");
        if (!plan.id)
            plan.id = jsonText(map, "ID");
        plan.pid = jsonText(map, "pid");
        plan.type = jsonText(map, "type");
        plan.method = jsonText(map, "method");
        plan.weight = weightOf(map);
        // Has to come before the amounts and flags below that are read out of it; a missing price
        // leaves them an empty object.
        plan.price = recordJsonTextField(map, "price").value_or(Json::object());
        plan.rmb = recordWholeField(plan.price, "rmb");
        plan.rmb_display = recordWholeField(plan.price, "rmb_display");
        plan.time = recordWholeField(map, "time");
        plan.time_display = recordWholeField(plan.price, "time_display");
        plan.show_discount_rate = recordFlagField(plan.price, "show_discount_rate");
        plan.show_unit_price = recordFlagField(plan.price, "show_unit_price");
        plan.popular = recordFlagField(plan.price, "popular");
        plan.recommended = recordFlagField(plan.price, "recommended");
        // Needs both lengths read first: a time of 44640 with a time_display of 43200 leaves 1440
        // minutes of bonus, one day.
        plan.bonusTime = plan.time - plan.time_display;
        plan.flow = recordWholeField(map, "flow");
        plan.link = recordWholeField(map, "link");
        plan.name = jsonText(map, "name");
        plan.desc = jsonText(map, "desc");
    } catch (...) {
    }
    // Runs even when the pass above ended early; desc is then still unset and gives no ids.
    if (appGlobals().storeEdition())
        plan.productIds = storeProductIdsOf(plan.desc);
    return plan;
}

Json planToJson(const Plan& plan) {
    return Json{{"id", textOrNull(plan.id)},
                {"pid", textOrNull(plan.pid)},
                {"name", textOrNull(plan.name)},
                {"weight", plan.weight},
                {"price", plan.price},
                {"method", textOrNull(plan.method)},
                {"rmb", plan.rmb},
                {"rmb_display", plan.rmb_display},
                {"time_display", plan.time_display},
                {"show_discount_rate", plan.show_discount_rate},
                {"show_unit_price", plan.show_unit_price},
                {"popular", plan.popular},
                {"recommended", plan.recommended},
                {"time", plan.time},
                {"bonusTime", plan.bonusTime},
                {"flow", plan.flow},
                {"link", plan.link},
                {"desc", textOrNull(plan.desc)}};
}

QString planText(const Plan& plan) {
    return QStringLiteral("Plan ") + toJsonText(planToJson(plan));
}

QString planDisplayName(const Plan& plan) {
    try {
        return displayNameOf(plan.name);
    } catch (...) {
        return {};
    }
}

int comparePlans(const Plan& a, const Plan& b) {
    if (a.weight != b.weight)
        return a.weight < b.weight ? -1 : 1;
    if (a.rmb != b.rmb)
        return a.rmb > b.rmb ? -1 : 1;
    const qint64 pa = wholePid(a);
    const qint64 pb = wholePid(b);
    if (pa != pb)
        return pa > pb ? -1 : 1;
    // Zero means equal in weight, rmb and pid, not that both are the same plan.
    return 0;
}

} // namespace tesk
