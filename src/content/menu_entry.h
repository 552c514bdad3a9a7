#pragma once

#include "core/json.h"

#include <QColor>
#include <QString>

#include <optional>

namespace tesk {

// One entry of a remote menu after normalisation: what it opens, how it looks, and whether it is
// shown at all.
struct MenuEntry {
    // A route name or alias, an action, or an address (a link route already replaced by its
    // configured link).
    QString route;
    // A code point of the Material icon table; none shows no icon.
    std::optional<char32_t> icon;
    // A translation key or plain text, its placeholders filled.
    QString title;
    std::optional<QColor> colour;
    std::optional<double> fontSize;
    // The route is an outside link.
    bool external = false;
    // Whether the route can be opened; none until a check ran.
    std::optional<bool> validRoute;
    // Hidden by its rules, its version window, an empty title or the route "menu".
    bool excluded = false;

    bool usable() const { return validRoute != false && !excluded; }
};

// Lower case with every character other than a to z removed: "Logged-Out" and "logged_out" both
// give "loggedout".
QString normalizeRuleWord(const QString& text);

// Whether one include or exclude rule holds: the platform word "windows", the app's channel or
// bundle identifier (exact); "appreview" while the app-review switch is on; otherwise a user
// type ("loggedout" for guests and anonymous users, "loggedin" for everyone else). Without a
// given user type the user model's is taken, and with no screen up a user rule never holds.
bool menuRuleMatches(const Json& rule, const std::optional<QString>& userType = std::nullopt);
// Whether any rule of a list (or the single rule given) holds.
bool anyMenuRuleMatches(const Json& rules, const std::optional<QString>& userType = std::nullopt);

// The title key of a route ("account" gives "menu_account"); any other route is its own title.
QString menuTitleKeyForRoute(const QString& route);
// The icon a name gives: the menu icon table (some names differ between the brands), or the
// number an integer text names; none for anything else.
std::optional<char32_t> menuIconForRoute(const QString& name, bool secondBrand);
// The icon of entries that open an outside link and bring no icon of their own.
inline constexpr char32_t kExternalLinkIcon = 0xF85A;

// The configuration key holding the link of a link route ("liveChat" gives "live_chat_link");
// none for other routes.
std::optional<const char*> linkRouteConfigKey(const QString& route);

// An integer written in decimal or with "0x" in hexadecimal; none for anything else.
std::optional<qint64> parseMenuInteger(const QString& text);

// The text an entry shows: its title's translation in the current language, else the title
// itself, with placeholders filled.
QString menuEntryDisplayTitle(const MenuEntry& entry);

// A configured entry (a JSON object) filled and checked: route, icon, title, link routes, colour,
// font size and the rules that hide it.
MenuEntry normalizeMenuItem(const Json& item, bool secondBrand);

} // namespace tesk
