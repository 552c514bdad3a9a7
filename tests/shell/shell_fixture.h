#pragma once

#include "api/api_environment.h"
#include "api/remote_content.h"
#include "app/app_root.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "content/screens/faq_page.h"
#include "core/app_globals.h"
#include "core/json.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "platform/url_launcher.h"
#include "store/screens/store_routes.h"
#include "support/fake_service.h"
#include "support/process_state.h"
#include "support/seams.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <variant>

namespace tesk::test {

// The root view in the main window, start-up not yet complete, and every link the client hands
// to the desktop recorded instead of opened.
struct ShellScreen {
    std::unique_ptr<MainWindow> window;
    AppRoot* root = nullptr;
    Router* router = nullptr;
    QList<QUrl> launched;

    void setUp() {
        startupCompleter() = Completer<>();
        initialLink() = QUrl(QStringLiteral("/"));
        resetIncomingLinks();
        registry().replaceSingleton<LinkOpener>(std::make_shared<DesktopLinkOpener>());
        tesk::test::useUrlLauncher([this](const QUrl& url) {
            launched.push_back(url);
            return true;
        });
        appGlobals().remoteConfig = Json::object();
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en")));
        window = std::make_unique<MainWindow>();
        setMainWindow(window.get());
        root = new AppRoot;
        window->setCentralWidget(root);
        window->fixBounds();
        window->show();
        router = root->router();
    }

    void tearDown() {
        resetIncomingLinks();
        registry().replaceSingleton<LinkOpener>(nullptr);
        registry().replaceSingleton<MenuContent>(nullptr);
        registry().replaceSingleton<AnalyticsService>(nullptr);
        tesk::test::useUrlLauncher({});
        setMainWindow(nullptr);
        window.reset();
        root = nullptr;
        router = nullptr;
        launched.clear();
    }

    void completeStartup() {
        startupCompleter().complete();
        router->go(QStringLiteral("/"));
    }

    // The whole shell as the start-up leaves it: set up, the parts joined over the services the
    // start-up holds before that, the start-up complete.
    void setUpJoined() {
        setUp();
        registerAppContext(std::make_shared<AppContext>());
        wireParts();
        completeStartup();
    }

    QString path() const { return router->currentPath(); }
    QWidget* top() const { return router->currentScreen(); }

    // The route names of the stack, bottom first ("" for screens that are no route page).
    QStringList stackNames() const {
        QStringList names;
        for (QWidget* screen : router->screens()) {
            const QString route = routeNameOf(screen);
            names << (route.isEmpty() ? screen->objectName() : route);
        }
        return names;
    }
};

// The service over HTTP as the client's chosen host, answering every configuration with an empty
// one; none when it cannot listen.
inline std::unique_ptr<FakeService> startConfigurationHost() {
    auto service = startHttpService();
    if (!service)
        return nullptr;
    service->answer(QStringLiteral("/api/v3/configurations"),
                    FakeAnswer::json(Json{{"status", "ok"}, {"config", Json::object()}}));
    useHost(service->baseUrl());
    apiEnvironment().setChosenIsKnown(true);
    return service;
}

// The texts a route page was built with: the store's "type", the FAQ's "title".
inline QString routeArgText(QWidget* screen) {
    if (auto* faqPage = qobject_cast<FaqPage*>(screen))
        return faqPage->routeArgs().title.value_or(QString());
    auto* page = qobject_cast<RoutePlaceholderPage*>(screen);
    if (!page)
        return {};
    if (const auto* store = std::any_cast<StoreRouteArgs>(&page->args()))
        return store->type.value_or(QString());
    if (const auto* faq = std::any_cast<FaqRouteArgs>(&page->args()))
        return faq->title.value_or(QString());
    return {};
}

// The log file of a test, in its own folder.
struct LogCapture {
    QTemporaryDir folder;
    void start() {
        resetLoggers();
        createLoggers(folder.path());
    }
    QString text() const {
        QFile file(logFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    // Whether a line of the debug logger is in the file exactly as the build promises: there in
    // debug builds, absent in release builds, where the debug logger writes nothing.
    bool debugLogShows(const QString& line) const {
        return text().contains(line) == debugLogEnabled();
    }
    void stop() { resetLoggers(); }
};

} // namespace tesk::test
