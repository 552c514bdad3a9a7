#include "app/startup.h"

#include "app/app_root.h"
#include "app/launch_wiring.h"
#include "app/main_window.h"
#include "app/services.h"
#include "app/startup_steps.h"
#include "core/app_context.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/reporting.h"
#include "core/service_registry.h"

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

QCoro::Task<> runStartApp() {
    // 1. The UI binding is the running QApplication; orientation and system bars mean nothing
    //    on the desktop.

    // 2.
    co_await setUpServices();
    logToFile(QStringLiteral("Ssc"));

    // 3. The clipboard may hold anything; a read that hangs must not hold start-up.
    try {
        if (co_await withTimeout(startup::readClipboardAttribution(), kClipboardReadLimit))
            logToFile(QStringLiteral("GCdic"));
    } catch (...) {
        logDebug(QStringLiteral("clipboard attribution: ") +
                 describeError(std::current_exception()));
    }

    // 4.
    if (!mainWindow())
        setMainWindow(new MainWindow);
    logToFile(QStringLiteral("WI"));

    // 5. Each registration gives up after kUrlSchemeLimit with "rttl" and logs its own failure.
    detach(startup::registerUrlScheme(QStringLiteral("tesk")));
    logToFile(QStringLiteral("Frc"));
    detach(startup::registerUrlScheme(QStringLiteral("tesk-win")));
    logToFile(QStringLiteral("Src"));
    logToFile(QStringLiteral("Brc"));

    // 6.
    logDebug(QStringLiteral("Service set up"));
    const QString source = startup::attributionSource();
    if (!source.isEmpty())
        appGlobals().startSource = source;

    // 7.
    co_await startup::initDeviceIdentity();
    logDebug(QStringLiteral("App context init"));

    // 8.
    auto context = registry().get<AppContext>();
    if (!context)
        throw std::runtime_error("no app context");
    co_await startup::bindNativeLibrary(*context);
    co_await startup::refreshConnectionState(*context, context->isTunneled(), true);
    logDebug(QStringLiteral("Tunnel Init"));

    // 9.
    detach(startup::ensureNotificationIcon());

    // 10.
    try {
        startup::setUpTray();
        mainWindow()->fixBounds();
    } catch (...) {
        logDebug(QStringLiteral("window set-up: ") + describeError(std::current_exception()));
    }
    logDebug(QStringLiteral("Window set up"));

    // 11.
    logToFile(QStringLiteral("Str()"));
    installLaunchSequence();
    auto* root = new AppRoot;
    mainWindow()->setCentralWidget(root);
    mainWindow()->show();
    logToFile(QStringLiteral("r()e"));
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
    }
}

} // namespace tesk
