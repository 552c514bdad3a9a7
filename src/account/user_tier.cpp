/*
 * Converts between access tiers and their wire texts by searching one shared table, so the two
 * directions cannot disagree.
 */
#include "account/user_tier.h"

namespace tesk {
namespace {

struct TierName {
    UserTier tier;
    const char* text;
};

constexpr TierName kTierNames[] = {{UserTier::Free, "free"},
                                   {UserTier::FreeSignup, "free_signup"},
                                   {UserTier::Regular, "regular"},
                                   {UserTier::Vip, "vip"}};

} // namespace

std::optional<UserTier> parseUserTier(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    for (const TierName& name : kTierNames) {
        if (*text == QLatin1String(name.text))
            return name.tier;
    }
    return std::nullopt;
}

QString userTierText(UserTier tier) {
    for (const TierName& name : kTierNames) {
        if (name.tier == tier)
            return QLatin1String(name.text);
    }
    // Reached only for a value without a row in the table; the null text returned here parses back
    // to no tier.
    return {};
}

} // namespace tesk
