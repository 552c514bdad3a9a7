/*
 * Keeps the tray icon, its menu and the window title in step with the connection and the language,
 * and leads closing and quitting through one path. The tray, the quitting flag and the followed
 * models live in function-local statics shared by the functions here. Change signals start
 * detached coroutines that rebuild what is shown from the current state, and these look the tray
 * up again after each wait, because it may be gone by then. Failures are mostly logged rather than
 * passed on. Set up the shell once the main window exists, since the close filter is installed on
 * it.
 */
#include "app/desktop_shell.h"

#include "app/desktop_environment.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "connection/node_list_access.h"
#include "core/app_context.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "ui/navigation.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tesk {
namespace {

// Counting starts at 1, so the 0 of a default TrayItem is never handed out. The count goes on
// after a teardown, so an identifier of an old tray matches nothing in a new one.
int nextItemIdentifier() {
    static int last = 0;
    return ++last;
}

// One entry of the tray menu, created once and relabelled by every rebuild.
struct TrayItem {
    // Owned by the TrayState that made it, not by the menu, so an entry can leave the menu and
    // come back.
    QAction* action = nullptr;
    int identifier = 0;
    // Empty for the status line and the separators. It is kept beside the signal connection so
    // that onTrayMenuItemClick can run the entry by its identifier.
    std::function<void()> run;
};

void hideMainWindow();

// The tray: its icon, its menu and the five items the menu is built from. The separator is
// listed twice in a menu, which Qt's menus cannot hold, so it has a twin.
class TrayState : public QObject {
public:
    TrayState() : icon(new QSystemTrayIcon(this)), menu(std::make_unique<QMenu>()) {
        menu->setObjectName(QStringLiteral("trayMenu"));
        status = makeItem(QStringLiteral("trayStatus"), QStringLiteral("Status: Disconnected"));
        // The status line only informs and cannot be chosen. The English labels here are
        // placeholders until updateTrayMenu puts in translated ones.
        status.action->setEnabled(false);
        separator = makeItem(QStringLiteral("traySeparator"), QString());
        separator.action->setSeparator(true);
        secondSeparator = makeItem(QStringLiteral("traySeparator"), QString());
        secondSeparator.action->setSeparator(true);
        show = makeItem(QStringLiteral("trayShow"), QStringLiteral("Show"),
                        [] { detach(showMainWindow()); });
        hide =
            makeItem(QStringLiteral("trayHide"), QStringLiteral("Hide"), [] { hideMainWindow(); });
        quit =
            makeItem(QStringLiteral("trayQuit"), QStringLiteral("Quit"), [] { detach(quitApp()); });
        icon->setContextMenu(menu.get());
    }

    void handMenu(std::vector<TrayItem*> items) {
        menu->clear(); // the actions belong to this object and survive
        for (TrayItem* item : items)
            menu->addAction(item->action);
        // Lookups by identifier search only this list, so an entry left out of the latest menu,
        // such as Hide while the window is hidden, cannot be run that way.
        lastMenu = std::move(items);
    }

    TrayItem* itemWithIdentifier(int identifier) const {
        for (TrayItem* item : lastMenu) {
            if (item->identifier == identifier)
                return item;
        }
        return nullptr;
    }

    QSystemTrayIcon* icon;
    // A QMenu takes only a widget as its parent and this object is none, so the menu is owned here
    // instead.
    std::unique_ptr<QMenu> menu;
    TrayItem status, separator, secondSeparator, show, hide, quit;
    std::vector<TrayItem*> lastMenu;
    // Clears itself when the handler is destroyed, after which setUpTray accepts a new one.
    QPointer<AppTrayHandler> listener;
    QString iconAsset;

private:
    TrayItem makeItem(const QString& name, const QString& label,
                      std::function<void()> run = nullptr) {
        TrayItem item;
        item.action = new QAction(label, this);
        item.action->setObjectName(name);
        item.identifier = nextItemIdentifier();
        // The connection takes a copy of the function, so this must come before the function is
        // moved into the item below.
        if (run)
            connect(item.action, &QAction::triggered, this, run);
        item.run = std::move(run);
        return item;
    }
};

// Empty before setUpTray and after tearDownTray. Callers get the slot itself, so they can fill or
// reset it and must check it before use.
std::unique_ptr<TrayState>& traySlot() {
    static std::unique_ptr<TrayState> tray;
    return tray;
}

// Set by quitApp and cleared only by tearDownTray. While it is set, the close filter lets the
// window close.
bool& quittingFlag() {
    static bool quitting = false;
    return quitting;
}

// Labels of menu entries: "&" would mark a shortcut key.
QString menuLabel(QString text) {
    // "A & B" becomes "A && B", which Qt shows as "A & B" again.
    return text.replace(u'&', QLatin1String("&&"));
}

std::shared_ptr<AppContext> appContext() {
    return registry().get<AppContext>();
}

QString regionLabel(LocaleModel& locale) {
    const auto nodes = registry().get<NodeListAccess>();
    const QString region = nodes ? nodes->selectedRegion() : QString();
    if (region.isEmpty())
        return {};
    const QStringList keys = {region, countryCodeOfRegion(region)};
    // The result of this first lookup, at worst the bare region, is the fallback of the second
    // one, which also gets the node list's own region names.
    const QString fromTranslations = locale.translateFirst(keys, region);
    // The node list cannot be null here: without it the region would be empty and the function
    // would have returned.
    const TranslationTable names = nodes->regionNames();
    return locale.translateFirst(keys, fromTranslations, {}, &names);
}

QString trayStatusText(LocaleModel& locale) {
    const auto context = appContext();
    if (!context || !context->isConnected())
        return locale.translate(QStringLiteral("tray_status_disconnected"));
    // The keys go from the most specific to the most general, with plain "connected" as the last
    // resort. While a test runs on an unverified connection the list is validating, unverified,
    // connected.
    QStringList keys;
    if (context->internetTestsInFlight > 0)
        keys << QStringLiteral("tray_status_validating");
    // A connection without a tunnel counts as unverified here, whatever the internet state says.
    if (!context->isTunneled() || context->internetState() != InternetState::Verified)
        keys << QStringLiteral("tray_status_internet_unverified");
    keys << QStringLiteral("tray_status_connected");
    return locale.translateFirst(keys, std::nullopt,
                                 {{QStringLiteral("region"), regionLabel(locale)}});
}

QCoro::Task<bool> isWindowVisible() {
    MainWindow* window = mainWindow();
    // No window counts as not visible, which leaves Hide out of the menu.
    co_return window && window->isVisible();
}

void hideMainWindow() {
    try {
        // Without a tray nothing would bring a hidden window back.
        if (!isTrayAvailable())
            throw std::runtime_error("no system tray: the window stays shown");
        MainWindow* window = mainWindow();
        if (!window)
            throw std::runtime_error("no window");
        window->hide();
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
    // The menu is rebuilt after a failure too, so that its Hide entry matches what the window
    // really shows.
    detach(updateTrayMenu());
}

// The close button: to the tray where there is one, else the same as Quit.
class CloseToTrayFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // During quitting the close must go through, or the close() in quitApp would be refused
        // here as well.
        if (event->type() != QEvent::Close || isQuitting())
            return QObject::eventFilter(watched, event);
        event->ignore();
        if (isTrayAvailable()) {
            if (auto* window = qobject_cast<QWidget*>(watched))
                window->hide();
            detach(updateTrayMenu());
        } else {
            // After this event: quitting closes the window, which it cannot do from inside the
            // close being refused here.
            QTimer::singleShot(0, [] { detach(quitApp()); });
        }
        // The event goes no further, so the window survives the close and is at most hidden.
        return true;
    }
};

struct Followers {
    QPointer<LocaleModel> locale;
    QMetaObject::Connection localeConnection;
    QPointer<AppContext> context;
    QMetaObject::Connection contextConnection;
    // What the tray showed of the connection when it last followed it.
    struct Shown {
        bool connected = false;
        bool tunneled = false;
        InternetState internet = InternetState::Untested;
        bool testing = false;
        bool operator==(const Shown&) const = default;
    };
    // Empty until the first change after following starts, so that change differs from it and
    // refreshes the tray.
    std::optional<Shown> shown;
};

Followers& followers() {
    static Followers values;
    return values;
}

} // namespace

// --- The handler -----------------------------------------------------------------------------

void AppTrayHandler::onTrayIconMouseDown() {
    detach(showMainWindow());
}

void AppTrayHandler::onTrayMenuItemClick(int identifier) {
    auto& tray = traySlot();
    if (!tray)
        return;
    // An unknown identifier, or an entry without a function, does nothing.
    if (TrayItem* item = tray->itemWithIdentifier(identifier); item && item->run)
        item->run();
}

void AppTrayHandler::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // The context menu pops up by itself on the right button; double and middle clicks mean
    // nothing here.
    if (reason == QSystemTrayIcon::Trigger)
        onTrayIconMouseDown();
}

// --- The tray --------------------------------------------------------------------------------

void setUpTray(AppTrayHandler* handler) {
    auto& tray = traySlot();
    if (!tray) {
        // The state is built even where the desktop shows no tray. Only the icon stays off screen,
        // and later updates can still work on it. A repeated call keeps the existing state.
        tray = std::make_unique<TrayState>();
        if (isTrayAvailable())
            tray->icon->show();
    }
    detach(updateTrayIcon());
    try {
        // A first menu without the status line, used until updateTrayMenu builds the full one.
        tray->handMenu({&tray->show, &tray->hide, &tray->separator, &tray->quit});
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
    try {
        if (!handler)
            throw std::invalid_argument("no tray handler");
        // This function takes ownership of the handler. The first one stays and a later one is
        // deleted at once, so it must come from new and the caller must not use it afterwards.
        if (tray->listener) {
            delete handler;
            return;
        }
        // From here the handler is destroyed together with the tray.
        handler->setParent(tray.get());
        tray->listener = handler;
        QObject::connect(tray->icon, &QSystemTrayIcon::activated, handler,
                         &AppTrayHandler::onActivated);
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
}

void refreshTray() {
    detach(updateTrayIcon());
    detach(updateTrayMenu());
}

QCoro::Task<> updateTrayIcon() {
    try {
        const auto context = appContext();
        const bool verified = context && context->isConnectedAndVerified();
        // A verified connection asks for "app_icon_check.ico", anything else for "app_icon.ico".
        // The {{source}} part is left in the path for the lookup.
        const QString assetTemplate = QStringLiteral("assets/images/alias/{{source}}/app_icon") +
                                      (verified ? QStringLiteral("_check") : QString()) +
                                      QStringLiteral(".ico");
        AssetLookupOptions options;
        options.extension = QStringLiteral("ico");
        const std::optional<QString> asset = co_await resolveAppIconAsset(assetTemplate, options);
        // Read only after the wait, since the tray may have been torn down in the meantime.
        auto& tray = traySlot();
        if (!tray)
            co_return;
        if (!asset)
            throw std::runtime_error("no tray icon");
        const QString file = assetResourcePath(*asset);
        QImageReader reader(file);
        // QIcon does not report a file it cannot read, so the file is tested first. On failure the
        // previous icon and its recorded asset both stay.
        if (!reader.canRead())
            throw std::runtime_error("cannot read " + asset->toStdString());
        tray->icon->setIcon(QIcon(file));
        tray->iconAsset = *asset;
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
}

QCoro::Task<> updateTrayMenu() {
    // Guarded because the widget may be destroyed during the wait below. It is tested again
    // afterwards together with the tray.
    QPointer<QWidget> context = navigatorContext();
    if (!context)
        co_return;
    try {
        const bool visible = co_await isWindowVisible();
        auto& tray = traySlot();
        if (!tray || !context)
            co_return;
        LocaleModel* locale = localeModelOf(context);
        if (!locale)
            throw std::runtime_error("no locale model");
        const QString status = trayStatusText(*locale);
        tray->status.action->setText(menuLabel(status));
        tray->show.action->setText(menuLabel(locale->translate(QStringLiteral("tray_show"))));
        tray->hide.action->setText(menuLabel(locale->translate(QStringLiteral("tray_hide"))));
        tray->quit.action->setText(menuLabel(locale->translate(QStringLiteral("tray_exit"))));
        // With the window visible the menu reads status, separator, Show, Hide, separator, Quit.
        // With it hidden, Hide is left out.
        std::vector<TrayItem*> items = {&tray->status, &tray->separator, &tray->show};
        if (visible)
            items.push_back(&tray->hide);
        items.push_back(&tray->secondSeparator);
        items.push_back(&tray->quit);
        tray->handMenu(std::move(items));

        const QString appName = locale->appDisplayName();
        // The text built here is the fallback for a missing translation, for example "Name (
        // Connected )". It uses the raw status, since doubling "&" is meant for menu entries.
        tray->icon->setToolTip(
            locale->translate(QStringLiteral("tray_tooltip"),
                              appName + QStringLiteral(" ( ") + status + QStringLiteral(" )"),
                              {{QStringLiteral("app_name"), appName},
                               {QStringLiteral("connection_status"), status}}));
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
}

QCoro::Task<> showMainWindow() {
    try {
        MainWindow* window = mainWindow();
        if (!window)
            throw std::runtime_error("no window");
        // show() alone would leave a minimized window minimized.
        if (window->isMinimized())
            window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
        // Rebuilt because the window is now visible and the menu should offer Hide.
        co_await updateTrayMenu();
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
}

QCoro::Task<> quitApp(std::chrono::milliseconds disconnectLimit) {
    bool& quitting = quittingFlag();
    if (quitting)
        co_return;
    // Set before the first wait, so a second Quit during the disconnect returns at once instead of
    // starting another.
    quitting = true;
    try {
        // The tunnel and the local proxy go down before the process does.
        if (const auto context = appContext()) {
            // The limit bounds the wait. Running out of time is logged like any other failure and
            // quitting goes on.
            if (!co_await withTimeout(context->disconnect(), disconnectLimit))
                throw std::runtime_error("disconnect did not finish in time");
        }
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
    try {
        if (MainWindow* window = mainWindow())
            window->close();
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
    // Reached whatever failed above. Closing the window does not end the event loop by itself,
    // because setUpDesktopShell turned that off.
    desktopEnvironment()->exitProcess(0);
}

QCoro::Task<> updateWindowTitle(LocaleModel* localeModel) {
    try {
        // A missing window or model leaves the title alone. Nothing here waits, so the plain model
        // pointer cannot go stale partway.
        MainWindow* window = mainWindow();
        if (window && localeModel)
            window->setWindowTitle(localeModel->appDisplayName());
    } catch (...) {
        // The title keeps what it had.
    }
    co_return;
}

QCoro::Task<> registerUrlScheme(QString scheme, std::chrono::milliseconds limit) {
    try {
        // The scheme is copied into the call rather than moved, because the error text below still
        // needs it.
        QCoro::Task<> registration = desktopEnvironment()->registerUrlScheme(
            scheme, QCoreApplication::applicationFilePath());
        // The registration goes on in the background when the limit wins; its late outcome is
        // not reported.
        if (!co_await withTimeout(std::move(registration), limit))
            throw std::runtime_error("rttl");
    } catch (...) {
        const QString text = QStringLiteral("registerUrlScheme ") + scheme + QStringLiteral(": ") +
                             describeError(std::current_exception());
        logToFile(text);
        logDebug(text);
    }
}

void logTrayError(const QString& error) {
    logDebug(QStringLiteral("Tray error: ") + error);
}

// --- Wiring ----------------------------------------------------------------------------------

void setUpDesktopShell() {
    // Quitting always goes through quitApp, which takes the tunnel down first.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The tray comes before the followers, whose change handlers update it.
    setUpTray(new AppTrayHandler);
    installCloseToTray();
    followLocaleModel(localeModelOf());
    followAppContext(appContext().get());
}

void followSecondStarts(SingleInstance& instance) {
    // The instance is also the context of the connection, so the reaction ends when it is
    // destroyed.
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                     [] { detach(showMainWindow()); });
}

void followLocaleModel(LocaleModel* model) {
    auto& state = followers();
    // The previous model is let go first, also when the new one is null, so two models never drive
    // the title and menu together.
    QObject::disconnect(state.localeConnection);
    state.locale = model;
    if (!model)
        return;
    QPointer<LocaleModel> guard(model);
    state.localeConnection =
        QObject::connect(model, &LocaleModel::displayTextsChanged, model, [guard] {
            detach(updateWindowTitle(guard.data()));
            detach(updateTrayMenu());
        });
    detach(updateWindowTitle(model));
}

void followAppContext(AppContext* context) {
    auto& state = followers();
    QObject::disconnect(state.contextConnection);
    state.context = context;
    // Forgotten so that the first change of the new context refreshes the tray even if its values
    // equal those of the old one.
    state.shown.reset();
    if (!context)
        return;
    QPointer<AppContext> guard(context);
    state.contextConnection = QObject::connect(context, &AppContext::changed, context, [guard] {
        if (!guard)
            return;
        auto& follow = followers();
        // Only these values affect the tray. When the tests in flight go from 1 to 2, "testing"
        // stays true and nothing is redrawn.
        const Followers::Shown now{guard->isConnected(), guard->isTunneled(),
                                   guard->internetState(), guard->internetTestsInFlight > 0};
        if (follow.shown == now)
            return;
        follow.shown = now;
        refreshTray();
    });
}

void installCloseToTray() {
    MainWindow* window = mainWindow();
    if (!window ||
        window->findChild<QObject*>(QStringLiteral("closeToTray"), Qt::FindDirectChildrenOnly))
        return;
    // The filter is a child of the window and goes with it. Its name is what the check above looks
    // for, so a second call adds no second filter.
    auto* filter = new CloseToTrayFilter(window);
    filter->setObjectName(QStringLiteral("closeToTray"));
    window->installEventFilter(filter);
}

QSystemTrayIcon* appTrayIcon() {
    auto& tray = traySlot();
    // The tray keeps ownership, so the pointer is valid only until tearDownTray.
    return tray ? tray->icon : nullptr;
}

QString trayIconAsset() {
    auto& tray = traySlot();
    return tray ? tray->iconAsset : QString();
}

void tearDownTray() {
    // Deletes the icon, the menu, the actions and the handler together. Coroutines still waiting
    // then find the slot empty and stop.
    traySlot().reset();
    // Without this a shell set up again could neither quit nor refuse a close.
    quittingFlag() = false;
    auto& state = followers();
    // Overwriting a connection handle does not disconnect it, so both are cut before the state is
    // replaced.
    QObject::disconnect(state.localeConnection);
    QObject::disconnect(state.contextConnection);
    state = Followers();
}

bool isTrayAvailable() {
    return desktopEnvironment()->trayAvailable();
}

bool isQuitting() {
    return quittingFlag();
}

} // namespace tesk
