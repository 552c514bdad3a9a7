/*
 * Builds menu entries from the JSON items of a configuration and decides which of them are hidden.
 * normalizeMenuItem drives the work: it derives icon and title from the route, swaps link routes
 * for configured links, reads colour and size, and last weighs the exclude, include and version
 * rules. The route tables are built on first use and then only read. Rules are compared with the
 * app's channel and bundle, the review switch and the user type, so an entry's hidden state holds
 * for the moment it was built and has to be computed anew after a sign-in.
 */
#include "content/menu_entry.h"

#include "account/user_model.h"
#include "core/app_globals.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/screen_presence.h"
#include "core/version_range.h"

#include <QHash>

#include <cmath>
#include <initializer_list>

namespace tesk {
namespace {

// Larger than any screen, small enough for whole pixels.
constexpr double kMaxMenuFontSize = 1000;

// Spreads rows of alias names over a hash, one key per name, so a lookup costs the same for every
// spelling. A name given in two rows keeps the value of the later one.
template <typename Value>
QHash<QString, Value>
tableOf(std::initializer_list<std::pair<std::initializer_list<const char*>, Value>> rows) {
    QHash<QString, Value> table;
    for (const auto& [names, value] : rows) {
        for (const char* name : names)
            table.insert(QLatin1String(name), value);
    }
    return table;
}

// Lookups are exact and case-sensitive, hence the listed spellings. "refer" is absent because
// menuTitleKeyForRoute picks its key at run time.
const QHash<QString, const char*>& titleKeys() {
    static const auto table = tableOf<const char*>({
        {{"nodes", "nodesRegular", "nodesVip", "nodesregular", "nodesvip", "nodes-regular",
          "nodes-vip"},
         "menu_nodes"},
        {{"menu"}, "menu_menu"},
        {{"account"}, "menu_account"},
        {{"accountManage", "accountmanage", "account-manage"}, "menu_account_manage"},
        {{"planUpgrade", "planupgrade", "plan-upgrade"}, "menu_plan_upgrade"},
        {{"store", "storeVip", "storevip", "store-vip"}, "menu_plan"},
        {{"redeem"}, "menu_redeem"},
        {{"share"}, "menu_share"},
        {{"shareHistory", "sharehistory", "share-history"}, "menu_history"},
        {{"contact"}, "menu_contact"},
        {{"faq"}, "menu_faq"},
        {{"topSites", "topsites", "top-sites"}, "menu_top_sites"},
        {{"setting"}, "menu_settings"},
        {{"languages"}, "menu_language"},
        {{"country"}, "menu_country"},
        {{"unbind"}, "menu_device_unbind"},
        {{"about"}, "menu_about"},
        {{"notice"}, "notice_contact_title"},
        {{"toursReset", "tours-reset", "toursreset", "tourReset", "tour-reset", "tourreset"},
         "tours_reset"},
        {{"repairNetwork"}, "repair_network"},
        {{"liveChat", "livechat", "live-chat"}, "online_support"},
        {{"telegram"}, "contact_telegram"},
        {{"telegramGroup", "telegramgroup", "telegram-group"}, "contact_telegram_group"},
        {{"website"}, "contact_website"},
        {{"backupDomain", "backupdomain", "backup-domain"}, "backup_domain"},
        {{"featureRequest", "featurerequest", "feature-request"}, "menu_feature_request"},
        {{"bugReport", "bugreport", "bug-report"}, "menu_bug_report"},
    });
    return table;
}

// The second brand's icon first, the product brand's second.
struct IconPair {
    // Some icons, such as 0xF085E, lie above 0xFFFF and would not fit a single QChar.
    char32_t secondBrand;
    char32_t productBrand;
};
constexpr IconPair same(char32_t icon) {
    return {icon, icon};
}

const QHash<QString, IconPair>& iconTable() {
    static const auto table = tableOf<IconPair>({
        {{"storeFront", "storefront", "store-front"}, same(0xE60C)},
        {{"country"}, same(0xE3AC)},
        {{"nodes", "nodesRegular", "nodesVip", "nodesregular", "nodesvip", "nodes-regular",
          "nodes-vip"},
         same(0xE3AC)},
        {{"menu"}, {0xE669, 0xE3DC}},
        {{"account"}, {0xE042, 0xE043}},
        {{"accountManage", "accountmanage", "account-manage"}, same(0xF085E)},
        {{"planUpgrade", "planupgrade", "plan-upgrade"}, same(0xE694)},
        {{"store", "storeVip", "storevip", "store-vip"}, {0xF37D, 0xE59C}},
        {{"redeem"}, same(0xE13E)},
        {{"share"}, {0xE45C, 0xE593}},
        {{"shareHistory", "sharehistory", "share-history"}, same(0xEF7A)},
        {{"refer"}, {0xE5C6, 0xE4A3}},
        {{"contact", "liveChat", "livechat", "live-chat"}, {0xE4A9, 0xE621}},
        {{"faq"}, {0xF0B0, 0xF00CF}},
        {{"topSites", "topsites", "top-sites"}, same(0xE08F)},
        {{"setting"}, {0xE581, 0xE57F}},
        {{"languages"}, same(0xE366)},
        {{"unbind"}, same(0xF6A8)},
        {{"about"}, {0xE33D, 0xE33C}},
        {{"logout"}, {0xF88B, 0xEAAC}},
        {{"login"}, {0xF88A, 0xEAAB}},
        {{"repairNetwork", "repairnetwork", "repair-network"}, same(0xE2F2)},
        {{"notice"}, same(0xE450)},
        {{"toursReset", "tours-reset", "toursreset", "tourReset", "tour-reset", "tourreset"},
         same(0xE670)},
        {{"telegram", "telegramGroup", "telegramgroup", "telegram-group"}, same(0xF0586)},
        {{"website"}, same(0xE6DD)},
        {{"backupDomain", "backupdomain", "backup-domain"}, {0xF6DF, 0xE172}},
        {{"featureRequest", "featurerequest", "feature-request"}, same(0xE37B)},
        {{"bugReport", "bugreport", "bug-report"}, same(0xE115)},
    });
    return table;
}

// The values are remote configuration keys, not translation keys, even where both tables hold the
// same word, as for "telegram".
const QHash<QString, const char*>& linkRouteKeys() {
    static const auto table = tableOf<const char*>({
        {{"liveChat", "livechat", "live-chat"}, "live_chat_link"},
        {{"telegram"}, "contact_telegram"},
        {{"telegramGroup", "telegramgroup", "telegram-group"}, "contact_telegram_group"},
        {{"website"}, "contact_website"},
        {{"featureRequest", "featurerequest", "feature-request"}, "feature_request_link"},
        {{"bugReport", "bugreport", "bug-report"}, "bug_report_link"},
    });
    return table;
}

// Expects a word that went through normalizeRuleWord; "Guest" as typed would not match.
bool isGuestType(const QString& normalizedType) {
    return normalizedType == QLatin1String("guest") || normalizedType == QLatin1String("anonymous");
}

// A single rule becomes a list of one.
Json ruleList(const Json& rules) {
    return rules.is_array() ? rules : Json::array({rules});
}

// The user type the rules compare with; none while no screen is up and none was given.
std::optional<QString> ruleUserType(const std::optional<QString>& given) {
    if (given)
        return given;
    if (!hasScreen())
        return std::nullopt;
    if (UserModel* users = userModelOf())
        return users->userType();
    return std::nullopt;
}

// Without a known user type nothing matches, not even "loggedout". Otherwise "logged-in" stands
// for every type but guest and anonymous, and "logged-out" for those two.
bool ruleMatchesUser(const QString& rule, const std::optional<QString>& userType) {
    if (!userType)
        return false;
    const QString type = normalizeRuleWord(*userType);
    const QString word = normalizeRuleWord(rule);
    if (word == type)
        return true;
    if (word == QLatin1String("loggedout"))
        return isGuestType(type);
    if (word == QLatin1String("loggedin"))
        return !isGuestType(type);
    return false;
}

bool matchesWithType(const Json& rule, const std::optional<QString>& userType) {
    // A null rule reads as the empty text.
    const QString text = rule.is_null() ? QString() : jsonValueText(rule);
    auto& globals = appGlobals();
    // Platform, channel and bundle are compared as exact text and before the review switch, so
    // such a rule matches during a review too.
    if (text == QLatin1String("windows") || text == globals.appChannel() ||
        text == globals.bundleId())
        return true;
    // During an app review the menus show the reviewer's entries only, whoever is signed in.
    const bool isReviewRule = normalizeRuleWord(text) == QLatin1String("appreview");
    // With the switch on, "app-review" matches and "vip" does not; with it off, "app-review"
    // matches nobody.
    if (remoteConfigState().appReviewSwitch)
        return isReviewRule;
    return !isReviewRule && ruleMatchesUser(text, userType);
}

} // namespace

// Only a to z survive the lower-casing, so "Logged-In" and "logged_in" both become "loggedin".
// Digits go as well: words that differ only in a number count as the same.
QString normalizeRuleWord(const QString& text) {
    QString word;
    for (QChar c : text.toLower()) {
        if (c >= u'a' && c <= u'z')
            word.push_back(c);
    }
    return word;
}

bool menuRuleMatches(const Json& rule, const std::optional<QString>& userType) {
    return matchesWithType(rule, ruleUserType(userType));
}

// An empty list matches nothing.
bool anyMenuRuleMatches(const Json& rules, const std::optional<QString>& userType) {
    // The user model is looked up once for the whole list.
    const std::optional<QString> type = ruleUserType(userType);
    for (const Json& rule : ruleList(rules)) {
        if (matchesWithType(rule, type))
            return true;
    }
    return false;
}

QString menuTitleKeyForRoute(const QString& route) {
    if (route == QLatin1String("refer")) {
        // An empty fallback makes a missing translation show up as an empty text, which selects
        // the other key.
        const QString referKey = QStringLiteral("refer_app_title");
        return translate(referKey, QString()).isEmpty() ? QStringLiteral("computer_refer_mobile")
                                                        : referKey;
    }
    const auto found = titleKeys().constFind(route);
    // An unknown route serves as its own title, and menuEntryDisplayTitle later shows it unless a
    // translation for it exists.
    return found == titleKeys().cend() ? route : QLatin1String(*found);
}

std::optional<char32_t> menuIconForRoute(const QString& name, bool secondBrand) {
    const auto found = iconTable().constFind(name);
    if (found != iconTable().cend())
        return secondBrand ? found->secondBrand : found->productBrand;
    // A name outside the table may give the code point itself: "0xE3AC" and "58284" mean the same
    // icon. Zero, negative numbers and anything past 0x10FFFF, the last Unicode code point, give
    // none.
    const auto number = parseMenuInteger(name);
    if (number && *number > 0 && *number <= 0x10FFFF)
        return char32_t(*number);
    return std::nullopt;
}

std::optional<const char*> linkRouteConfigKey(const QString& route) {
    const auto found = linkRouteKeys().constFind(route);
    if (found == linkRouteKeys().cend())
        return std::nullopt;
    return *found;
}

// Reads decimal or "0x" hexadecimal with one optional sign: " 42 " is 42, "-0x1F" is -31, and "0x"
// alone is none.
std::optional<qint64> parseMenuInteger(const QString& text) {
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    const bool hex = digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (hex)
        digits.remove(0, 2);
    if (digits.isEmpty())
        return std::nullopt;
    // Checked by hand because toLongLong accepts a sign of its own, which would let "--5" through
    // as 5.
    for (QChar c : digits) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hexDigit = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit && !(hex && hexDigit))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, hex ? 16 : 10);
    // Fails for digits above 9223372036854775807. As the sign was taken off before, the negation
    // below cannot overflow, and the lowest 64-bit value is refused.
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// The title may be a translation key or finished text; passing it as its own fallback serves both.
// Placeholders are filled again because a translation can bring in new ones.
QString menuEntryDisplayTitle(const MenuEntry& entry) {
    return fillPlaceholders(translate(entry.title, entry.title));
}

MenuEntry normalizeMenuItem(const Json& item, bool secondBrand) {
    MenuEntry entry;
    entry.route = jsonTextOrEmpty(item, "route");

    // A configured icon that names nothing falls back to the route's.
    const std::optional<QString> configuredIcon = jsonText(item, "icon");
    // Has to run before the link routes are replaced below, since the icon table knows the route's
    // name and not the link.
    entry.icon = menuIconForRoute(configuredIcon.value_or(entry.route), secondBrand);
    if (!entry.icon && configuredIcon)
        entry.icon = menuIconForRoute(entry.route, secondBrand);

    // Chosen before the link routes are replaced, so they keep their own title keys.
    const std::optional<QString> title = jsonText(item, "title");
    entry.title = fillPlaceholders(title ? *title : menuTitleKeyForRoute(entry.route));

    // A link route is external whatever the item's own "external" says, and keeps its name as the
    // route when the configuration holds no link for it.
    if (const auto key = linkRouteConfigKey(entry.route)) {
        if (auto link = remoteConfigValue(*key))
            entry.route = *link;
        entry.external = true;
    } else if (item.is_object() && item.contains("external")) {
        const Json& external = item["external"];
        // Only a boolean false keeps the entry internal; any other value, null or the text "false"
        // included, makes it external.
        entry.external = !(external.is_boolean() && !external.get<bool>());
    }

    if (const auto colour = jsonText(item, "color")) {
        // The number reads as alpha, red, green, blue: "0xFFFF0000" is opaque red, while
        // "0xFF0000" has alpha 0 and is fully transparent. The cast keeps the low 32 bits, so "-1"
        // becomes opaque white.
        if (const auto value = parseMenuInteger(*colour))
            entry.colour = QColor::fromRgba(QRgb(quint32(*value)));
    }
    if (const auto size = jsonText(item, "font_size")) {
        bool ok = false;
        const double value = size->trimmed().toDouble(&ok);
        // A size becomes whole pixels: one that is not finite or passes any screen is none.
        if (ok && std::isfinite(value) && std::abs(value) <= kMaxMenuFontSize)
            entry.fontSize = value;
    }

    // Keeps an absent key, which sets no condition, apart from a null one, which counts as a rule.
    // The contains test is also needed because [] on a const object requires the key to exist.
    auto rulesAt = [&](const char* key) -> std::optional<Json> {
        if (!item.is_object() || !item.contains(key))
            return std::nullopt;
        return item[key];
    };
    const auto exclude = rulesAt("exclude");
    const auto include = rulesAt("include");
    // Any one condition hides the entry, so a matching exclude wins over a matching include. An
    // include of ["loggedin"] hides it from a guest, and an empty include list hides it from
    // everyone, whereas an empty exclude list has no effect.
    entry.excluded = entry.title.isEmpty() || entry.route == QLatin1String("menu") ||
                     (exclude && anyMenuRuleMatches(*exclude)) ||
                     (include && !anyMenuRuleMatches(*include)) ||
                     isVersionOutsideRange(jsonTextOrEmpty(item, "max_version"),
                                           jsonTextOrEmpty(item, "min_version"));
    return entry;
}

} // namespace tesk
