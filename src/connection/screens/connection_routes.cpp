/*
 * Builds the routes of the home and nodes screens. The nodes route has a parser that turns the
 * "type" text into the screen's arguments, and aliases that carry a preset type, so one screen
 * serves several names.
 */
#include "connection/screens/connection_routes.h"

#include "account/user_tier.h"
#include "connection/screens/home_page.h"
#include "connection/screens/nodes_page.h"

namespace tesk {
namespace {

NodesRouteArgs nodesArgs(const RouteInput& input) {
    NodesRouteArgs args;
    args.type = input.text("type");
    // A type that parses to neither tier leaves the number at 0, while its text is still handed
    // on.
    const std::optional<UserTier> tier = parseUserTier(args.type);
    if (tier == UserTier::Regular)
        args.tier = 1;
    else if (tier == UserTier::Vip)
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
    // Each spelling is a separate alias with the same preset.
    for (const char* alias : {"nodesRegular", "nodesregular", "nodes-regular"})
        route.aliases.push_back({QLatin1String(alias), regular});
    for (const char* alias : {"nodesVip", "nodesvip", "nodes-vip"})
        route.aliases.push_back({QLatin1String(alias), vip});
    return route;
}

} // namespace tesk
