#pragma once

#include "connection/app_context.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace tesk {

class AppContext;
class MainWindow;

// How long quitting waits for the tunnel to go down before the process ends all the same.
inline constexpr std::chrono::milliseconds kQuitDisconnectLimit{5000};

// The tray of the main window: its icon, its menu [status, separator, Show, Hide while the
// window is visible, separator, Quit] and the tooltip. The texts follow the language through
// Qt's LanguageChange, like every screen; the icon and the status line follow the app context.
// Quitting goes through here, so that the tunnel goes down before the process does.
class TrayController : public QObject {
    Q_OBJECT
public:
    // The icon shows where the desktop has a tray; the first menu is [Show, Hide, separator,
    // Quit] in English until the first rebuild. The window outlives the controller; `context`
    // may be null (nothing to follow or to disconnect).
    TrayController(MainWindow& window, std::shared_ptr<AppContext> context);
    ~TrayController() override;

    QSystemTrayIcon* icon() const { return icon_; }
    // The asset path of the icon set last; "" before the first.
    QString iconAsset() const { return iconAsset_; }
    bool isQuitting() const { return quitting_; }

    // Starts updateIcon and rebuilds the menu.
    void refresh();
    // The icon of the start source: "app_icon", "_check" appended while connected and verified.
    // An icon that cannot be read leaves the one shown.
    QCoro::Task<> updateIcon();
    // Rebuilds the menu and the tooltip in the current language. Nothing happens before a
    // screen is up.
    void updateMenu();
    // Hides the window to the tray; without a tray the window stays, as nothing would bring it
    // back.
    void hideWindow();
    // Disconnects (at most `disconnectLimit`), closes the window and ends the process with
    // code 0 whatever failed on the way. A second call while quitting does nothing.
    QCoro::Task<> quit(std::chrono::milliseconds disconnectLimit = kQuitDisconnectLimit);
    // The window's close button: to the tray where there is one, else the same as Quit.
    void closeToTray();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the tray showed of the connection when it last followed it.
    struct Shown {
        bool connected = false;
        bool tunneled = false;
        InternetState internet = InternetState::Untested;
        bool testing = false;
        bool operator==(const Shown&) const = default;
    };

    QAction* addEntry(const QString& name, const QString& label);
    void showEntries(const QList<QAction*>& entries);
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    // Refreshes the tray when what it shows of the connection changed.
    void onContextChanged();

    MainWindow& window_;
    QSystemTrayIcon* icon_;
    std::unique_ptr<QMenu> menu_;
    QAction* status_;
    // A menu holds an action once; the menu shows two separators.
    QAction* separator_;
    QAction* secondSeparator_;
    QAction* show_;
    QAction* hide_;
    QAction* quit_;
    QString iconAsset_;
    bool quitting_ = false;
    std::shared_ptr<AppContext> context_;
    std::optional<Shown> shown_;
};

} // namespace tesk
