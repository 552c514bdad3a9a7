/*
 * Turns a location string into a chain of nested routes and keeps the stacked widget in step with
 * the result. Every navigation call passes through the same stages: resolve follows redirects and
 * matches the path, screens are built for the entries that need one, and install swaps in the new
 * list of entries. Until install runs, entries_ is left untouched, so install can compare old and
 * new by widget pointer to decide what to discard, add or report to the observer. Named calls
 * first look up a path and then join the same route.
 */
#include "app/router.h"

#include "core/logging.h"

#include <QLabel>
#include <QStackedWidget>
#include <QUrlQuery>

#include <algorithm>
#include <set>

namespace tesk {
namespace {

// Locations always start with "/" and carry no trailing "/" (except the root itself).
QString normaliseLocation(const QString& location) {
    // "settings/?a=1" becomes "/settings?a=1", and an empty location becomes "/". The query is
    // split off first so that a slash ending a query value is kept.
    QString text = location.trimmed();
    if (!text.startsWith(u'/'))
        text.prepend(u'/');
    const qsizetype queryAt = text.indexOf(u'?');
    QString path = queryAt < 0 ? text : text.left(queryAt);
    const QString rest = queryAt < 0 ? QString() : text.mid(queryAt);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path + rest;
}

// An absolute path ignores the base, even for a child route. Otherwise "/" and "a" give "/a", and
// "/a" and "b" give "/a/b"; the root is treated apart to avoid "//a". The result is never empty.
QString joinPath(const QString& base, const QString& path) {
    if (path.startsWith(u'/'))
        return path;
    if (base.isEmpty() || base == QLatin1String("/"))
        return QStringLiteral("/") + path;
    return base + u'/' + path;
}

// Cutting the query before the fragment handles either order: "/a?b#c" and "/a#b?c" both give
// "/a".
QString pathOf(const QString& location) {
    const qsizetype queryAt = location.indexOf(u'?');
    QString path = queryAt < 0 ? location : location.left(queryAt);
    const qsizetype fragmentAt = path.indexOf(u'#');
    if (fragmentAt >= 0)
        path.truncate(fragmentAt);
    return path;
}

// The plus signs are replaced before percent decoding, so an encoded plus survives: "a+b%2Bc"
// becomes "a b+c".
QString decodeQueryComponent(QString text) {
    text.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Searches depth first, a parent before its children, so the first of two routes with the same
// name wins. `found` is written only on success.
bool findNamed(const std::vector<Route>& routes, const QString& base, const QString& name,
               QString& found) {
    for (const Route& route : routes) {
        const QString full = joinPath(base, route.path);
        if (route.name && *route.name == name) {
            found = full;
            return true;
        }
        if (findNamed(route.children, full, name, found))
            return true;
    }
    return false;
}

} // namespace

QVariantMap parseQueryParameters(const QString& query) {
    QVariantMap parameters;
    if (query.isEmpty())
        return parameters;
    const QStringList pairs = query.split(u'&', Qt::SkipEmptyParts);
    for (const QString& pair : pairs) {
        // Only the first "=" separates: "a=b=c" gives "a" the value "b=c". A bare "flag" is kept
        // with a null string as its value.
        const qsizetype equalsAt = pair.indexOf(u'=');
        const QString name = decodeQueryComponent(equalsAt < 0 ? pair : pair.left(equalsAt));
        const QString value =
            equalsAt < 0 ? QString() : decodeQueryComponent(pair.mid(equalsAt + 1));
        parameters.insert(name, value);
    }
    return parameters;
}

// discarded_ is a widget without a parent that is never shown, so a QApplication must exist before
// a router is constructed.
Router::Router(QStackedWidget* stack, RouterConfig config, QObject* parent)
    : QObject(parent), stack_(stack), discarded_(std::make_unique<QWidget>()),
      config_(std::move(config)) {}

// Screens still waiting in discarded_ are deleted with it as its children; those on the stack
// belong to the stacked widget.
Router::~Router() = default;

// Null falls back to the router's own observer, so observer_ is never null and install can call it
// unchecked. The caller keeps ownership and must keep the observer alive while it is set.
void Router::setRouteObserver(RouteObserver* observer) {
    observer_ = observer ? observer : &ownObserver_;
}

void Router::navigateTo(const QString& name, QWidget* context, NavigateOptions options) {
    if (navigateHandler_)
        navigateHandler_(*this, name, context, std::move(options));
}

// `route` is null for the global redirect and for error pages, which leaves the name empty.
RouterState Router::stateFor(const QUrl& uri, const QString& matched, const Route* route,
                             const QVariant& extra) const {
    RouterState state;
    state.uri = uri;
    state.matchedLocation = matched;
    state.name = route && route->name ? *route->name : QString();
    // The query stays encoded until it has been split, so "a=x%26y" yields one parameter with the
    // value "x&y" instead of breaking at the ampersand.
    state.queryParameters = parseQueryParameters(uri.query(QUrl::FullyEncoded));
    state.extra = extra;
    return state;
}

// Depth-first search that records the route and full path of each level. On success the chain runs
// from the top-level route to the match: "/", "/a", "/a/b". On failure the chain is left as it was
// on entry, so the next sibling can be tried with it. Paths are compared as exact text.
bool Router::matchInto(const Route& route, const QString& base, const QString& path,
                       Match& match) const {
    const QString full = joinPath(base, route.path);
    // The chain points into config_.routes, so the route vectors must not change while a Match is
    // in use.
    match.chain.push_back(&route);
    match.locations.push_back(full);
    if (full == path)
        return true;
    // The added slash keeps "/ab" from being searched under "/a". The root already ends in one,
    // and a second would match nothing.
    const QString prefix = full == QLatin1String("/") ? full : full + u'/';
    if (path.startsWith(prefix)) {
        for (const Route& child : route.children) {
            if (matchInto(child, full, path, match))
                return true;
        }
    }
    match.chain.pop_back();
    match.locations.pop_back();
    return false;
}

std::optional<Router::Match> Router::matchPath(const QString& path) const {
    for (const Route& route : config_.routes) {
        Match match;
        if (matchInto(route, QString(), path, match))
            return match;
    }
    return std::nullopt;
}

// Repeats redirecting and matching until a location stands. When `error` is set the match is
// empty, so callers must test it before they touch the chain.
Router::Resolved Router::resolve(const QString& location, const QVariant& extra) const {
    Resolved resolved;
    QString current = normaliseLocation(location);
    std::set<QString> visited{current};
    int redirects = 0;

    // A redirect to another location starts over there; too many in a row, or a loop, is an
    // error page rather than a hang.
    auto follow = [&](const std::optional<QString>& target) -> int {
        if (!target)
            return 0;
        const QString next = normaliseLocation(*target);
        // A redirect to the current location counts as staying. Without this test it would be
        // found in `visited` and end as an error.
        if (next == current)
            return 0;
        // The count covers global and route redirects together: with a limit of 5 the sixth hop
        // fails. A loop from "/a" to "/b" and back fails on its second hop, since the starting
        // location is in `visited` too.
        if (++redirects > config_.redirectLimit || visited.count(next)) {
            logDebug(QStringLiteral("router: too many redirects from ") + location);
            return -1;
        }
        visited.insert(next);
        current = next;
        resolved.redirected = true;
        return 1;
    };

    for (;;) {
        const QUrl uri(current);
        const QString path = pathOf(current);
        resolved.location = current;
        // Runs before matching, so it can also redirect a location that no route matches.
        if (config_.redirect) {
            const int step = follow(config_.redirect(stateFor(uri, path, nullptr, extra)));
            if (step < 0) {
                resolved.error = true;
                resolved.state = stateFor(uri, path, nullptr, extra);
                return resolved;
            }
            if (step > 0)
                continue;
        }
        auto match = matchPath(path);
        if (!match) {
            resolved.error = true;
            resolved.state = stateFor(uri, path, nullptr, extra);
            return resolved;
        }
        bool restarted = false;
        // Redirects run from the outermost route inwards, so a parent can turn a location away
        // before its child's redirect is asked. The first one that moves on ends the loop, because
        // this chain belongs to the old location.
        for (size_t i = 0; i < match->chain.size(); ++i) {
            const Route* route = match->chain[i];
            if (!route->redirect)
                continue;
            const int step =
                follow(route->redirect(stateFor(uri, match->locations[i], route, extra)));
            if (step < 0) {
                resolved.error = true;
                resolved.state = stateFor(uri, path, nullptr, extra);
                return resolved;
            }
            if (step > 0) {
                restarted = true;
                break;
            }
        }
        if (restarted)
            continue;
        resolved.match = std::move(*match);
        // Reads the chain from `resolved`, since `match` was moved from on the line before.
        resolved.state =
            stateFor(uri, resolved.match.locations.back(), resolved.match.chain.back(), extra);
        return resolved;
    }
}

// Gives a widget even when the error builder is absent, returns null or throws. It has no parent
// when it is the fallback label; install hands it to the stack.
QWidget* Router::buildError(const RouterState& state) const {
    QWidget* screen = nullptr;
    if (config_.errorBuilder) {
        try {
            screen = config_.errorBuilder(state);
        } catch (...) {
            screen = nullptr;
        }
    }
    if (!screen)
        screen = new QLabel(QStringLiteral("404"));
    return screen;
}

// Each level gets a state with its own path and name but the query and extra of the whole
// location. A route without a builder, or one whose builder fails, shows the error page.
QWidget* Router::buildScreen(const Resolved& resolved, size_t index) const {
    const Route* route = resolved.match.chain[index];
    const RouterState state =
        stateFor(resolved.state.uri, resolved.match.locations[index], route, resolved.state.extra);
    QWidget* screen = nullptr;
    if (route->builder) {
        try {
            screen = route->builder(state);
        } catch (...) {
            screen = nullptr;
        }
    }
    return screen ? screen : buildError(state);
}

// Builds only the last route of the chain: pushing "/a/b" adds one screen, where go may also build
// those of its parents.
std::vector<Router::Entry> Router::leafEntry(const Resolved& resolved) const {
    if (resolved.error)
        return {Entry{pathOf(resolved.location), resolved.location, buildError(resolved.state)}};
    const size_t last = resolved.match.chain.size() - 1;
    return {Entry{resolved.match.locations[last], resolved.location, buildScreen(resolved, last)}};
}

void Router::discard(Entry& entry) {
    if (QWidget* screen = entry.screen) {
        stack_->removeWidget(screen);
        // Off the view tree at once (so it no longer counts as mounted), freed once the event
        // that led here has been handled: the screen may be the sender of that event.
        screen->hide();
        screen->setParent(discarded_.get());
        screen->deleteLater();
    }
    entry.screen = nullptr;
}

// `entries` is the complete new stack, bottom first. A screen present in both lists is kept; the
// others are discarded. Callers read `previousTop` before building the list, and it stays valid
// here because discard defers deletion.
void Router::install(std::vector<Entry> entries, QWidget* previousTop) {
    std::vector<QWidget*> kept;
    kept.reserve(entries.size());
    for (const Entry& entry : entries)
        kept.push_back(entry.screen);
    // Taken before entries_ is replaced, so that a screen returning to the top can be told from
    // one just built.
    std::vector<QWidget*> before = screens();
    for (Entry& old : entries_) {
        if (std::find(kept.begin(), kept.end(), old.screen.data()) == kept.end())
            discard(old);
    }
    entries_ = std::move(entries);
    for (const Entry& entry : entries_) {
        if (entry.screen && stack_->indexOf(entry.screen) < 0)
            stack_->addWidget(entry.screen);
    }
    QWidget* top = currentScreen();
    if (top)
        stack_->setCurrentWidget(top);

    // Pushing B over A reports A as covered and says nothing of B; popping B reports A as
    // uncovered. A screen that leaves the stack gets no call.
    if (previousTop && previousTop != top &&
        std::find(kept.begin(), kept.end(), previousTop) != kept.end())
        observer_->notifyCovered(previousTop);
    if (top && top != previousTop && std::find(before.begin(), before.end(), top) != before.end())
        observer_->notifyUncovered(top);
    // Emitted last, so slots see the finished stack, and on every install, even when the same
    // screen stays on top and only its query differs.
    emit locationChanged(currentLocation());
}

void Router::go(const QString& location, QVariant extra) {
    const Resolved resolved = resolve(location, extra);
    QWidget* previousTop = currentScreen();
    std::vector<Entry> entries;
    if (resolved.error) {
        entries = leafEntry(resolved);
    } else {
        // Screens whose route matched at the same depth stay, with their state, as the pages
        // of a declarative navigator do; the others are built anew.
        bool reusing = true;
        // With "/", "/a", "/a/b" on the stack, going to "/a/c" keeps the first two screens and
        // builds the third. After the first difference everything deeper is rebuilt. A kept
        // screen's builder is not called again, so a new query or extra does not reach it that
        // way.
        for (size_t i = 0; i < resolved.match.chain.size(); ++i) {
            const QString& key = resolved.match.locations[i];
            const bool last = i + 1 == resolved.match.chain.size();
            // Only the top entry carries the query; those below hold their plain path, which
            // becomes the current location after a pop.
            const QString entryLocation = last ? resolved.location : key;
            if (reusing && i < entries_.size() && entries_[i].pageKey == key &&
                entries_[i].screen) {
                entries.push_back(entries_[i]);
                entries.back().location = entryLocation;
                continue;
            }
            reusing = false;
            entries.push_back(Entry{key, entryLocation, buildScreen(resolved, i)});
        }
    }
    install(std::move(entries), previousTop);
}

void Router::goNamed(const QString& name, QVariant extra) {
    const QString location = namedLocation(name);
    if (location.isEmpty()) {
        logDebug(QStringLiteral("router: no route named ") + name);
        return;
    }
    go(location, std::move(extra));
}

void Router::push(const QString& location, QVariant extra) {
    const Resolved resolved = resolve(location, extra);
    // A push that a redirect sent to the screen already on top (the start-up gate holding every
    // location on the start-up screen) would only stack a copy of it.
    if (resolved.redirected && !entries_.empty() && resolved.location == currentLocation())
        return;
    QWidget* previousTop = currentScreen();
    std::vector<Entry> entries = entries_;
    for (Entry& entry : leafEntry(resolved))
        entries.push_back(std::move(entry));
    install(std::move(entries), previousTop);
}

void Router::pushNamed(const QString& name, QVariant extra) {
    const QString location = namedLocation(name);
    if (location.isEmpty()) {
        logDebug(QStringLiteral("router: no route named ") + name);
        return;
    }
    push(location, std::move(extra));
}

void Router::pushReplacement(const QString& location, QVariant extra) {
    if (entries_.empty()) {
        go(location, std::move(extra));
        return;
    }
    const Resolved resolved = resolve(location, extra);
    if (resolved.redirected && resolved.location == currentLocation())
        return;
    QWidget* previousTop = currentScreen();
    std::vector<Entry> entries = entries_;
    // Dropping the entry from the copy is enough: install finds its screen missing from the new
    // list and discards it.
    entries.pop_back();
    for (Entry& entry : leafEntry(resolved))
        entries.push_back(std::move(entry));
    install(std::move(entries), previousTop);
}

void Router::pushReplacementNamed(const QString& name, QVariant extra) {
    const QString location = namedLocation(name);
    if (location.isEmpty()) {
        logDebug(QStringLiteral("router: no route named ") + name);
        return;
    }
    pushReplacement(location, std::move(extra));
}

// The bottom screen can't be popped, so pop never empties the stack.
bool Router::canPop() const {
    return entries_.size() > 1;
}

void Router::pop() {
    if (!canPop())
        return;
    QWidget* previousTop = currentScreen();
    std::vector<Entry> entries = entries_;
    entries.pop_back();
    install(std::move(entries), previousTop);
}

// Empty means no such route; a found path has at least "/", so callers can rely on that test.
QString Router::namedLocation(const QString& name) const {
    QString found;
    findNamed(config_.routes, QString(), name, found);
    return found;
}

QString Router::currentPath() const {
    return entries_.empty() ? QString() : entries_.back().pageKey;
}

QString Router::currentLocation() const {
    return entries_.empty() ? QString() : entries_.back().location;
}

// Skips screens deleted elsewhere, so the list can be shorter than depth().
std::vector<QWidget*> Router::screens() const {
    std::vector<QWidget*> result;
    for (const Entry& entry : entries_) {
        if (entry.screen)
            result.push_back(entry.screen);
    }
    return result;
}

QWidget* Router::currentScreen() const {
    return entries_.empty() ? nullptr : entries_.back().screen.data();
}

} // namespace tesk
