/*
 * Gathers the routes declared beside their screens into one table and answers lookups by name from
 * it. Both lookups go through appRoutes, so a route missing from the table is unknown to them.
 */
#include "app/route_list.h"

#include "account/screens/account_routes.h"
#include "app/app_router.h"
#include "app/splash_page.h"
#include "connection/screens/connection_routes.h"
#include "content/screens/content_routes.h"
#include "shell/screens/shell_routes.h"
#include "store/screens/store_routes.h"

#include <algorithm>

namespace tesk {
namespace {

ScreenRoute initRoute() {
    ScreenRoute route(QStringLiteral("init"), {}, screenFactory<SplashPage>());
    route.redirect = initRedirect;
    return route;
}

} // namespace

const std::vector<ScreenRoute>& appRoutes() {
    // Built on the first call and constant afterwards, so the pointers findAppRoute returns stay
    // valid while the process runs.
    static const std::vector<ScreenRoute> routes = {
        initRoute(),          homeRoute(),        loginRoute(),   codeRequestRoute(),
        registerRoute(),      nodesRoute(),       menuRoute(),    myAccountRoute(),
        accountManageRoute(), planUpgradeRoute(), storeRoute(),   paymentPendingRoute(),
        paymentStatusRoute(), redeemRoute(),      shareRoute(),   shareHistoryRoute(),
        referRoute(),         contactRoute(),     faqRoute(),     topSitesRoute(),
        settingsRoute(),      languagesRoute(),   countryRoute(), deviceListRoute(),
        aboutRoute(),
    };
    return routes;
}

const ScreenRoute* findAppRoute(const QString& name) {
    const auto& routes = appRoutes();
    // The match is exact and case-sensitive; were a name listed twice, the first entry would win.
    const auto found = std::find_if(routes.begin(), routes.end(),
                                    [&](const ScreenRoute& route) { return route.name == name; });
    return found == routes.end() ? nullptr : &*found;
}

bool isRouteAboveHome(const QString& name) {
    // The lookup comes last to turn away unknown names: "settings" passes if a route has that
    // name, "init" and "home" fail before any search.
    return name != QLatin1String("init") && name != QLatin1String("home") && findAppRoute(name);
}

} // namespace tesk
