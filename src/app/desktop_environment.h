#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

class QSystemTrayIcon;

namespace tesk::platform {
struct DesktopNotification;
}

namespace tesk {

// What the desktop shell asks of the desktop it runs on. The root registers this one; tests
// register their own to pretend a tray, record the exit code or the scheme registrations.
class DesktopEnvironment {
public:
    virtual ~DesktopEnvironment();
    // Whether the desktop shows a tray.
    virtual bool trayAvailable() const;
    // Whether messages can be shown at `icon`: it is on screen and the desktop shows messages.
    virtual bool trayShowsMessages(const QSystemTrayIcon& icon) const;
    // Shows one message at `icon` for about `shownFor`. A click on it comes back as the icon's
    // messageClicked.
    virtual void showTrayMessage(QSystemTrayIcon& icon,
                                 const platform::DesktopNotification& message,
                                 std::chrono::milliseconds shownFor);
    // Ends the process's event loop with `code`.
    virtual void exitProcess(int code);
    // Makes this executable the handler of one URL scheme.
    virtual QCoro::Task<> registerUrlScheme(QString scheme, QString executablePath);
};

// The registered environment, else the real desktop.
std::shared_ptr<DesktopEnvironment> desktopEnvironment();

} // namespace tesk
