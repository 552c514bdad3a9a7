/*
 * Hands a link to the registered LinkOpener or, in openLinkOrRoute, treats its text as a route
 * name when no opener is registered. The opener is looked up again at each call, and the catch
 * blocks turn its exceptions into false. With an opener present its answer is final, so a refused
 * or failed link does not go on to the route fallback from here.
 */
#include "ui/link_opening.h"

#include "core/async.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "ui/navigation.h"

#include <QWidget>

namespace tesk {
LinkOpener::~LinkOpener() = default;

QCoro::Task<bool> LinkOpener::canLaunch(QString) {
    co_return false;
}

QCoro::Task<bool> LinkOpener::launchExternalAs(QString link, QString) {
    return launchExternal(std::move(link));
}

void openAsRouteName(const QString& link, QWidget* context) {
    if (link.isEmpty())
        return;
    QString name = link;
    // Only one mark goes: "#store" becomes "store" and "##store" becomes "#store".
    if (name.startsWith(u'#'))
        name.remove(0, 1);
    NavigateOptions options;
    options.openAsLink = false;
    navigateTo(name, context ? context : navigatorContext(), std::move(options));
}

namespace {

QCoro::Task<bool> noLink() {
    co_return false;
}

} // namespace

QCoro::Task<bool> canOpenOutside(QString link) {
    auto opener = registry().get<LinkOpener>();
    if (!opener)
        co_return false;
    try {
        co_return co_await opener->canLaunch(std::move(link));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> canOpenConfiguredLink(const char* key) {
    const std::optional<QString> link = remoteConfigValue(key);
    if (!link)
        return noLink();
    return canOpenOutside(*link);
}

QCoro::Task<bool> openLinkOrRoute(QString link, OpenLinkOptions options) {
    if (auto opener = registry().get<LinkOpener>()) {
        try {
            co_return co_await opener->openLink(std::move(link), std::move(options));
        } catch (...) {
            co_return false;
        }
    }
    // Opening is asynchronous whoever opens it: a caller that closes its own screen right after
    // asking sees the route open after that, as with a real link check.
    const bool hadContext = !options.linkContext.isNull();
    co_await sleepFor(std::chrono::milliseconds(0));
    // The QPointer turns null if the screen is destroyed during the wait. hadContext tells that
    // case from a call without a context, for which openAsRouteName takes the navigator's own.
    if (hadContext && !options.linkContext)
        co_return false;
    openAsRouteName(link, options.linkContext.data());
    co_return false;
}

} // namespace tesk
