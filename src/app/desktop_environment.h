#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>

namespace tesk {

// What the desktop shell asks of the desktop it runs on. The root registers this one; tests
// register their own to pretend a tray, record the exit code or the scheme registrations.
class DesktopEnvironment {
public:
    virtual ~DesktopEnvironment();
    // Whether the desktop shows a tray.
    virtual bool trayAvailable() const;
    // Ends the process's event loop with `code`.
    virtual void exitProcess(int code);
    // Makes this executable the handler of one URL scheme.
    virtual QCoro::Task<> registerUrlScheme(QString scheme, QString executablePath);
};

// The registered environment, else the real desktop.
std::shared_ptr<DesktopEnvironment> desktopEnvironment();

} // namespace tesk
