#include "app/startup_steps.h"

#include "app/desktop_shell.h"
#include "connection/native_binding.h"
#include "connection/tunnel_operations.h"
#include "content/clipboard_attribution.h"
#include "core/app_context.h"
#include "core/async.h"
#include "core/device_identity.h"

#include <QString>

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
    co_return;
}

QCoro::Task<> registerUrlScheme(QString scheme) {
    co_await tesk::registerUrlScheme(std::move(scheme));
}

void setUpTray() {
    setUpDesktopShell();
}

} // namespace tesk::startup
