#pragma once

#include "app/router.h"
#include "ui/page_scaffold.h"
#include "ui/screen_route.h"

#include <QString>
#include <QVariantMap>

#include <any>

namespace tesk {

// The parameter map of a location: its extra when that is a map, else its query.
QVariantMap routeParameters(const RouterState& state);
RouteInput routeInputOf(const RouterState& state);

// The screens the routes build. A declared route whose screen is not installed shows the
// coming-soon page; the composition root installs every declared screen, a test only those it
// drives.
void registerRouteScreen(const ScreenRoute& route);
void registerRouteScreen(const QString& name, const RouteScreenFactory& factory);
void unregisterRouteScreen(const QString& name);

// The screen of a route; the not-found page for an unknown name and for any failure while the
// parameters are read or the screen is built.
QWidget* buildRouteScreen(const QString& name, const RouterState& state);

// The page for locations that match no route and for failed builds.
QWidget* buildNotFoundPage();

// The screen a route opens until its own screen lands: the page's name in the current language
// over a line saying it is coming soon; it holds what the screen would be built with.
class RoutePlaceholderPage : public PageScaffold {
    Q_OBJECT
public:
    RoutePlaceholderPage(const ScreenRoute& route, std::any args, QWidget* parent = nullptr);
    const QString& routeName() const { return routeName_; }
    const std::any& args() const { return args_; }

private:
    QString routeName_;
    std::any args_;
};

} // namespace tesk
