/*
 * Builds the route records for the content screens, each joining a route name to a factory for its
 * page. The faq and topSites routes also carry a parser that turns the route input into an
 * argument struct; the other routes pass an empty parser.
 */
#include "content/screens/content_routes.h"

#include "content/screens/contact_page.h"
#include "content/screens/faq_page.h"
#include "content/screens/menu_page.h"
#include "content/screens/refer_app_page.h"
#include "content/screens/share_history_page.h"
#include "content/screens/share_page.h"
#include "content/screens/top_sites_page.h"

namespace tesk {
namespace {

// The title names the entries the FAQ page opens after loading, and the flag goes with it to the
// matching step.
FaqRouteArgs faqArgs(const RouteInput& input) {
    return FaqRouteArgs{input.text("title"), input.flag("contain")};
}

// A route never opens the sheet that follows a connect.
TopSitesRouteArgs topSitesArgs(const RouteInput&) {
    return TopSitesRouteArgs{false};
}

} // namespace

ScreenRoute menuRoute() {
    return ScreenRoute(QStringLiteral("menu"), {}, screenFactory<MenuPage>());
}

ScreenRoute contactRoute() {
    return ScreenRoute(QStringLiteral("contact"), {}, screenFactory<ContactPage>());
}

ScreenRoute faqRoute() {
    // Parser and factory must agree on FaqRouteArgs, since the page is constructed from what the
    // parser returns.
    return ScreenRoute(QStringLiteral("faq"), routeArgsParser(faqArgs),
                       screenFactory<FaqPage, FaqRouteArgs>());
}

ScreenRoute topSitesRoute() {
    ScreenRoute route(QStringLiteral("topSites"), routeArgsParser(topSitesArgs),
                      screenFactory<TopSitesPage, TopSitesRouteArgs>());
    // The extra spellings belong to the same route, so they share its parser and its page.
    for (const char* alias : {"topsites", "top-sites"})
        route.aliases.push_back({QLatin1String(alias), std::nullopt});
    return route;
}

ScreenRoute shareRoute() {
    return ScreenRoute(QStringLiteral("share"), {}, screenFactory<SharePage>());
}

ScreenRoute shareHistoryRoute() {
    ScreenRoute route(QStringLiteral("shareHistory"), {}, screenFactory<ShareHistoryPage>());
    for (const char* alias : {"sharehistory", "share-history"})
        route.aliases.push_back({QLatin1String(alias), std::nullopt});
    return route;
}

ScreenRoute referRoute() {
    return ScreenRoute(QStringLiteral("refer"), {}, screenFactory<ReferAppPage>());
}

} // namespace tesk
