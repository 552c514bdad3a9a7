#pragma once

#include <QCoroTask>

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
// Registers a URL scheme for the current user; handles its own failures.
QCoro::Task<> registerUrlScheme(QString scheme);
// Builds the tray icon and menu.
void setUpTray();

} // namespace startup
} // namespace tesk
