#pragma once

#include "app/startup.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

namespace tesk {

class AppContext;

// Start-up steps whose bodies belong to other parts of the client. Each does nothing until its
// part lands, so the sequence runs, in order, with its marks.
namespace startup {

// Reads the clipboard attribution parameters.
QCoro::Task<> readClipboardAttribution();
// The "source" the attribution named, or "" when none.
QString attributionSource();
// Settles the device identifier and facts.
QCoro::Task<> initDeviceIdentity();
// Loads the native tunnel library and binds its functions into the context.
QCoro::Task<> bindNativeLibrary(AppContext& context);
// Publishes the connection state, optionally asking for an internet test.
QCoro::Task<> refreshConnectionState(AppContext& context, bool tunneled, bool testInternet);
// Writes the notification icon.
QCoro::Task<> ensureNotificationIcon();
// Makes the client the handler of one URL scheme for the current user, given up after `limit`
// with the error "rttl"; failures go to the log file and the debug log, never to the caller.
QCoro::Task<> registerUrlScheme(QString scheme, std::chrono::milliseconds limit = kUrlSchemeLimit);
// The main window's shell: the tray icon and menu, the close button to the tray and the title.
void setUpTray();

} // namespace startup
} // namespace tesk
