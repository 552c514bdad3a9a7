#pragma once

#include <QUrl>

namespace tesk::platform {

// Hands a URL to the desktop's own handler of its scheme (the browser, the mail program).
// Answers whether the desktop took it. Callers decide beforehand which URLs may go out.
bool launchUrl(const QUrl& url);

// What opens a URL outside the client. The root registers none and the desktop's handler is
// used; a test registers one that records the URLs instead of starting programs.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool launch(const QUrl& url) = 0;
};

} // namespace tesk::platform
