#pragma once

#include "platform/desktop_notifier.h"

#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tesk {

// How long a tray message stays before the next one waiting takes its place.
inline constexpr std::chrono::milliseconds kTrayMessageShownFor{10000};

// Notifications as messages of the tray icon (a balloon or a toast, whatever the desktop
// shows). The tray shows one message at a time and its click names none, so the messages
// queue: each goes on screen once the one before it was shown for `shownFor` or was clicked,
// and a click opens the link of the one on screen. Where the desktop has no tray that shows
// messages, show() refuses, so nothing counts as shown. The icon may go away first: what waits
// then is never shown.
class TrayNotifier : public platform::DesktopNotifier {
public:
    explicit TrayNotifier(QSystemTrayIcon* icon,
                          std::chrono::milliseconds shownFor = kTrayMessageShownFor);
    ~TrayNotifier() override;

    bool show(const platform::DesktopNotification& notification) override;

    // The one on screen; none between messages.
    const std::optional<platform::DesktopNotification>& onScreen() const { return onScreen_; }
    // How many wait for their turn, the one on screen not counted.
    int waiting() const { return int(waiting_.size()); }

private:
    bool canShow() const;
    bool isTaken(const QString& id) const;
    // Ends the turn of the one on screen and shows the next one waiting, if any.
    void showNext();
    void onClicked();

    QPointer<QSystemTrayIcon> icon_;
    std::chrono::milliseconds shownFor_;
    QList<platform::DesktopNotification> waiting_;
    std::optional<platform::DesktopNotification> onScreen_;
    // The last one shown: a click that comes after its turn ended, with nothing on screen since,
    // still means it.
    std::optional<platform::DesktopNotification> lastShown_;
    QTimer turn_;
};

} // namespace tesk
