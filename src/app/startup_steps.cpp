#include "app/startup_steps.h"

#include "content/clipboard_attribution.h"

#include <QString>

namespace tesk::startup {

QCoro::Task<> readClipboardAttribution() {
    co_await tesk::readClipboardAttribution();
}

QString attributionSource() {
    return clipboardAttributionValue(QStringLiteral("source")).value_or(QString());
}

QCoro::Task<> initDeviceIdentity() {
    co_return;
}

QCoro::Task<> bindNativeLibrary(AppContext&) {
    co_return;
}

QCoro::Task<> refreshConnectionState(AppContext&, bool, bool) {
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
