#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSystemTrayIcon;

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

// The desktop's notifications. show() answers whether the notification reached the desktop, so
// a caller records it as seen only then.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopNotifier() override;
    virtual bool show(const DesktopNotification& notification) = 0;

signals:
    // The user clicked a notification that carried a link.
    void launched(const QString& link);
};

// Notifications as messages of the tray icon (a balloon or a toast, whatever the desktop shows).
// Without a visible icon or where the desktop shows no messages nothing is shown. The icon must
// outlive the notifier.
std::unique_ptr<DesktopNotifier> createTrayNotifier(QSystemTrayIcon* icon);

} // namespace tesk::platform
