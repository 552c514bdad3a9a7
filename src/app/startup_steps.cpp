#include "app/startup_steps.h"

#include "app/desktop_environment.h"
#include "app/main_window.h"
#include "connection/app_context.h"
#include "connection/native_binding.h"
#include "connection/tunnel_operations.h"
#include "content/clipboard_attribution.h"
#include "content/remote_notifications.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/service_registry.h"

#include <QCoreApplication>
#include <QString>

#include <stdexcept>

namespace tesk::startup {

QCoro::Task<> readClipboardAttribution() {
    co_await tesk::readClipboardAttribution();
}

QString attributionSource() {
    return clipboardAttributionValue(QStringLiteral("source")).value_or(QString());
}

QCoro::Task<> initDeviceIdentity() {
    co_await tesk::initDeviceIdentity();
}

// Not coroutines: they hand the context to the tasks they return and wait for nothing else.
QCoro::Task<> bindNativeLibrary(AppContext& context) {
    installTunnelOperations(context);
    return tesk::bindNativeLibrary(context);
}

QCoro::Task<> refreshConnectionState(AppContext& context, bool tunneled, bool testInternet) {
    context.refreshConnectionState(tunneled, testInternet);
    return doneTask();
}

QCoro::Task<> ensureNotificationIcon() {
    co_await notificationCenter()->ensureNotificationIcon();
}

QCoro::Task<> registerUrlScheme(QString scheme, std::chrono::milliseconds limit) {
    try {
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

void setUpTray() {
    if (MainWindow* window = mainWindow())
        window->setUpShell(registry().get<AppContext>());
}

} // namespace tesk::startup
