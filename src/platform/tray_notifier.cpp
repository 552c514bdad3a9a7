#include "platform/desktop_notifier.h"

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>

namespace tesk::platform {

DesktopNotifier::~DesktopNotifier() = default;

namespace {

constexpr int kShownMs = 10000;

class TrayNotifier : public DesktopNotifier {
public:
    explicit TrayNotifier(QSystemTrayIcon* icon) : icon_(icon) {
        if (icon_)
            connect(icon_, &QSystemTrayIcon::messageClicked, this, &TrayNotifier::onClicked);
    }

    bool show(const DesktopNotification& notification) override {
        if (!icon_ || !icon_->isVisible() || !QSystemTrayIcon::supportsMessages())
            return false;
        const QIcon picture =
            notification.imagePath.isEmpty() ? QIcon() : QIcon(notification.imagePath);
        icon_->showMessage(notification.title, notification.body, picture, kShownMs);
        // The tray shows one message at a time and names none in its click: the last one is
        // the one on screen.
        lastLink_ = notification.launchLink;
        return true;
    }

private:
    void onClicked() {
        if (!lastLink_.isEmpty())
            emit launched(lastLink_);
    }

    QPointer<QSystemTrayIcon> icon_;
    QString lastLink_;
};

} // namespace

std::unique_ptr<DesktopNotifier> createTrayNotifier(QSystemTrayIcon* icon) {
    return std::make_unique<TrayNotifier>(icon);
}

} // namespace tesk::platform
