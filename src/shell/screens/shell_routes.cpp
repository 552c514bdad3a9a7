/*
 * Builds the screen routes for settings, languages, country and about. The first three pass an
 * empty argument parser, so only the about route carries arguments: its parser starts the logo
 * lookup and hands the page the pending result.
 */
#include "shell/screens/shell_routes.h"

#include "core/asset_lookup.h"
#include "shell/screens/about_page.h"
#include "shell/screens/country_page.h"
#include "shell/screens/languages_page.h"
#include "shell/screens/settings_page.h"
#include "ui/async_asset_image.h"

namespace tesk {
namespace {

AboutRouteArgs aboutArgs(const RouteInput&) {
    AboutRouteArgs args;
    // Holds the pending lookup, not a path, so parsing does not wait for it.
    args.logo = assetPathFuture(
        resolveAppIconAsset(QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png")));
    return args;
}

} // namespace

ScreenRoute settingsRoute() {
    return ScreenRoute(QStringLiteral("setting"), {}, screenFactory<SettingsPage>());
}

ScreenRoute languagesRoute() {
    return ScreenRoute(QStringLiteral("languages"), {}, screenFactory<LanguagesPage>());
}

ScreenRoute countryRoute() {
    return ScreenRoute(QStringLiteral("country"), {}, screenFactory<CountryPage>());
}

ScreenRoute aboutRoute() {
    return ScreenRoute(QStringLiteral("about"), routeArgsParser(aboutArgs),
                       screenFactory<AboutPage, AboutRouteArgs>());
}

} // namespace tesk
