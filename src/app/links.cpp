/*
 * Moves links out of and into the client. An outgoing link has its placeholders filled, is tested
 * against the schemes in the settings and goes to an external app, followed by an analytics event;
 * text that fails the test is tried as a route name. Incoming texts are parsed and queued, and one
 * drain at a time waits for start-up, then turns them into navigations in order of arrival. The
 * queue lives in the service registry, and its generation number ends drains begun before a reset.
 * The launch link bypasses the queue through initialLink().
 */
#include "app/links.h"

#include "api/remote_content.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/version_range.h"
#include "platform/url_launcher.h"
#include "ui/navigation.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <utility>
#include <vector>

namespace tesk {
namespace {

const QString kDefaultEventName = QStringLiteral("launch_url");

// Contact entries whose route the remote menu rules may name.
const QStringList kMenuLinkNames = {QStringLiteral("liveChat"),       QStringLiteral("telegram"),
                                    QStringLiteral("telegramGroup"),  QStringLiteral("website"),
                                    QStringLiteral("featureRequest"), QStringLiteral("bugReport")};

// The event is dropped while analytics is not ready. Logging is detached, so opening a link does
// not wait for it.
void sendLaunchEvent(const QString& name, const Json& parameters) {
    if (!registry().isReady<AnalyticsService>())
        return;
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(name, parameters));
}

// The plus signs go first: "a+b%2Bc" gives "a b+c", while the other order would turn the encoded
// plus into a space too.
QString decodeQueryComponent(QString text) {
    text.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(text.toUtf8());
}

using QueryItems = std::vector<std::pair<QString, QString>>;

// The query's parameters in the order given, repeated names kept.
QueryItems queryItemsOf(const QUrl& link) {
    QueryItems items;
    // The query is split in its encoded form and decoded piece by piece, so an encoded "&" or "="
    // inside a value does not split it. "a=b=c" gives the value "b=c", and a bare name gets a null
    // string.
    const QString query = link.query(QUrl::FullyEncoded);
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equalsAt = pair.indexOf(u'=');
        items.emplace_back(decodeQueryComponent(equalsAt < 0 ? pair : pair.left(equalsAt)),
                           equalsAt < 0 ? QString() : decodeQueryComponent(pair.mid(equalsAt + 1)));
    }
    return items;
}

// The last of repeated names wins. A name without a value still gives a result, an empty one; only
// an absent name gives none.
std::optional<QString> lastValue(const QueryItems& items, const QString& name) {
    std::optional<QString> value;
    for (const auto& [key, text] : items) {
        if (key == name)
            value = text;
    }
    return value;
}

QStringList allValues(const QueryItems& items, const QString& name) {
    QStringList values;
    for (const auto& [key, text] : items) {
        if (key == name)
            values.push_back(text);
    }
    return values;
}

// Only one leading slash is dropped: "/a/b" gives "a" and "b", "/" gives no segments, and "/a/"
// keeps an empty last segment, so joining them again restores the trailing slash.
QStringList pathSegmentsOf(const QUrl& link) {
    QString path = link.path();
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty())
        return {};
    return path.split(u'/');
}

// The extra of a launch link's navigation: the start-up gate's flag, and the link's own
// parameters, which the screens would otherwise lose behind the flag. "prev" only ever comes
// from a navigation inside the client, never from a link.
QVariantMap launchExtra(const QueryItems& items) {
    QVariantMap extra;
    for (const auto& [key, text] : items) {
        if (key != QLatin1String("prev"))
            extra.insert(key, text);
    }
    // Inserted last, so a link parameter of the same name cannot replace the flag.
    extra.insert(QStringLiteral("initialized"), true);
    return extra;
}

// `draining` is true from the start of a drain to its end and keeps a second one from starting.
// `generation` rises with each reset, which is how a suspended drain learns that it is out of
// date.
struct IncomingLinkQueue {
    std::deque<QUrl> pending;
    bool draining = false;
    int generation = 0;
    QPointer<IncomingLinkSource> source;
    QMetaObject::Connection subscription;
    // The subscription's receiver: a fresh queue no longer hears the source the one before it
    // followed.
    QObject receiver;
};

IncomingLinkQueue& linkQueue() {
    return registry().instance<IncomingLinkQueue>();
}

// Whether the drain of `queue` in `generation` goes on: the queue is still the process's one
// and was not reset since.
bool isCurrentDrain(const std::shared_ptr<IncomingLinkQueue>& queue, int generation) {
    return registry().get<IncomingLinkQueue>() == queue && queue->generation == generation;
}

// `generation` is the queue's value when the drain was started, passed by value so that a later
// reset shows as a difference.
QCoro::Task<> drainIncomingLinks(int generation) {
    // Held by the drain across its waits: when the registry is reset meanwhile, it ends on a
    // queue of its own instead of one that is gone.
    linkQueue();
    const std::shared_ptr<IncomingLinkQueue> queue = registry().get<IncomingLinkQueue>();
    co_await startupCompleter();
    // Out of the completer's call: the launch sequence finishes its own step first.
    co_await sleepFor(std::chrono::milliseconds(0));
    // Tested again after each link, because handling one can suspend and a reset may come in
    // between. Links that arrive meanwhile join `pending` and are taken by this same loop.
    while (isCurrentDrain(queue, generation) && !queue->pending.empty()) {
        QUrl link = std::move(queue->pending.front());
        queue->pending.pop_front();
        // One failing link must not end the drain: `draining` would stay true, and later links
        // would be queued without being handled.
        try {
            co_await handleIncomingLink(std::move(link), false);
        } catch (...) {
            logDebug(QStringLiteral("incoming link: ") + describeError(std::current_exception()));
        }
    }
    // An outdated drain leaves the flag alone, since it may by now belong to a newer drain.
    if (isCurrentDrain(queue, generation))
        queue->draining = false;
}

void enqueueIncomingLink(const QString& text) {
    const auto link = parseLinkText(text);
    if (!link)
        return;
    auto& queue = linkQueue();
    queue.pending.push_back(*link);
    if (queue.draining)
        return;
    // Set before the drain is started, because a QCoro task runs at once up to its first
    // suspension.
    queue.draining = true;
    detach(drainIncomingLinks(queue.generation));
}

} // namespace

// --- Opening links ---------------------------------------------------------------------------

QStringList externalLinkSchemes() {
    // Lower-cased to match the lower-cased scheme that isLaunchableUrl looks up. The settings are
    // read on each call; with no schemes listed, no link can be launched.
    QStringList schemes;
    for (const QString& scheme : jsonStrings(settings().value("externalLinkSchemes")))
        schemes.push_back(scheme.toLower());
    return schemes;
}

bool isLaunchableUrl(const QUrl& url) {
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (!externalLinkSchemes().contains(scheme))
        return false;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return !url.toString().isEmpty();
}

Json launchEventParameters(const QUrl& uri, const Json& extra) {
    const int port = uri.port(0);
    QString text = uri.scheme() + QStringLiteral("://") + uri.host();
    if (port != 443 && port != 80 && port != 0)
        text += u':' + QString::number(port);
    text += uri.path(QUrl::FullyEncoded);
    Json parameters = Json::object();
    parameters["url"] = toStd(text);
    // Entries of `extra` win over "url" when the names match; anything but an object is ignored.
    if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            parameters[it.key()] = it.value();
    }
    return parameters;
}

QCoro::Task<bool> launchInExternalApp(QUrl uri) {
    if (!isLaunchableUrl(uri)) {
        logDebug(QStringLiteral("link not launched: scheme ") + uri.scheme());
        co_return false;
    }
    // A launcher registered as a service takes precedence over the platform call.
    if (auto launcher = registry().get<platform::UrlLauncher>())
        co_return launcher->launch(uri);
    co_return platform::launchUrl(uri);
}

// Exceptions are logged and become false, so the caller has only the bool to look at.
QCoro::Task<bool> launchExternalUrl(QString link, LaunchOptions options) {
    try {
        if (!options.expanded)
            link = fillPlaceholders(link);
        if (link.isEmpty())
            co_return false;
        const QUrl uri(link, QUrl::StrictMode);
        if (!uri.isValid())
            co_return false;
        const bool launched = co_await launchInExternalApp(uri);
        // An absent name means the default event, an empty one means no event. The event is sent
        // even when the launch itself reports false.
        const QString eventName = options.eventName.value_or(kDefaultEventName);
        if (!eventName.isEmpty())
            sendLaunchEvent(eventName, launchEventParameters(uri, options.eventParams));
        co_return launched;
    } catch (...) {
        logDebug(QStringLiteral("launch link: ") + describeError(std::current_exception()));
        co_return false;
    }
}

// Runs the same preparation and tests as launchExternalUrl without launching. A plain route name
// such as "home" is a relative URL and gives false.
QCoro::Task<bool> canOpenLink(QString link, bool expanded) {
    try {
        if (!expanded)
            link = fillPlaceholders(link);
        if (link.isEmpty())
            co_return false;
        const QUrl uri(link, QUrl::StrictMode);
        co_return uri.isValid() && isLaunchableUrl(uri);
    } catch (...) {
        co_return false;
    }
}

// Placeholders are filled once here, and both calls below are told so, which keeps filled-in text
// from being expanded again. The result is true once the link passes the test, whatever the launch
// returns, and false after the route attempt.
QCoro::Task<bool> openLinkOrRouteWithDesktop(QString link, OpenLinkOptions options) {
    try {
        if (!options.expanded)
            link = fillPlaceholders(link);
        // Noted before the wait: afterwards a closed screen's pointer is null, just like one that
        // was never given.
        const bool hadContext = !options.linkContext.isNull();
        if (co_await canOpenLink(link, true)) {
            LaunchOptions launch;
            launch.expanded = true;
            launch.eventParams = options.eventParams;
            launch.eventName = options.eventName;
            co_await launchExternalUrl(link, std::move(launch));
            co_return true;
        }
        // The screen that asked has closed meanwhile: nothing opens on its behalf.
        if (hadContext && !options.linkContext)
            co_return false;
        // Names that are no route or action end in the router doing nothing: links are off on
        // this second try, so nothing leaves the client from here.
        openAsRouteName(link, options.linkContext.data());
        co_return false;
    } catch (...) {
        logDebug(QStringLiteral("open link: ") + describeError(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<bool> DesktopLinkOpener::openLink(QString link, OpenLinkOptions options) {
    return openLinkOrRouteWithDesktop(std::move(link), std::move(options));
}

QCoro::Task<bool> DesktopLinkOpener::launchExternal(QString link) {
    return launchExternalUrl(std::move(link));
}

QCoro::Task<bool> DesktopLinkOpener::canLaunch(QString link) {
    return canOpenLink(std::move(link));
}

// The given name replaces the default event name; an empty one suppresses the event.
QCoro::Task<bool> DesktopLinkOpener::launchExternalAs(QString link, QString eventName) {
    LaunchOptions options;
    options.eventName = std::move(eventName);
    return launchExternalUrl(std::move(link), std::move(options));
}

// --- Incoming links --------------------------------------------------------------------------

QString linkArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--settings")) {
            ++i; // its value
            continue;
        }
        if (argument.startsWith(u'-'))
            continue;
        return argument;
    }
    return {};
}

// Strict mode rejects malformed text instead of repairing it. Relative text such as "/a" is
// accepted.
std::optional<QUrl> parseLinkText(const QString& text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QUrl link(text.trimmed(), QUrl::StrictMode);
    if (!link.isValid())
        return std::nullopt;
    return link;
}

// A second call replaces the earlier subscription, so an arriving link is not queued twice. The
// source is not owned: once it is destroyed, its pointer is null and Qt has already dropped the
// connection.
void initDeepLinks(IncomingLinkSource& source) {
    auto& queue = linkQueue();
    if (queue.source)
        QObject::disconnect(queue.subscription);
    queue.source = &source;
    queue.subscription =
        QObject::connect(&source, &IncomingLinkSource::linkArrived, &queue.receiver,
                         [](const QString& text) { enqueueIncomingLink(text); });
    if (const auto launch = parseLinkText(source.launchLink()))
        initialLink() = *launch;
}

void resetIncomingLinks() {
    auto& queue = linkQueue();
    if (queue.source)
        QObject::disconnect(queue.subscription);
    queue.source = nullptr;
    queue.pending.clear();
    queue.draining = false;
    // Ends a drain that is still waiting; with `draining` cleared, the next link can start a new
    // one at once.
    ++queue.generation;
}

// As an example, the path "/open/a/b" with the query "push=x&x-id=5" first navigates to "/a/b",
// query included, then pushes the route "x" with the parameter id=5.
QCoro::Task<> handleIncomingLink(QUrl link, bool fromLaunch) {
    // 1. No screen: the link is dropped.
    QPointer<QWidget> context = navigatorContext();
    if (!context || !isMounted(context) || !navigator())
        co_return;

    // 2. The version window.
    QueryItems query = queryItemsOf(link);
    const QUrl fallback(lastValue(query, QStringLiteral("fallback")).value_or(QStringLiteral("/")),
                        QUrl::StrictMode);
    if (fallback.isValid() &&
        isVersionOutsideRange(
            lastValue(query, QStringLiteral("max_version")).value_or(QString()),
            lastValue(query, QStringLiteral("min_version")).value_or(QString()))) {
        link = fallback;
        // Read again, so the pushed routes and the launch extra come from the fallback and not
        // from the link it replaced.
        query = queryItemsOf(link);
    }

    // 3. The path.
    QStringList segments = pathSegmentsOf(link);
    // Only the first segment is dropped: "/open/shop" becomes "/shop", and "/open" alone becomes
    // "/".
    if (!segments.isEmpty() &&
        (segments.first() == QLatin1String("open") || segments.first() == QLatin1String("launch") ||
         segments.first() == QLatin1String("launchapp")))
        segments.removeFirst();
    QString path = QStringLiteral("/") + segments.join(u'/');
    const QString pushPath = QStringLiteral("/push");

    // 4. The main navigation.
    if (path != pushPath || fromLaunch) {
        const QString queryPart =
            link.hasQuery() ? QStringLiteral("?") + link.query(QUrl::FullyEncoded) : QString();
        const QString fragmentPart = link.hasFragment()
                                         ? QStringLiteral("#") + link.fragment(QUrl::FullyEncoded)
                                         : QString();
        // A launch link to the start-up screen's own location goes to "/" too, instead of leading
        // back to that screen.
        if (path == pushPath ||
            (fromLaunch && path == navigator()->namedLocation(QStringLiteral("init"))))
            path = QStringLiteral("/");
        const QString target = path + queryPart + fragmentPart;
        const QVariant extra = fromLaunch ? QVariant(launchExtra(query)) : QVariant();
        Navigator* nav = navigator();
        // The target is already showing with something beneath it, so the client goes home first
        // and enters the target from there after a pause. The window may close during that pause,
        // hence the second check and the fresh navigator lookup.
        if (nav->currentPath() == path && nav->canPop()) {
            nav->goNamed(QStringLiteral("home"), extra);
            co_await sleepFor(kReopenDelay);
            if (!context || !isMounted(context) || !navigator())
                co_return;
            navigator()->go(target, extra);
        } else {
            nav->go(target, extra);
        }
    }

    // 5. The pushed routes, in the order given, once the main navigation has settled.
    const QStringList pushes = allValues(query, QStringLiteral("push"));
    // An empty last "push" cancels the whole list: "push=a&push=" opens nothing.
    if (pushes.isEmpty() || pushes.last().isEmpty())
        co_return;
    for (const QString& pushed : pushes) {
        if (!context || !isMounted(context))
            co_return;
        // Parameters belong to a pushed route by prefix, and the prefix uses the name as given in
        // the link, even when the route is replaced below.
        const QString prefix = pushed + u'-';
        QVariantMap params;
        for (const auto& [key, text] : query) {
            if (key.startsWith(prefix))
                params.insert(key.mid(prefix.size()), text);
        }
        // At launch the start-up gate is still closed; the pushed screens pass it as the main
        // navigation did.
        if (fromLaunch)
            params.insert(QStringLiteral("initialized"), true);
        QString route = pushed;
        // The remote menu may supply another route for these names; without a non-empty one, the
        // name itself is used.
        if (kMenuLinkNames.contains(pushed)) {
            if (auto menus = registry().get<MenuContent>()) {
                if (auto resolved = menus->menuLinkRoute(pushed); resolved && !resolved->isEmpty())
                    route = *resolved;
            }
        }
        NavigateOptions options;
        options.routeParams = std::move(params);
        navigateTo(route, context, std::move(options));
    }
}

} // namespace tesk
