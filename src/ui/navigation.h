#pragma once

#include "core/completer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tesk {

class RouteObserver;

// How navigateTo moves: pushed on top by default, replacing the current screen, or replacing
// the whole stack. `routeParams` reaches the route as its extra value (texts, flags, maps, lists
// or records of the models), so the screen reads it instead of the location's query.
struct NavigateOptions {
    bool replace = false;
    bool resetStack = false;
    std::optional<QVariantMap> routeParams;
    bool openAsLink = true;
};

// What screens and shared views see of the root navigator. The app's router implements it; the
// views cannot reach the app layer, so they go through this.
class Navigator {
public:
    virtual ~Navigator() = default;

    // Screen changes by route name, aliases and action names (see navigateTo below).
    virtual void navigateTo(const QString& name, QWidget* context, NavigateOptions options) = 0;

    // The whole stack replaced by the screens of `location`.
    virtual void go(const QString& location, QVariant extra = {}) = 0;
    virtual void goNamed(const QString& name, QVariant extra = {}) = 0;
    // The screen of `location` pushed on top.
    virtual void push(const QString& location, QVariant extra = {}) = 0;
    virtual void pushNamed(const QString& name, QVariant extra = {}) = 0;
    // The top screen replaced by the screen of the named route.
    virtual void pushReplacementNamed(const QString& name, QVariant extra = {}) = 0;

    virtual bool canPop() const = 0;
    virtual void pop() = 0;

    // The location of a named route ("/" for "home"), "" for an unknown name.
    virtual QString namedLocation(const QString& name) const = 0;
    // The matched location of the screen on top (path only), "" before the first screen.
    virtual QString currentPath() const = 0;
    // The full location of the screen on top (path and query).
    virtual QString currentLocation() const = 0;
    // The screens from the bottom of the stack to its top.
    virtual std::vector<QWidget*> screens() const = 0;

    virtual RouteObserver& routeObserver() = 0;
};

// The process's navigator; null until the root view has built its router.
Navigator* navigator();
void setNavigator(Navigator* navigator);

// The widget that holds the routed screens and the dialog overlay (the navigator key's context);
// null before the root view is up.
QWidget* navigatorContext();
void setNavigatorContext(QWidget* root);

// Announces every change of the navigator's context.
class NavigatorContextNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};
NavigatorContextNotifier& navigatorContextNotifier();
// The context once there is one (at once when there is), or null at `limit`.
QCoro::Task<QWidget*> waitForNavigatorContext(std::chrono::milliseconds limit);

// Whether `context` is still part of the view tree under the navigator's root.
bool isMounted(const QWidget* context);

// Moves to a route by name, or runs an action. Nothing happens for a missing context, one that
// is no longer on screen, or while no router is up.
void navigateTo(const QString& name, QWidget* context, NavigateOptions options = {});

// The route name a routed screen was built for; "" for any other widget.
inline constexpr const char* kRouteNameProperty = "teskRouteName";
QString routeNameOf(const QWidget* screen);
// Closes the routed screen that holds `view` when it is the top one and the navigator can go
// back.
void closeScreen(const QWidget* view);
// Ends a flow that began at the screen of route `previousRoute`: closes every screen above the
// topmost one of that route, then that one too when the navigator can go back. Without such a
// screen, closes down to the bottom one.
void closeFlowThrough(const QString& previousRoute);

// Acts on the answer of an upsell dialog: true opens "store" with `routeParams`, "share" opens
// "share", any other answer does nothing.
void openStoreOrShare(QWidget* context, const std::optional<QVariant>& answer,
                      std::optional<QVariantMap> routeParams = std::nullopt);

// Completed by the launch sequence once it has opened the first screen; until then every
// location is held on the start-up screen. Completes once per process.
Completer<>& startupCompleter();

// The link that started the process; a URI whose path is "/" when there was none.
QUrl& initialLink();

// Tells screens when another screen covers theirs and when theirs is on top again. The home
// screen subscribes to learn when it is hidden and shown.
class RouteObserver : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    // `screen` is the routed screen (or a widget inside it); the callbacks stop with it.
    void subscribe(QWidget* screen, Callback covered, Callback uncovered);
    void unsubscribe(QWidget* screen);

    // Called by the router.
    void notifyCovered(QWidget* screen);
    void notifyUncovered(QWidget* screen);

private:
    struct Subscription {
        QPointer<QWidget> subscriber;
        Callback covered;
        Callback uncovered;
    };
    std::vector<Subscription> subscriptions_;
};

} // namespace tesk
