/*
 * Carries out what the shell asks of the desktop by handing it to Qt's tray icon, the
 * application's event loop and the platform layer. Callers go through desktopEnvironment(), which
 * prefers a registered instance, so a replacement takes effect without a change at the call sites.
 */
#include "app/desktop_environment.h"

#include "core/service_registry.h"
#include "platform/desktop_notifier.h"
#include "platform/url_schemes.h"

#include <QCoreApplication>
#include <QIcon>
#include <QSystemTrayIcon>

namespace tesk {

DesktopEnvironment::~DesktopEnvironment() = default;

bool DesktopEnvironment::trayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool DesktopEnvironment::trayShowsMessages(const QSystemTrayIcon& icon) const {
    return icon.isVisible() && QSystemTrayIcon::supportsMessages();
}

void DesktopEnvironment::showTrayMessage(QSystemTrayIcon& icon,
                                         const platform::DesktopNotification& message,
                                         std::chrono::milliseconds shownFor) {
    // Without an image path the message gets a null icon and is shown without a picture.
    const QIcon picture = message.imagePath.isEmpty() ? QIcon() : QIcon(message.imagePath);
    icon.showMessage(message.title, message.body, picture, int(shownFor.count()));
}

void DesktopEnvironment::exitProcess(int code) {
    QCoreApplication::exit(code);
}

QCoro::Task<> DesktopEnvironment::registerUrlScheme(QString scheme, QString executablePath) {
    co_await platform::registerUrlScheme(std::move(scheme), std::move(executablePath));
}

std::shared_ptr<DesktopEnvironment> desktopEnvironment() {
    // Asked anew on every call, so a later registration takes over from the fallback, which is
    // built once and shared from then on.
    if (auto registered = registry().get<DesktopEnvironment>())
        return registered;
    static const auto desktop = std::make_shared<DesktopEnvironment>();
    return desktop;
}

} // namespace tesk
