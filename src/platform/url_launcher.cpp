#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace tesk::platform {
namespace {

UrlLauncher& launcherSlot() {
    static UrlLauncher launcher;
    return launcher;
}

} // namespace

bool launchUrl(const QUrl& url) {
    if (const auto& launcher = launcherSlot())
        return launcher(url);
    return QDesktopServices::openUrl(url);
}

void setUrlLauncher(UrlLauncher launcher) {
    launcherSlot() = std::move(launcher);
}

} // namespace tesk::platform
