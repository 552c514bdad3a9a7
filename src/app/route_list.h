#pragma once

#include "ui/screen_route.h"

#include <QString>

#include <vector>

namespace tesk {

// Every route of the app, each declared beside its screen: "init", "home", then the routes
// below "home" in the order they are registered. A new screen adds one line here.
const std::vector<ScreenRoute>& appRoutes();

// The route of `name`; null for a name no route has.
const ScreenRoute* findAppRoute(const QString& name);

// Whether `name` is a route opened above home (any route but "init" and "home").
bool isRouteAboveHome(const QString& name);

} // namespace tesk
