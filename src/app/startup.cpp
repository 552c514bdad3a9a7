#include "app/startup.h"

#include "app/app_root.h"
#include "app/main_window.h"
#include "app/services.h"
#include "app/startup_marks.h"
#include "app/startup_steps.h"
#include "app/warm_up.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QTimer>

#include <stdexcept>

namespace tesk {
namespace {

void sendToAnalytics(std::exception_ptr error) {
    if (!registry().isReady<AnalyticsService>())
        return;
    if (auto analytics = registry().get<AnalyticsService>()) {
        Json event = {{"reason", toStd(describeError(error))}};
        detach(analytics->logEvent(QStringLiteral("uncaught_error"), std::move(event)));
    }
}

QCoro::Task<bool> deviceIdentifierStored() {
    std::optional<QString> stored;
    try {
        stored = co_await secureRead(keys::deviceId);
    } catch (...) {
    }
    co_return stored && !stored->isEmpty();
}

// What the first window does not need, once it is shown: the device identity (the launch waits
// for it before its first request), the native binding (tunnel operations asked for meanwhile
// wait in their place), the notification icon and the tray.
QCoro::Task<> runAfterFirstWindow(std::shared_ptr<AppContext> context) {
    co_await startup::initDeviceIdentity();
    logDebug(QStringLiteral("App context init"));
    // A stored identifier is final; a first start's may still give way to the one the library
    // offers during the binding, so the launch's requests wait for that and carry one identifier.
    const bool stored = co_await deviceIdentifierStored();
    if (stored)
        startupProgress().markIdentitySettled();

    // The native library bound to the context; its loop starts, nothing is tunneled yet.
    co_await startup::bindNativeLibrary(*context);
    startupProgress().markIdentitySettled();
    co_await startup::refreshConnectionState(*context, context->isTunneled(), true);
    logDebug(QStringLiteral("Tunnel Init"));

    detach(startup::ensureNotificationIcon());

    // The tray; a failure here leaves a usable window.
    try {
        startup::setUpTray();
    } catch (...) {
        logDebug(QStringLiteral("window set-up: ") + describeError(std::current_exception()));
    }
    logDebug(QStringLiteral("Window set up"));
}

QCoro::Task<> runStartApp() {
    // The UI binding is the running QApplication; orientation and system bars mean nothing on
    // the desktop.
    startupProgress().begin();

    co_await setUpServices();
    logToFile(QLatin1String(marks::kServicesSetUp));

    // The clipboard may hold anything; a read that hangs must not hold start-up.
    try {
        if (co_await withTimeout(startup::readClipboardAttribution(), kClipboardReadLimit))
            logToFile(QLatin1String(marks::kClipboardRead));
    } catch (...) {
        logDebug(QStringLiteral("clipboard attribution: ") +
                 describeError(std::current_exception()));
    }

    // The window manager: the one main window.
    if (!mainWindow())
        setMainWindow(new MainWindow);
    logToFile(QLatin1String(marks::kWindowManagerReady));

    // The URL schemes, written once the window is shown. Each registration gives up after
    // kUrlSchemeLimit with "rttl" and logs its own failure.
    detach(startup::registerUrlScheme(QStringLiteral("tesk")));
    logToFile(QLatin1String(marks::kFirstSchemeStarted));
    detach(startup::registerUrlScheme(QStringLiteral("tesk-win")));
    logToFile(QLatin1String(marks::kSecondSchemeStarted));
    logToFile(QLatin1String(marks::kSchemesStarted));

    // The start source named by the attribution.
    logDebug(QStringLiteral("Service set up"));
    const QString source = startup::attributionSource();
    if (!source.isEmpty())
        appGlobals().startSource = source;
    // The brand and the start source name the pictures now; they decode while the views build.
    warmUpForLaunch();

    auto context = registry().get<AppContext>();
    if (!context)
        throw std::runtime_error("no app context");
    // Before any screen can ask for a tunnel operation: they wait for the binding.
    startup::holdTunnelOperations(*context);

    // The composition root joins the parts, then the root view runs in the fixed window.
    logToFile(QLatin1String(marks::kRootStarting));
    mainWindow()->fixBounds();
    wireParts();
    auto* root = new AppRoot;
    mainWindow()->setCentralWidget(root);
    mainWindow()->show();
    logToFile(QLatin1String(marks::kRootRunning));
    startupProgress().markWindowShown();

    co_await runAfterFirstWindow(std::move(context));
}

} // namespace

void onUncaughtError(std::exception_ptr error) {
    logDebug(QStringLiteral("Uncaught error: ") + describeError(error));
    sendToAnalytics(error);
}

QCoro::Task<> startApp() {
    try {
        co_await runStartApp();
    } catch (...) {
        onUncaughtError(std::current_exception());
        // Nothing waits for a step that will not come.
        startupProgress().markWindowShown();
        startupProgress().markIdentitySettled();
    }
}

} // namespace tesk
