/*
 * Turns a route name and a router state into a widget. The parameters are read from the state and
 * passed through the route's parser, and the result goes to the factory installed for that name. A
 * declared route without a factory gets a placeholder, or the splash for "init", and whatever
 * fails ends at the not-found page. The factories live in the service registry, so they must be
 * registered before a route is opened for its real screen to show.
 */
#include "app/route_screens.h"

#include "app/route_list.h"
#include "content/menu_entry.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/app_theme.h"
#include "ui/button_style.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/splash_view.h"

#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tesk {
namespace {

// The factories installed, per route name.
struct InstalledScreens {
    QHash<QString, RouteScreenFactory> factories;
};

// Creates the table on first use; code that only reads or removes asks the registry directly and
// so leaves none behind.
std::shared_ptr<InstalledScreens> installedScreens() {
    auto installed = registry().get<InstalledScreens>();
    if (!installed) {
        installed = std::make_shared<InstalledScreens>();
        registry().replaceSingleton(installed);
    }
    return installed;
}

// The translation key of a page's name: its route's own, else the menu's title of the route.
QString pageNameKey(const ScreenRoute& route) {
    // Returns a key and not a text, so the page title can be translated again when the language
    // changes.
    return route.titleKey.isEmpty() ? menuTitleKeyForRoute(route.name) : route.titleKey;
}

} // namespace

QVariantMap routeParameters(const RouterState& state) {
    // The two sources are not merged: with a map holding "a" as extra and "b=2" in the query, the
    // result has "a" only.
    if (isMapValue(state.extra))
        return variantMapOf(state.extra);
    return state.queryParameters;
}

RouteInput routeInputOf(const RouterState& state) {
    // The raw extra travels beside the map, so a parser can also take a value that is no map.
    return {routeParameters(state), state.extra};
}

void registerRouteScreen(const ScreenRoute& route) {
    // A route without a builder installs nothing and leaves an earlier factory of that name in
    // place.
    if (route.build)
        registerRouteScreen(route.name, route.build);
}

void registerRouteScreen(const QString& name, const RouteScreenFactory& factory) {
    // Registering a name again replaces its factory, which lets a later caller put its own screen
    // in.
    installedScreens()->factories.insert(name, factory);
}

void unregisterRouteScreen(const QString& name) {
    if (auto installed = registry().get<InstalledScreens>())
        installed->factories.remove(name);
}

QWidget* buildRouteScreen(const QString& name, const RouterState& state) {
    const ScreenRoute* route = findAppRoute(name);
    if (!route)
        return buildNotFoundPage();
    try {
        // A route without a parser passes an empty std::any on, so its factory must not expect a
        // value in it.
        std::any args = route->parse ? route->parse(routeInputOf(state)) : std::any();
        QWidget* screen = nullptr;
        const auto installed = registry().get<InstalledScreens>();
        // A name that isn't in the table yields an empty function, which tests false and leads to
        // the branches below.
        if (const RouteScreenFactory factory =
                installed ? installed->factories.value(name) : RouteScreenFactory()) {
            screen = factory(args);
            // A factory may return null; leaving here keeps the property call below from using a
            // null pointer.
            if (!screen)
                return buildNotFoundPage();
        } else if (name == QLatin1String("init")) {
            // Reached only while no factory is installed for "init"; an installed one has been
            // chosen above.
            screen =
                buildSplashPage(splashLogoFuture(), splashLoadingPictureFuture(), 0, QString());
        } else {
            screen = new RoutePlaceholderPage(*route, std::move(args));
        }
        // A flow that ends closes its screens by the route names they were opened for.
        screen->setProperty(kRouteNameProperty, name);
        return screen;
    } catch (...) {
        // Catches exceptions from the parser as well as from the build, so bad parameters show a
        // page and don't reach the router.
        return buildNotFoundPage();
    }
}

QWidget* buildNotFoundPage() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    auto* text = new QLabel;
    showTranslation(text, QStringLiteral("error_404_body"));
    text->setObjectName(QStringLiteral("notFoundText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addSpacing(50);
    // A copy of the theme's style, so the changes below affect this button alone.
    ButtonStyle style = currentAppTheme().filledButton;
    style.fullWidth = false;
    style.fontPixelSize = 16;
    style.boldLabel = true;
    style.minimumHeight = 50;
    style.padding = {24, 0, 24, 0};
    auto* home = new StyledButton(QString(), style);
    showTranslation(home, QStringLiteral("return_home"));
    home->setObjectName(QStringLiteral("returnHomeButton"));
    QObject::connect(home, &StyledButton::clicked, home, [] {
        // Asked for at click time, since the navigator may change or be gone after the page is
        // built; without one the click does nothing.
        if (Navigator* nav = navigator())
            nav->go(QStringLiteral("/"));
    });
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    QScrollArea* scroll = transparentPageScroll();
    scroll->setWidget(column);
    // Must follow setWidget, which switches the fill on for the widget it takes; set earlier, it
    // would be undone and the column would cover the transparent background.
    column->setAutoFillBackground(false);

    PageScaffoldFields fields;
    fields.titleKey = QStringLiteral("error_404");
    fields.pageBody = scroll;
    auto* page = new PageScaffold(std::move(fields));
    page->setObjectName(QStringLiteral("notFoundPage"));
    return page;
}

// The base class is built before the members, so the lambda reads `route` and not routeName_,
// which doesn't exist yet at that point.
RoutePlaceholderPage::RoutePlaceholderPage(const ScreenRoute& route, std::any args, QWidget* parent)
    : PageScaffold(
          [&] {
              auto* column = new QWidget;
              auto* layout = new QVBoxLayout(column);
              layout->setContentsMargins(20, 20, 20, 20);
              // One part of stretch above and two below put the text in the upper half: 300 spare
              // pixels split into about 100 and 200.
              layout->addStretch(1);
              auto* text = new QLabel;
              showTranslation(text, QStringLiteral("page_coming_soon"));
              text->setObjectName(QStringLiteral("comingSoonText"));
              text->setAlignment(Qt::AlignCenter);
              text->setWordWrap(true);
              QFont font = text->font();
              font.setPixelSize(16);
              text->setFont(font);
              layout->addWidget(text);
              layout->addStretch(2);

              PageScaffoldFields fields;
              fields.titleKey = pageNameKey(route);
              fields.pageBody = column;
              return fields;
          }(),
          parent),
      routeName_(route.name), args_(std::move(args)) {
    setObjectName(QStringLiteral("routePlaceholder"));
}

} // namespace tesk
