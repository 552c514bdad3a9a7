#pragma once

#include "app/router.h"
#include "ui/page_scaffold.h"
#include "ui/route_args.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <stdexcept>

namespace tesk {

// A route parameter of a type its screen cannot take.
class RouteParameterError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The parameter map of a location: its extra when that is a map, else its query.
QVariantMap routeParameters(const RouterState& state);

// What the screen of `name` is built with, read from the location by the route table's rules.
// Throws RouteParameterError for a value of an unexpected type.
RouteArgs parseRouteArgs(const QString& name, const RouterState& state);

// Builds the screens of the routes. Screens register here as they land.
using RouteScreenFactory = std::function<QWidget*(const RouteArgs& args)>;
void registerRouteScreen(const QString& name, RouteScreenFactory factory);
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
    RoutePlaceholderPage(const QString& routeName, RouteArgs args, QWidget* parent = nullptr);
    const QString& routeName() const { return routeName_; }
    const RouteArgs& args() const { return args_; }

private:
    QString routeName_;
    RouteArgs args_;
};

} // namespace tesk
