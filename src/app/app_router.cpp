#include "app/app_router.h"

#include "account/user_model.h"
#include "app/app_navigation.h"
#include "app/route_screens.h"

namespace tesk {

const QStringList& publicRouteNames() {
    static const QStringList names = {
        QStringLiteral("login"),         QStringLiteral("code"),
        QStringLiteral("register"),      QStringLiteral("nodes"),
        QStringLiteral("menu"),          QStringLiteral("account"),
        QStringLiteral("accountManage"), QStringLiteral("planUpgrade"),
        QStringLiteral("store"),         QStringLiteral("paymentPending"),
        QStringLiteral("paymentStatus"), QStringLiteral("redeem"),
        QStringLiteral("share"),         QStringLiteral("shareHistory"),
        QStringLiteral("refer"),         QStringLiteral("contact"),
        QStringLiteral("faq"),           QStringLiteral("topSites"),
        QStringLiteral("setting"),       QStringLiteral("languages"),
        QStringLiteral("country"),       QStringLiteral("unbind"),
        QStringLiteral("about"),
    };
    return names;
}

const std::vector<Route>& AppRouter::routeList() {
    static const std::vector<Route> routes = buildRouteList();
    return routes;
}

RouteObserver& AppRouter::routeObserver() {
    static RouteObserver observer;
    return observer;
}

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

std::optional<QString> initRedirect(const RouterState& state) {
    if (startupCompleter().isCompleted() || isInitializedExtra(state.extra))
        return QStringLiteral("/");
    return std::nullopt;
}

std::optional<QString> signedInRedirect(const RouterState&) {
    if (userModelOf()->isSignedIn())
        return QStringLiteral("/account");
    return std::nullopt;
}

RouteRedirect routeRedirectFor(const QString& name) {
    if (name == QLatin1String("init"))
        return initRedirect;
    if (name == QLatin1String("login") || name == QLatin1String("code") ||
        name == QLatin1String("register"))
        return signedInRedirect;
    return {};
}

Route makeRoute(const QString& name, MakeRouteOptions options) {
    Route route;
    route.path = options.pathPrefix + options.routePath.value_or(name);
    if (!options.unnamed)
        route.name = name;
    route.redirect = routeRedirectFor(name);
    route.builder = [name](const RouterState& state) { return buildRouteScreen(name, state); };
    route.children = std::move(options.childRoutes);
    return route;
}

std::vector<Route> buildRouteList() {
    std::vector<Route> children;
    for (const QString& name : publicRouteNames())
        children.push_back(makeRoute(name));
    std::vector<Route> routes;
    MakeRouteOptions init;
    init.pathPrefix = QStringLiteral("/");
    routes.push_back(makeRoute(QStringLiteral("init"), std::move(init)));
    MakeRouteOptions homeAlias;
    homeAlias.unnamed = true;
    homeAlias.pathPrefix = QStringLiteral("/");
    routes.push_back(makeRoute(QStringLiteral("home"), std::move(homeAlias)));
    MakeRouteOptions home;
    home.routePath = QStringLiteral("/");
    home.childRoutes = std::move(children);
    routes.push_back(makeRoute(QStringLiteral("home"), std::move(home)));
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
