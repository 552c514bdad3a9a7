#include "app/startup_steps.h"

#include "content/clipboard_attribution.h"
#include "core/app_context.h"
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

QCoro::Task<> bindNativeLibrary(AppContext& context) {
    // Binding nothing has ended all the same: whoever waits for the binding goes on.
    context.nativeBinding().complete();
    co_return;
}

QCoro::Task<> refreshConnectionState(AppContext& context, bool tunneled, bool testInternet) {
    context.refreshConnectionState(tunneled, testInternet);
    co_return;
}

QCoro::Task<> ensureNotificationIcon() {
    co_return;
}

QCoro::Task<> registerUrlScheme(QString) {
    co_return;
}

void setUpTray() {}

} // namespace tesk::startup
