/*
 * Turns the app's screen list into the router's route tree and makes the router that uses it. The
 * redirect functions form the start-up gate: until the completer is done or a location carries the
 * "initialized" extra, requests are sent to "/init", and afterwards "/init" leads to "/". The gate
 * reads process-wide state, and the route list is built once and shared, so a second router gets
 * the same routes.
 */
#include "app/app_router.h"

#include "app/app_navigation.h"
#include "app/route_list.h"
#include "app/route_screens.h"
#include "core/service_registry.h"

namespace tesk {

const std::vector<Route>& AppRouter::routeList() {
    static const std::vector<Route> routes = buildRouteList();
    return routes;
}

RouteObserver& AppRouter::routeObserver() {
    return registry().instance<RouteObserver>();
}

// Both types are checked strictly: a text "true" or the number 1 does not count, though toBool
// would accept it.
bool isInitializedExtra(const QVariant& extra) {
    if (extra.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant value = extra.toMap().value(QStringLiteral("initialized"));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<QString> startupRedirect(const RouterState& state) {
    if (startupCompleter().isCompleted() || isInitializedExtra(state.extra))
        return std::nullopt;
    return QStringLiteral("/init");
}

// Tests the same condition as startupRedirect with the opposite outcome. If the two drifted apart,
// "/" and "/init" could send each other back and forth up to the redirect limit.
std::optional<QString> initRedirect(const RouteInput& input) {
    if (startupCompleter().isCompleted() || isInitializedExtra(input.extra))
        return QStringLiteral("/");
    return std::nullopt;
}

Route makeRoute(const ScreenRoute& screen, MakeRouteOptions options) {
    Route route;
    // "/" and "init" give "/init"; the children below "/" get no prefix, so their path is the bare
    // name.
    route.path = options.pathPrefix + options.routePath.value_or(screen.name);
    if (!options.unnamed)
        route.name = screen.name;
    if (const RouteInputRedirect redirect = screen.redirect) {
        route.redirect = [redirect](const RouterState& state) {
            return redirect(routeInputOf(state));
        };
    }
    route.builder = [name = screen.name](const RouterState& state) {
        return buildRouteScreen(name, state);
    };
    route.children = std::move(options.childRoutes);
    return route;
}

std::vector<Route> buildRouteList() {
    std::vector<Route> children;
    for (const ScreenRoute& screen : appRoutes()) {
        if (isRouteAboveHome(screen.name))
            children.push_back(makeRoute(screen));
    }
    const ScreenRoute& home = *findAppRoute(QStringLiteral("home"));
    std::vector<Route> routes;
    MakeRouteOptions init;
    init.pathPrefix = QStringLiteral("/");
    routes.push_back(makeRoute(*findAppRoute(QStringLiteral("init")), std::move(init)));
    // Only the "/" route keeps the name "home", so that going to the name has one target.
    MakeRouteOptions homeAlias;
    homeAlias.unnamed = true;
    homeAlias.pathPrefix = QStringLiteral("/");
    routes.push_back(makeRoute(home, std::move(homeAlias)));
    MakeRouteOptions homeRoot;
    homeRoot.routePath = QStringLiteral("/");
    homeRoot.childRoutes = std::move(children);
    routes.push_back(makeRoute(home, std::move(homeRoot)));
    return routes;
}

Router* createAppRouter(QStackedWidget* stack, QObject* parent) {
    RouterConfig config;
    config.routes = AppRouter::routeList();
    config.errorBuilder = [](const RouterState&) { return buildNotFoundPage(); };
    config.redirect = startupRedirect;
    config.redirectLimit = 5;
    auto* router = new Router(stack, std::move(config), parent);
    router->setRouteObserver(&AppRouter::routeObserver());
    router->setNavigateHandler(navigateWithRouter);
    // No initial location: the router starts at "/".
    router->go(QStringLiteral("/"));
    return router;
}

} // namespace tesk
