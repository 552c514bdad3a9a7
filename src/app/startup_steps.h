#pragma once

#include "app/startup.h"
#include "core/completer.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tesk {

class AppContext;

// How far the start-up of this process has come. Only what the first window needs runs before
// it; the device identity, the native binding, the tray and the URL-scheme registrations follow
// it. What needs one of those waits here for it: the launch for the final device identifier
// before its first request (a stored one at once, a first start's once the binding has offered
// the library's), the registrations for the window. In a process whose start-up never began (a
// test, a background run) every wait passes at once.
class StartupProgress {
public:
    void begin();
    void markWindowShown();
    void markIdentitySettled();
    // The launch's first screen is up: home, another screen a link named, or the consent
    // question.
    void markFirstScreenShown();
    QCoro::Task<> windowShown();
    QCoro::Task<> identitySettled();
    QCoro::Task<> firstScreenShown();

private:
    std::optional<Completer<>> windowShown_;
    std::optional<Completer<>> identitySettled_;
    std::optional<Completer<>> firstScreenShown_;
};

StartupProgress& startupProgress();

// Start-up steps whose bodies belong to other parts of the client. Each does nothing until its
// part lands, so the sequence runs, in order, with its marks.
namespace startup {

// Reads the clipboard attribution parameters.
QCoro::Task<> readClipboardAttribution();
// The "source" the attribution named, or "" when none.
QString attributionSource();
// Settles the device identifier and facts.
QCoro::Task<> initDeviceIdentity();
// Installs tunnel operations that hold every operation, in its place under its lock, until
// bindNativeLibrary has bound the library: an operation asked for before that (the launch's
// disconnect and routing mode, a connect pressed at once) waits for the native side instead of
// running on nothing.
void holdTunnelOperations(AppContext& context);
// Loads the native tunnel library and binds its functions into the context; from then on the
// native tunnel operations serve it, and the ones held until now run, in their order.
QCoro::Task<> bindNativeLibrary(AppContext& context);
// Publishes the connection state, optionally asking for an internet test.
QCoro::Task<> refreshConnectionState(AppContext& context, bool tunneled, bool testInternet);
// Writes the notification icon.
QCoro::Task<> ensureNotificationIcon();
// Makes the client the handler of one URL scheme for the current user, once the first window is
// shown; given up after `limit` with the error "rttl"; failures go to the log file and the debug
// log, never to the caller.
QCoro::Task<> registerUrlScheme(QString scheme, std::chrono::milliseconds limit = kUrlSchemeLimit);
// The main window's shell: the tray icon and menu, the close button to the tray and the title,
// and the desktop notifications shown at the tray.
void setUpTray();

} // namespace startup
} // namespace tesk
