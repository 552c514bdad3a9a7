/*
 * Connects separate layers by storing lambdas in shared hook objects and registering the start-up
 * screen. The lambdas capture nothing: they look up the navigator, the current user or the user
 * model when called, so they follow later sign-ins and sign-outs. Tasks are detached where the
 * hook has no use for their result.
 */
#include "app/launch_wiring.h"

#include "account/account_hooks.h"
#include "account/screens/device_logged_out_dialog.h"
#include "account/user_model.h"
#include "api/api_errors.h"
#include "api/host_hooks.h"
#include "app/host_check.h"
#include "app/launch_hooks.h"
#include "app/links.h"
#include "app/route_hooks.h"
#include "app/route_screens.h"
#include "app/splash_page.h"
#include "core/async.h"
#include "core/localisation.h"
#include "ui/host_state.h"
#include "ui/navigation.h"

namespace tesk {

void installLaunchSequence() {
    auto& api = apiHooks();
    // A screen test that is already installed stays; the other hooks here are overwritten.
    if (!api.hasScreen)
        api.hasScreen = [] { return navigatorContext() != nullptr; };
    api.sessionToken = []() -> std::optional<QString> {
        const auto& user = currentUser();
        // An empty token counts as none, so the caller never receives an empty string.
        if (!navigatorContext() || !user || user->token.isEmpty())
            return std::nullopt;
        return user->token;
    };

    accountHooks().showDeviceLoggedOutDialog = [] { return showDeviceLoggedOutDialog(); };

    auto& routes = routeHooks();
    routes.isSignedIn = [] { return userModelOf()->isSignedIn(); };
    routes.signOut = [] { detach(userModelOf()->signOut()); };

    setPlaceholderUserSource([]() -> std::optional<PlaceholderUser> {
        const auto& user = currentUser();
        if (!user)
            return std::nullopt;
        return PlaceholderUser{user->token, user->name.value_or(QString()),
                               user->uid.value_or(QString())};
    });
    // The reason travels as an exception because handleUserError takes an exception_ptr.
    setInvalidSessionHandler([](const QString& reason) {
        userModelOf()->handleUserError(std::make_exception_ptr(ServerReasonException(reason)), {},
                                       false);
    });

    setHostCheckRunner([](bool recheckHost) {
        detach(recheckHost ? runStartupHostCheck() : runStartupHostCheck(false));
    });

    // The true marks a launch link, whose navigation carries the "initialized" flag.
    launchHooks().openLaunchLink = [](const QUrl& link) { detach(handleIncomingLink(link, true)); };

    registerRouteScreen(QStringLiteral("init"),
                        [](const RouteArgs&) -> QWidget* { return new SplashPage; });

    userModelOf();
}

} // namespace tesk
