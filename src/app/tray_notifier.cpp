/*
 * Queues notifications and hands them one at a time to the desktop environment as messages of the
 * tray icon. A message enters through show() and waits in waiting_ until showNext() moves it to
 * onScreen_ and starts the single-shot timer, whose end calls showNext() again. A click cuts that
 * turn short and emits launched with the message's link, if it has one.
 */
#include "app/tray_notifier.h"

#include "app/desktop_environment.h"
#include "core/logging.h"

namespace tesk {

TrayNotifier::TrayNotifier(QSystemTrayIcon* icon, std::chrono::milliseconds shownFor)
    : icon_(icon), shownFor_(shownFor) {
    turn_.setSingleShot(true);
    connect(&turn_, &QTimer::timeout, this, &TrayNotifier::showNext);
    if (icon_)
        connect(icon_, &QSystemTrayIcon::messageClicked, this, &TrayNotifier::onClicked);
}

TrayNotifier::~TrayNotifier() = default;

bool TrayNotifier::canShow() const {
    return icon_ && desktopEnvironment()->trayShowsMessages(*icon_);
}

bool TrayNotifier::isTaken(const QString& id) const {
    if (id.isEmpty())
        return false;
    if (onScreen_ && onScreen_->id == id)
        return true;
    for (const platform::DesktopNotification& waiting : waiting_) {
        if (waiting.id == id)
            return true;
    }
    return false;
}

bool TrayNotifier::show(const platform::DesktopNotification& notification) {
    if (!canShow()) {
        logDebug(QStringLiteral("Tray error: this desktop shows no tray messages"));
        return false;
    }
    // A repeat of one waiting or on screen counts as accepted but is not queued twice. One whose
    // turn has ended may come again, and an empty id never matches.
    if (isTaken(notification.id))
        return true;
    waiting_.append(notification);
    if (!onScreen_)
        showNext();
    return true;
}

void TrayNotifier::showNext() {
    turn_.stop();
    onScreen_.reset();
    if (waiting_.isEmpty())
        return;
    if (!canShow()) {
        // Not shown, so not recorded as shown: they come again with a later configuration.
        logDebug(QStringLiteral("Tray error: the tray went away, ") +
                 QString::number(waiting_.size()) + QStringLiteral(" messages not shown"));
        waiting_.clear();
        return;
    }
    const platform::DesktopNotification next = waiting_.takeFirst();
    desktopEnvironment()->showTrayMessage(*icon_, next, shownFor_);
    onScreen_ = next;
    lastShown_ = next;
    turn_.start(shownFor_);
    // Emitted last, so a slot that calls show() finds onScreen_ set and only queues.
    emit shown(next.id);
}

void TrayNotifier::onClicked() {
    // Copied before showNext(), which overwrites both members with the next message. The reset
    // makes a second click with nothing on screen open nothing.
    const std::optional<platform::DesktopNotification> clicked = onScreen_ ? onScreen_ : lastShown_;
    lastShown_.reset();
    // The one clicked had its turn: the next one need not wait for its time to run out.
    if (onScreen_)
        showNext();
    if (clicked && !clicked->launchLink.isEmpty())
        emit launched(clicked->launchLink);
}

} // namespace tesk
