#pragma once

#include <QUrl>

#include <functional>

namespace tesk::platform {

// Hands a URL to the desktop's own handler of its scheme (the browser, the mail program).
// Answers whether the desktop took it. Callers decide beforehand which URLs may go out.
bool launchUrl(const QUrl& url);

// Replaces what launchUrl does (tests record the URLs instead of starting programs); none
// restores the desktop's handler.
using UrlLauncher = std::function<bool(const QUrl&)>;
void setUrlLauncher(UrlLauncher launcher);

} // namespace tesk::platform
