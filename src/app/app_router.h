#pragma once

#include "app/router.h"
#include "ui/screen_route.h"

#include <QStringList>

#include <optional>
#include <vector>

class QStackedWidget;

namespace tesk {

// The process-wide values of the router.
struct AppRouter {
    // Built once by buildRouteList.
    static const std::vector<Route>& routeList();
    // The home screen subscribes to learn when it is covered and uncovered.
    static RouteObserver& routeObserver();
    // Completed by the launch sequence once it has opened the first screen.
    static Completer<>& startupCompleter() { return tesk::startupCompleter(); }
    // The link that started the process ("/" when none).
    static QUrl& initialLink() { return tesk::initialLink(); }
};

struct MakeRouteOptions {
    std::optional<QString> routePath;
    bool unnamed = false;
    QString pathPrefix;
    std::vector<Route> childRoutes;
};

// The router's route of a screen's: the prefix followed by `routePath` (else the name) as its
// path, the name unless `unnamed`, the screen's redirect, and buildRouteScreen as its builder.
Route makeRoute(const ScreenRoute& screen, MakeRouteOptions options = {});
// "init", the unnamed "/home", and "/" with every other route of appRoutes below it.
std::vector<Route> buildRouteList();

// The redirects: every location waits for the start-up on "init", which leaves once it is done.
std::optional<QString> startupRedirect(const RouterState& state);
std::optional<QString> initRedirect(const RouteInput& input);

// Whether `extra` is a map whose "initialized" entry is the value true.
bool isInitializedExtra(const QVariant& extra);

// The router of the root view over its stack: the route list, the route observer, the error
// page, the start-up gate and a limit of 5 redirects in a row. It starts at "/".
Router* createAppRouter(QStackedWidget* stack, QObject* parent);

} // namespace tesk
