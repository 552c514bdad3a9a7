/*
 * Passes the URL straight to QDesktopServices and returns its answer unchanged.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace tesk::platform {

bool launchUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace tesk::platform
