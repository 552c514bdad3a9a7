#pragma once

#include "app/router.h"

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

// The 23 public route names below "home", in the order they are registered.
const QStringList& publicRouteNames();

struct MakeRouteOptions {
    std::optional<QString> routePath;
    bool unnamed = false;
    QString pathPrefix;
    std::vector<Route> childRoutes;
};

// One route: the prefix followed by `routePath` (else the name) as its path, the name unless
// `unnamed`, the redirect routeRedirectFor gives, and buildRouteScreen as its builder.
Route makeRoute(const QString& name, MakeRouteOptions options = {});
RouteRedirect routeRedirectFor(const QString& name);
std::vector<Route> buildRouteList();

// The redirects.
std::optional<QString> startupRedirect(const RouterState& state);
std::optional<QString> initRedirect(const RouterState& state);
std::optional<QString> signedInRedirect(const RouterState& state);

// Whether `extra` is a map whose "initialized" entry is the value true.
bool isInitializedExtra(const QVariant& extra);

// The router of the root view over its stack: the route list, the route observer, the error
// page, the start-up gate and a limit of 5 redirects in a row. It starts at "/".
Router* createAppRouter(QStackedWidget* stack, QObject* parent);

} // namespace tesk
