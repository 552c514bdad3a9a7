#pragma once

#include "ui/navigation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;
class QWidget;

namespace tesk {

// What a redirect and a screen builder see of the location being opened.
struct RouterState {
    QUrl uri;                    // path and query
    QString matchedLocation;     // the path of the route that matched
    QString name;                // the matched route's name, "" when unnamed
    QVariantMap queryParameters; // last value of each query parameter, as text
    QVariant extra;              // whatever the navigation call handed over
};

// A redirect answers the location to go to instead, or none to stay.
using RouteRedirect = std::function<std::optional<QString>(const RouterState&)>;
using ScreenBuilder = std::function<QWidget*(const RouterState&)>;
using ErrorPageBuilder = std::function<QWidget*(const RouterState&)>;

struct Route {
    QString path; // absolute for top-level routes, relative for children
    std::optional<QString> name;
    RouteRedirect redirect;
    ScreenBuilder builder;
    std::vector<Route> children;
};

struct RouterConfig {
    std::vector<Route> routes;
    ErrorPageBuilder errorBuilder;
    RouteRedirect redirect; // applied to every location first
    int redirectLimit = 5;
};

// Named, nested routes over a stack of screens: locations (path, query, extra), a global and
// per-route redirects, go (the stack replaced), push, push-replacement and pop, and an error
// page for locations that match nothing. Screens stay alive while they are in the stack, so the
// ones below the top keep their state.
class Router : public QObject, public Navigator {
    Q_OBJECT
public:
    Router(QStackedWidget* stack, RouterConfig config, QObject* parent = nullptr);
    ~Router() override;

    // Navigator
    void navigateTo(const QString& name, QWidget* context, NavigateOptions options) override;
    void go(const QString& location, QVariant extra = {}) override;
    void goNamed(const QString& name, QVariant extra = {}) override;
    void push(const QString& location, QVariant extra = {}) override;
    void pushNamed(const QString& name, QVariant extra = {}) override;
    void pushReplacementNamed(const QString& name, QVariant extra = {}) override;
    void pushReplacement(const QString& location, QVariant extra = {});
    bool canPop() const override;
    void pop() override;
    QString namedLocation(const QString& name) const override;
    QString currentPath() const override;
    QString currentLocation() const override;
    std::vector<QWidget*> screens() const override;
    RouteObserver& routeObserver() override { return *observer_; }

    void setRouteObserver(RouteObserver* observer);
    // What navigateTo does with route names; the app's route table installs it.
    using NavigateHandler = std::function<void(Router&, const QString&, QWidget*, NavigateOptions)>;
    void setNavigateHandler(NavigateHandler handler) { navigateHandler_ = std::move(handler); }

    QWidget* currentScreen() const;
    int depth() const { return int(entries_.size()); }

signals:
    // The screen on top changed.
    void locationChanged(const QString& location);

private:
    struct Match {
        std::vector<const Route*> chain; // from the top-level route to the matched one
        std::vector<QString> locations;  // the full path of each route of the chain
    };
    struct Resolved {
        QString location;
        RouterState state; // of the last route of the chain
        Match match;
        bool error = false;
        bool redirected = false;
    };
    struct Entry {
        QString pageKey; // the matched location of the route that built it
        QString location;
        QPointer<QWidget> screen;
    };

    Resolved resolve(const QString& location, const QVariant& extra) const;
    std::optional<Match> matchPath(const QString& path) const;
    bool matchInto(const Route& route, const QString& base, const QString& path,
                   Match& match) const;
    RouterState stateFor(const QUrl& uri, const QString& matched, const Route* route,
                         const QVariant& extra) const;
    QWidget* buildScreen(const Resolved& resolved, size_t index) const;
    QWidget* buildError(const RouterState& state) const;
    std::vector<Entry> leafEntry(const Resolved& resolved) const;
    void install(std::vector<Entry> entries, QWidget* previousTop);
    void discard(Entry& entry);

    QStackedWidget* stack_;
    // Screens taken off the stack wait here, outside the view tree, until they are freed.
    std::unique_ptr<QWidget> discarded_;
    RouterConfig config_;
    std::vector<Entry> entries_;
    RouteObserver ownObserver_;
    RouteObserver* observer_ = &ownObserver_;
    NavigateHandler navigateHandler_;
};

// Splits a query into its parameters, last value winning, "+" read as a space.
QVariantMap parseQueryParameters(const QString& query);

} // namespace tesk
