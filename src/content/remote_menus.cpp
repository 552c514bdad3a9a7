/*
 * Builds the side menu, home bar and contact menu from configuration text and swaps each in once
 * it is complete. A rebuild decodes the text, normalises the items, asks the host which routes and
 * links open, filters the results, then replaces the stored list and emits changed(). Rebuilds are
 * coroutines that may outlive the holder or be overtaken by a newer one, so after a wait they
 * check a QPointer before touching members and compare a generation count before replacing a menu.
 */
#include "content/remote_menus.h"

#include "core/async.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

const char* const kRegionsKey = "menu_regions";
const char* const kAppBarKey = "home_appbar_action_menus";
const char* const kContactKey = "contact_menus";

// The decoded configuration value; none when it is no JSON.
std::optional<Json> decodeMenuValue(const QString& text) {
    try {
        // JSON allows no raw line break inside a string, so without the repair a single broken
        // title would void the whole menu. A parse error ends as none, which the loaders treat
        // like a missing value.
        return Json::parse(reescapeLineBreaks(text).toStdString());
    } catch (...) {
        return std::nullopt;
    }
}

Json routeItem(const char* route) {
    return Json{{"route", route}};
}

// Both parameters are taken by value so that the coroutine's own frame keeps the host and the link
// alive while the answer is awaited.
QCoro::Task<bool> hostOpensLink(std::shared_ptr<MenuHost> host, QString link) {
    if (!host)
        co_return false;
    co_return co_await host->canOpenLink(std::move(link));
}

} // namespace

MenuHost::~MenuHost() = default;

RemoteMenus::RemoteMenus(std::shared_ptr<MenuHost> host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {
    // These entries are normalised but not yet resolved, so screens have something to show before
    // the first rebuild ends. Their route check has not run, and usable() counts that as usable.
    // The app bar has no defaults and starts empty. host_ must be set first, because the defaults
    // ask it for the brand.
    regions_ = defaultMenuRegions();
    contactMenu_ = defaultContactMenus();
}

bool RemoteMenus::usesSecondBrand() const {
    return host_ && host_->usesSecondBrand();
}

std::vector<MenuRegion> RemoteMenus::defaultMenuRegions() const {
    const bool second = usesSecondBrand();
    std::vector<std::vector<const char*>> routes = {{"account"},
                                                    {"store", "redeem"},
                                                    {"share", "refer"},
                                                    {"contact", "topSites", "setting", "about"}};
    // Codes are not offered while the app is under review.
    if (remoteConfigState().appReviewSwitch)
        routes[1] = {"store"};
    std::vector<MenuRegion> regions;
    for (const auto& region : routes) {
        MenuRegion entries;
        for (const char* route : region)
            entries.push_back(normalizeMenuItem(routeItem(route), second));
        regions.push_back(std::move(entries));
    }
    return regions;
}

std::vector<MenuEntry> RemoteMenus::defaultContactMenus() const {
    const bool second = usesSecondBrand();
    std::vector<MenuEntry> entries;
    for (const char* route :
         {"notice", "toursReset", "faq", "liveChat", "telegram", "telegramGroup", "website",
          "backupDomain", "featureRequest", "bugReport"})
        entries.push_back(normalizeMenuItem(routeItem(route), second));
    return entries;
}

QCoro::Task<MenuEntry> RemoteMenus::resolveMenuItem(Json item) {
    return resolveEntry(normalizeMenuItem(item, usesSecondBrand()));
}

QCoro::Task<MenuEntry> RemoteMenus::resolveEntry(MenuEntry entry) {
    // The host, not this holder, answers from here on: a rebuild may outlive the holder.
    const std::shared_ptr<MenuHost> host = host_;
    if (entry.external)
        entry.validRoute = co_await hostOpensLink(host, entry.route);
    // `!entry.validRoute` tests whether an answer exists, not whether it is true. An external
    // entry already has its answer from above, so the host is not asked a second time here.
    if (!entry.icon) {
        if (!entry.validRoute)
            entry.validRoute = co_await hostOpensLink(host, entry.route);
        if (entry.validRoute == true)
            entry.icon = kExternalLinkIcon;
    }
    // A name that is neither a route nor an openable link would give a row that does nothing;
    // one leading "#" is dropped on the way to the router, as the link opener does.
    if (!entry.validRoute) {
        const QString name = entry.route.startsWith(u'#') ? entry.route.mid(1) : entry.route;
        const bool known = host && (host->opensRoute(entry.route) || host->opensRoute(name));
        if (known)
            entry.validRoute = true;
        else
            entry.validRoute = co_await hostOpensLink(host, entry.route);
    }
    co_return entry;
}

QCoro::Task<std::vector<MenuEntry>> RemoteMenus::resolveKept(std::vector<MenuEntry> entries,
                                                             Keep keep) {
    // Every entry's checks start at once; the results keep the configured order.
    std::vector<QCoro::Task<MenuEntry>> pending;
    pending.reserve(entries.size());
    for (MenuEntry& entry : entries)
        pending.push_back(resolveEntry(std::move(entry)));
    std::vector<MenuEntry> kept;
    for (auto& task : pending) {
        MenuEntry resolved = co_await task;
        // An entry that is not excluded but whose validRoute is false stays under Keep::Shown and
        // is dropped under Keep::Usable.
        if (keep == Keep::Shown ? !resolved.excluded : resolved.usable())
            kept.push_back(std::move(resolved));
    }
    co_return kept;
}

QCoro::Task<std::vector<MenuEntry>> RemoteMenus::resolveKeptItems(Json items, Keep keep) {
    const bool second = usesSecondBrand();
    std::vector<MenuEntry> entries;
    for (const Json& item : items) {
        if (item.is_object())
            entries.push_back(normalizeMenuItem(item, second));
    }
    return resolveKept(std::move(entries), keep);
}

QCoro::Task<> RemoteMenus::loadMenuRegions(std::optional<QString> value) {
    QPointer<RemoteMenus> self(this);
    const quint64 generation = ++regionsGeneration_;
    std::optional<Json> decoded = value ? decodeMenuValue(*value) : std::nullopt;
    std::vector<MenuRegion> regions;
    // Only a missing or unreadable value, or one that is no list, brings the defaults. A
    // configured "[]" is a valid list and leaves the side menu empty.
    if (!decoded || !decoded->is_array()) {
        std::vector<MenuRegion> defaults = defaultMenuRegions();
        for (MenuRegion& region : defaults) {
            regions.push_back(co_await resolveKept(std::move(region), Keep::Shown));
            // The next region is resolved by the holder, which may have gone meanwhile.
            if (!self)
                co_return;
        }
    } else {
        std::vector<QCoro::Task<std::vector<MenuEntry>>> pending;
        // All regions are started before the first wait, so the holder is needed only in this loop
        // and one check after the results suffices. A region that is no list becomes an empty one
        // and is removed below, without spoiling its neighbours.
        for (const Json& region : *decoded)
            pending.push_back(
                resolveKeptItems(region.is_array() ? region : Json::array(), Keep::Shown));
        for (auto& task : pending)
            regions.push_back(co_await task);
        if (!self)
            co_return;
    }
    std::erase_if(regions, [](const MenuRegion& region) { return region.empty(); });
    // If rebuild 1 waits on a slow link check while rebuild 2 starts, the count is 2 when rebuild
    // 1 arrives here, so its older result is dropped and no signal is sent.
    if (generation != regionsGeneration_)
        co_return;
    regions_ = std::move(regions);
    emit changed();
}

QCoro::Task<> RemoteMenus::loadAppBarActions(std::optional<QString> value) {
    QPointer<RemoteMenus> self(this);
    const quint64 generation = ++actionsGeneration_;
    std::optional<Json> decoded = value ? decodeMenuValue(*value) : std::nullopt;
    std::vector<MenuEntry> actions;
    // There is no default to fall back on: a missing or unreadable value replaces the actions with
    // an empty list.
    if (decoded && decoded->is_array())
        actions = co_await resolveKeptItems(*decoded, Keep::Usable);
    // The order matters: the count is a member, so it may be read only once self is known to be
    // alive.
    if (!self || generation != actionsGeneration_)
        co_return;
    appBarActions_ = std::move(actions);
    emit changed();
}

QCoro::Task<> RemoteMenus::loadContactMenus(std::optional<QString> value) {
    QPointer<RemoteMenus> self(this);
    const quint64 generation = ++contactGeneration_;
    std::optional<Json> decoded = value ? decodeMenuValue(*value) : std::nullopt;
    std::vector<MenuEntry> entries;
    if (decoded && decoded->is_array())
        entries = co_await resolveKeptItems(*decoded, Keep::Usable);
    else
        entries = co_await resolveKept(defaultContactMenus(), Keep::Usable);
    if (!self || generation != contactGeneration_)
        co_return;
    contactMenu_ = std::move(entries);
    emit changed();
}

// The three rebuilds are independent and may finish in any order, so changed() can be emitted up
// to three times for one reload.
void RemoteMenus::reloadMenus() {
    detach(loadAppBarActions(remoteConfigValue(kAppBarKey)));
    detach(loadMenuRegions(remoteConfigValue(kRegionsKey)));
    detach(loadContactMenus(remoteConfigValue(kContactKey)));
}

std::optional<QString> RemoteMenus::menuLinkRoute(const QString& name) {
    // The name is run through the same normalisation as a menu item. If the route comes back
    // changed, it was replaced by its configured link, and that link is the answer.
    const MenuEntry entry = normalizeMenuItem(Json{{"route", toStd(name)}}, false);
    if (entry.route == name)
        return std::nullopt;
    return entry.route;
}

bool RemoteMenus::menusContainTopSites() {
    // The namespace qualifier is required: an unqualified call would find this member, which takes
    // no argument, and fail to compile.
    return tesk::menusContainTopSites(regions_);
}

// Walks the text once, tracking whether the position is inside a string and whether the previous
// character was an unescaped backslash. In {"a": "x, line break, y"} the break between x and y
// becomes the two characters \n, while a break after the comma between two members is copied
// unchanged.
QString reescapeLineBreaks(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    for (QChar c : text) {
        if (inString) {
            // This case comes first so that the quote in \" does not end the string. Otherwise
            // inside and outside would be swapped for the rest of the text.
            if (escaped) {
                escaped = false;
            } else if (c == u'\\') {
                escaped = true;
            } else if (c == u'"') {
                inString = false;
            } else if (c == u'\n') {
                out += QStringLiteral("\\n");
                continue;
            } else if (c == u'\r') {
                out += QStringLiteral("\\r");
                continue;
            }
        } else if (c == u'"') {
            inString = true;
        }
        out += c;
    }
    return out;
}

bool menusContainTopSites(const std::vector<MenuRegion>& regions) {
    for (const MenuRegion& region : regions) {
        for (const MenuEntry& entry : region) {
            // Comparing rule words lets "topSites", "top_sites" and "#topsites" all count.
            if (normalizeRuleWord(entry.route) == QLatin1String("topsites"))
                return true;
        }
    }
    return false;
}

double menuScreenSize(const char* key, double fallback) {
    const std::optional<QString> text = remoteConfigValue(key);
    if (!text)
        return fallback;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return fallback;
    return std::max(0.0, value);
}

std::shared_ptr<RemoteMenus> remoteMenus() {
    return registry().get<RemoteMenus>();
}

} // namespace tesk
