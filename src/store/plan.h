#pragma once

#include "account/user_tier.h"
#include "core/json.h"
#include "store/store_product.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tesk {

// One plan that can be bought, as the plans answer lists it. Amounts are in hundredths of the
// currency, lengths in minutes.
struct Plan {
    std::optional<QString> id;
    std::optional<QString> pid;
    // "vip" is the VIP tier; anything else the regular one.
    std::optional<QString> type;
    // "point": bought with points.
    std::optional<QString> method;
    // A plain name, or the JSON text of names per language.
    std::optional<QString> name;
    double weight = 100;
    // Currency code to amount, beside the display keys read below.
    Json price = Json::object();
    qint64 rmb = 0;
    qint64 rmb_display = 0;
    qint64 time_display = 0;
    bool show_discount_rate = false;
    bool show_unit_price = false;
    bool popular = false;
    bool recommended = false;
    qint64 time = 0;
    qint64 bonusTime = 0;
    qint64 flow = 0;
    qint64 link = 0;
    std::optional<QString> desc;
    // This build's store product ids in the plan's own order, each once; only store editions
    // read them.
    QStringList productIds;
    std::optional<StoreProduct> storeProduct;

    bool isVip() const { return parseUserTier(type) == UserTier::Vip; }
};

// A plan from one element of the plans answer's "prices"; fields it cannot read keep their
// defaults. Never throws.
Plan parsePlan(const Json& map);
// The store product ids a plan's "desc" text gives this build, in their order and each once:
// the list under the channel and bundle identifier, else the bundle identifier, else the app's
// own key. Empty when there is none or the text is no JSON map.
QStringList storeProductIdsOf(const std::optional<QString>& desc);
// The plan's fields as a map (no type, product ids or store product); for debug output.
Json planToJson(const Plan& plan);
// "Plan " and the map's JSON text.
QString planText(const Plan& plan);
// The name to show in the current language; the empty text when it cannot be read.
QString planDisplayName(const Plan& plan);

// The order of a plan list: weight ascending, then the dearer first, then the larger pid first
// (a pid that is no whole number counts as 0). Negative, zero or positive.
int comparePlans(const Plan& a, const Plan& b);

} // namespace tesk
