#include "connection/screens/connection_routes.h"

#include "connection/screens/home_page.h"
#include "connection/screens/nodes_page.h"

namespace tesk {
namespace {

NodesRouteArgs nodesArgs(const RouteInput& input) {
    NodesRouteArgs args;
    args.type = input.text("type");
    if (args.type == QLatin1String("regular"))
        args.tier = 1;
    else if (args.type == QLatin1String("vip"))
        args.tier = 2;
    return args;
}

} // namespace

ScreenRoute homeRoute() {
    return ScreenRoute(QStringLiteral("home"), {}, screenFactory<HomePage>());
}

ScreenRoute nodesRoute() {
    ScreenRoute route(QStringLiteral("nodes"), routeArgsParser(nodesArgs),
                      screenFactory<NodesPage, NodesRouteArgs>());
    const QVariantMap regular{{QStringLiteral("type"), QStringLiteral("regular")}};
    const QVariantMap vip{{QStringLiteral("type"), QStringLiteral("vip")}};
    for (const char* alias : {"nodesRegular", "nodesregular", "nodes-regular"})
        route.aliases.push_back({QLatin1String(alias), regular});
    for (const char* alias : {"nodesVip", "nodesvip", "nodes-vip"})
        route.aliases.push_back({QLatin1String(alias), vip});
    return route;
}

} // namespace tesk
