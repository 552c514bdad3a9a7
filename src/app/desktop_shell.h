#pragma once

#include "app/startup.h"
#include "core/localisation.h"

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QAction;

namespace tesk {

class AppContext;
class LocaleModel;
class SingleInstance;

// How long quitting waits for the tunnel to go down before the process ends all the same.
inline constexpr std::chrono::milliseconds kQuitDisconnectLimit{5000};

// The tray's event listener: it holds no state of its own.
class AppTrayHandler : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Left button on the icon: the window comes up. The context menu is the tray's own.
    void onTrayIconMouseDown();
    // A menu entry chosen, by the identifier of its item; an unknown identifier does nothing.
    void onTrayMenuItemClick(int identifier);
    void onActivated(QSystemTrayIcon::ActivationReason reason);
};

// Builds the tray once: the icon (started without waiting), the first menu [Show, Hide,
// separator, Quit] in English, and `handler` as its listener unless one is registered already
// (the tray then owns `handler`).
void setUpTray(AppTrayHandler* handler);
// Starts updateTrayIcon and updateTrayMenu side by side.
void refreshTray();
// The icon of the start source: "app_icon", "_check" appended while connected and verified.
QCoro::Task<> updateTrayIcon();
// Rebuilds the menu (status line, separator, Show, Hide while the window is visible, separator,
// Quit) and the tooltip in the current language. Nothing happens before a screen is up.
QCoro::Task<> updateTrayMenu();
// Restores, shows and activates the window, then rebuilds the menu.
QCoro::Task<> showMainWindow();
// Disconnects (at most `disconnectLimit`), closes the window and ends the process with code 0
// whatever failed on the way. A second call while quitting does nothing.
QCoro::Task<> quitApp(std::chrono::milliseconds disconnectLimit = kQuitDisconnectLimit);
// The window title is the model's app name; failures are swallowed.
QCoro::Task<> updateWindowTitle(LocaleModel* localeModel);
// Makes the client the handler of one URL scheme, given up after `limit` with the error "rttl";
// failures go to the log file and the debug log, never to the caller.
QCoro::Task<> registerUrlScheme(QString scheme, std::chrono::milliseconds limit = kUrlSchemeLimit);
// "Tray error: " and the text, to the debug log.
void logTrayError(const QString& error);

// The whole desktop shell at start-up: the tray and its handler, the window's close button, and the
// window title and tray following the language and the connection.
void setUpDesktopShell();
// Second starts bring the window up (their links go through the incoming-link stream).
void followSecondStarts(SingleInstance& instance);
// The window title and the tray menu follow the model's display texts; the model replaces any
// followed before.
void followLocaleModel(LocaleModel* model);
// The tray follows the connection state whenever what it shows would change.
void followAppContext(AppContext* context);
// The close button hides the window to the tray, or quits where there is no tray.
void installCloseToTray();

// The tray icon and its menu; null before setUpTray.
QSystemTrayIcon* appTrayIcon();
// The asset path of the icon set last; "" before the first.
QString trayIconAsset();
// Removes the tray and forgets what it showed (tests).
void tearDownTray();

// Whether the desktop shows a tray (the registered desktop environment's answer).
bool isTrayAvailable();
bool isQuitting();

} // namespace tesk
