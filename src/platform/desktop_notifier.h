#pragma once

#include <QObject>
#include <QString>

namespace tesk::platform {

// One desktop notification (a toast).
struct DesktopNotification {
    QString id;
    QString title;
    QString body;
    // A picture file shown with it; "" for none.
    QString imagePath;
    // Handed back through `launched` when the user clicks the notification.
    QString launchLink;
};

// The desktop's notifications. A notification may wait for its turn before it goes on screen,
// so a caller records it as seen only when `shown` names it, never because show() took it.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopNotifier() override;
    // Takes a notification to show as soon as it can. False when this desktop shows none: then
    // nothing is taken and `shown` will not name it. One whose id is already waiting or on
    // screen is not taken twice.
    virtual bool show(const DesktopNotification& notification) = 0;

signals:
    // The notification with this id went on screen.
    void shown(const QString& id);
    // The user clicked a notification that carried a link.
    void launched(const QString& link);
};

} // namespace tesk::platform
