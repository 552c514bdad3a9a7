/*
 * Keeps the tray icon, its menu and its tooltip in step with the connection, and turns tray clicks
 * into window actions or an exit. Signals from the context reach onContextChanged, which compares
 * a snapshot with the last one and calls refresh when they differ; refresh starts the asynchronous
 * icon change and rebuilds the menu. The menu is also rebuilt after the window is hidden and on a
 * language change. The actions are created once and reused by each rebuild. Quitting disconnects
 * first, within a time limit, and then ends the process even when that failed.
 */
#include "app/tray_controller.h"

#include "app/desktop_environment.h"
#include "app/main_window.h"
#include "connection/app_context.h"
#include "connection/node_list_access.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "ui/button_text.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QTimer>

#include <stdexcept>

namespace tesk {
namespace {

void logTrayError(const QString& error) {
    logDebug(QStringLiteral("Tray error: ") + error);
}

// Without a tray nothing would bring a hidden window back.
bool isTrayAvailable() {
    return desktopEnvironment()->trayAvailable();
}

// Looks the region up twice, by its own code and by its country's: first in the translations with
// the raw code as fallback, then in the node list's names with the first result as fallback. No
// node list or no selected region gives an empty label.
QString regionLabel(LocaleModel& locale) {
    const auto nodes = registry().get<NodeListAccess>();
    const QString region = nodes ? nodes->selectedRegion() : QString();
    if (region.isEmpty())
        return {};
    const QStringList keys = {region, countryCodeOfRegion(region)};
    const QString fromTranslations = locale.translateFirst(keys, region);
    const TranslationTable names = nodes->regionNames();
    return locale.translateFirst(keys, fromTranslations, {}, &names);
}

QString statusText(LocaleModel& locale, const AppContext* context) {
    if (!context || !context->isConnected())
        return locale.translate(QStringLiteral("tray_status_disconnected"));
    // The keys run from the most specific to the most general. With a test in flight on an
    // unverified connection the list is validating, unverified, connected; with a verified tunnel
    // and no test it holds connected alone.
    QStringList keys;
    if (context->internetTestsInFlight() > 0)
        keys << QStringLiteral("tray_status_validating");
    if (!context->isTunneled() || context->internetState() != InternetState::Verified)
        keys << QStringLiteral("tray_status_internet_unverified");
    keys << QStringLiteral("tray_status_connected");
    return locale.translateFirst(keys, std::nullopt,
                                 {{QStringLiteral("region"), regionLabel(locale)}});
}

} // namespace

TrayController::TrayController(MainWindow& window, std::shared_ptr<AppContext> context)
    : window_(window), icon_(new QSystemTrayIcon(this)), menu_(std::make_unique<QMenu>()),
      context_(std::move(context)) {
    menu_->setObjectName(QStringLiteral("trayMenu"));
    // The menu is a window of its own, so Qt's LanguageChange reaches it like every screen.
    menu_->installEventFilter(this);
    // These English labels stand until updateMenu first finds a screen to translate for.
    status_ = addEntry(QStringLiteral("trayStatus"), QStringLiteral("Status: Disconnected"));
    status_->setEnabled(false);
    separator_ = addEntry(QStringLiteral("traySeparator"), QString());
    separator_->setSeparator(true);
    // A menu holds the same action once, so the second dividing line needs an action of its own.
    secondSeparator_ = addEntry(QStringLiteral("traySeparator"), QString());
    secondSeparator_->setSeparator(true);
    show_ = addEntry(QStringLiteral("trayShow"), QStringLiteral("Show"));
    connect(show_, &QAction::triggered, this, [this] { window_.bringToFront(); });
    hide_ = addEntry(QStringLiteral("trayHide"), QStringLiteral("Hide"));
    connect(hide_, &QAction::triggered, this, &TrayController::hideWindow);
    quit_ = addEntry(QStringLiteral("trayQuit"), QStringLiteral("Quit"));
    connect(quit_, &QAction::triggered, this, [this] { detach(quit()); });

    // The tray icon does not take ownership of the menu; menu_ keeps it alive.
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayController::onActivated);
    if (context_) {
        connect(context_.get(), &AppContext::changed, this, &TrayController::onContextChanged);
        // The status line's "checking" part ends with the last test, which may change nothing
        // else.
        connect(context_.get(), &AppContext::internetTestsInFlightChanged, this,
                &TrayController::onContextChanged);
    }
    if (isTrayAvailable())
        icon_->show();
    detach(updateIcon());
    // The first menu leaves out the status line, which has no real state to show yet; updateMenu
    // adds it.
    showEntries({show_, hide_, separator_, quit_});
}

TrayController::~TrayController() = default;

QAction* TrayController::addEntry(const QString& name, const QString& label) {
    auto* action = new QAction(label, this);
    action->setObjectName(name);
    return action;
}

void TrayController::showEntries(const QList<QAction*>& entries) {
    menu_->clear(); // the actions belong to this object and survive
    menu_->addActions(entries);
}

void TrayController::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // The context menu pops up by itself on the right button; double and middle clicks mean
    // nothing here.
    if (reason == QSystemTrayIcon::Trigger)
        window_.bringToFront();
}

void TrayController::onContextChanged() {
    // This slot is connected only when there is a context, so the pointer is used unchecked. A
    // fact that should redraw the tray through this slot has to be part of Shown. The test count
    // enters as a yes or no: going from two running tests to one redraws nothing, going from one
    // to none does.
    const Shown now{context_->isConnected(), context_->isTunneled(), context_->internetState(),
                    context_->internetTestsInFlight() > 0};
    if (shown_ == now)
        return;
    shown_ = now;
    refresh();
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_.get() && isLanguageChange(event))
        updateMenu();
    // The event is passed on, so the menu still handles the language change itself.
    return QObject::eventFilter(watched, event);
}

void TrayController::refresh() {
    detach(updateIcon());
    updateMenu();
}

QCoro::Task<> TrayController::updateIcon() {
    // The controller may be destroyed while the lookup is awaited, so members are used after it
    // only if this guard still holds. The catch block touches no member.
    QPointer<TrayController> self(this);
    try {
        // Without a context the plain icon is used. A verified connection asks for
        // app_icon_check.ico, any other state for app_icon.ico.
        const bool verified = context_ && context_->isConnectedAndVerified();
        const QString assetTemplate = QStringLiteral("assets/images/alias/{{source}}/app_icon") +
                                      (verified ? QStringLiteral("_check") : QString()) +
                                      QStringLiteral(".ico");
        AssetLookupOptions options;
        options.extension = QStringLiteral("ico");
        const std::optional<QString> asset = co_await resolveAppIconAsset(assetTemplate, options);
        if (!self)
            co_return;
        if (!asset)
            throw std::runtime_error("no tray icon");
        const QString file = assetResourcePath(*asset);
        // QIcon reports no error for a file it cannot decode, so the reader checks first. On
        // failure the icon set before stays in place.
        QImageReader reader(file);
        if (!reader.canRead())
            throw std::runtime_error("cannot read " + asset->toStdString());
        icon_->setIcon(QIcon(file));
        iconAsset_ = *asset;
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
}

void TrayController::updateMenu() {
    // The translations come from the current screen. Before there is one, the menu keeps its
    // present entries and texts.
    QWidget* screen = navigatorContext();
    if (!screen)
        return;
    try {
        LocaleModel* locale = localeModelOf(screen);
        const QString status = statusText(*locale, context_.get());
        status_->setText(literalButtonText(status));
        show_->setText(literalButtonText(locale->translate(QStringLiteral("tray_show"))));
        hide_->setText(literalButtonText(locale->translate(QStringLiteral("tray_hide"))));
        quit_->setText(literalButtonText(locale->translate(QStringLiteral("tray_exit"))));
        // Hide is offered only while the window is visible, so whatever changes the visibility
        // must do so before calling this method, as hideWindow and closeToTray do.
        QList<QAction*> entries = {status_, separator_, show_};
        if (window_.isVisible())
            entries << hide_;
        entries << secondSeparator_ << quit_;
        showEntries(entries);

        const QString appName = locale->appDisplayName();
        icon_->setToolTip(
            locale->translate(QStringLiteral("tray_tooltip"),
                              appName + QStringLiteral(" ( ") + status + QStringLiteral(" )"),
                              {{QStringLiteral("app_name"), appName},
                               {QStringLiteral("connection_status"), status}}));
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
}

void TrayController::hideWindow() {
    if (isTrayAvailable())
        window_.hide();
    else
        logTrayError(QStringLiteral("no system tray: the window stays shown"));
    updateMenu();
}

// Hides the window when a tray can bring it back, and otherwise quits. The queued call has this
// controller as its context object, so it is dropped if the controller is destroyed first.
void TrayController::closeToTray() {
    if (isTrayAvailable()) {
        window_.hide();
        updateMenu();
        return;
    }
    // After the close event: quitting closes the window, which it cannot do from inside the
    // close being refused.
    QTimer::singleShot(0, this, [this] { detach(quit()); });
}

QCoro::Task<> TrayController::quit(std::chrono::milliseconds disconnectLimit) {
    // A second request while the disconnect is awaited returns at once. The flag is not cleared
    // again, because the first request ends in the process exit.
    if (quitting_)
        co_return;
    quitting_ = true;
    QPointer<TrayController> self(this);
    try {
        // The tunnel and the local proxy go down before the process does.
        if (const std::shared_ptr<AppContext> context = context_) {
            // The local copy keeps the context alive through the wait, even if the controller
            // goes. A timeout or a failed disconnect is logged below and does not stop the exit.
            if (!co_await withTimeout(context->disconnect(), disconnectLimit))
                throw std::runtime_error("disconnect did not finish in time");
        }
    } catch (...) {
        logTrayError(describeError(std::current_exception()));
    }
    // The window went with the controller when the controller is gone.
    if (self)
        window_.close();
    // Stands outside the guard, so the process ends even when the controller was destroyed during
    // the wait.
    desktopEnvironment()->exitProcess(0);
}

} // namespace tesk
