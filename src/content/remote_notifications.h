#pragma once

#include "api/remote_content.h"
#include "core/async_lock.h"
#include "core/json.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tesk {

namespace platform {
class DesktopNotifier;
}

class PreferenceStore;
class UserModel;

// Notifications the service lists in the configuration value "notification_list". Each apply
// of the configuration filters the list (version, include and exclude rules, time window, what
// was shown already) and shows the due ones as desktop notifications. The preference
// "storedNotifications" maps the ids seen (decimal text) to false for one shown or delivered by
// push, true for a delayed one.

// A notification's id: its "id" as an integer when the text is one, else textToId of the text.
qint64 notificationIdOf(const Json& id);

struct SelectedNotification {
    qint64 notificationId = 0;
    QString title;
    QString payload;
    QString url;
    bool delayed = false;
    // The delay of a delayed one: none when "delay_time" does not read as a number.
    std::optional<double> delayTime;
    QString delayUnit;
};

struct NotificationSelection {
    std::vector<SelectedNotification> selected;
    // The handled record with the removals done and the delayed ones recorded. The ones to
    // show are not in it yet: they are recorded once they were shown.
    Json handled = Json::object();
};

// Filters the list text against the handled record at `now`; the rules read `user` (none: only
// the rules that need no user can match). None when the text or a record cannot be read: then
// nothing is selected and the record is left as it was.
std::optional<NotificationSelection> selectRemoteNotifications(const QString& listText,
                                                               Json handled, const QDateTime& now,
                                                               UserModel* user);

// The handled record as stored; an absent or unreadable one is empty.
Json readHandledNotifications(const PreferenceStore& preferences);

// Selects and shows; registered for the configuration layer. Applies that overlap run one
// after the other, and a notification counts as shown only once the desktop says it went on
// screen (it may wait there for its turn).
class NotificationCenter : public RemoteNotifications,
                           public std::enable_shared_from_this<NotificationCenter> {
public:
    QCoro::Task<> showRemoteNotifications() override;
    // Records an id as shown (the desktop showed it, or a push message delivered it); an empty id
    // does nothing.
    QCoro::Task<> markNotificationHandled(Json id);
    // Writes the notification icon into the application-support folder once per process; true
    // once it is there.
    QCoro::Task<bool> ensureNotificationIcon();
    bool canShowNotifications() const { return iconReady_; }
    QString iconPath() const;

private:
    // Records what `notifier` reports as shown; once per notifier.
    void listenTo(platform::DesktopNotifier& notifier);

    AsyncLock lock_;
    bool iconReady_ = false;
    QPointer<platform::DesktopNotifier> heard_;
    // The context of the connection to the notifier heard: replacing it drops the connection.
    std::unique_ptr<QObject> listener_;
};

// The process's center, created on first use.
std::shared_ptr<NotificationCenter> notificationCenter();

} // namespace tesk
