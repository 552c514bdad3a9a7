/*
 * Gives views access to the root navigator without knowing the router behind it. The navigator,
 * its root widget, the startup completer and the initial link live as registry instances, which
 * the free functions read and write. The closing helpers work on the navigator's list of screens,
 * whose last entry is the top one, while navigateTo first checks that the context still hangs
 * under the root. RouteObserver is separate from this state and keeps its own list of callbacks.
 */
#include "ui/navigation.h"

#include "core/async.h"
#include "core/service_registry.h"

#include <QWidget>

#include <algorithm>

namespace tesk {
namespace {

// The navigator the root view built and the widget that holds its screens.
struct NavigatorSlot {
    Navigator* navigator = nullptr;
    QPointer<QWidget> root;
};

NavigatorSlot& navigatorSlot() {
    return registry().instance<NavigatorSlot>();
}

// Held by the launch sequence until it has opened the first screen.
struct StartupGate {
    Completer<> completer;
};

// Holds "/" until a caller assigns another link through the reference that initialLink() returns.
struct InitialLink {
    QUrl link{QStringLiteral("/")};
};

// The type is checked first because toBool() also converts numbers and texts: 1 or "yes" would
// otherwise count as a true answer.
bool isTrueAnswer(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// isAncestorOf does not count the widget itself, hence the separate comparison. A destroyed
// subscriber arrives here as null and matches no screen.
bool holdsSubscriber(const QWidget* screen, const QWidget* subscriber) {
    return subscriber && screen && (subscriber == screen || screen->isAncestorOf(subscriber));
}

} // namespace

Navigator* navigator() {
    return navigatorSlot().navigator;
}

void setNavigator(Navigator* navigator) {
    navigatorSlot().navigator = navigator;
}

QWidget* navigatorContext() {
    return navigatorSlot().root;
}

void setNavigatorContext(QWidget* root) {
    auto& slot = navigatorSlot();
    // Setting the same root again announces nothing. A new one is stored before the signal goes
    // out, so listeners such as waitForNavigatorContext already read the new value.
    if (slot.root == root)
        return;
    slot.root = root;
    emit navigatorContextNotifier().changed();
}

NavigatorContextNotifier& navigatorContextNotifier() {
    return registry().instance<NavigatorContextNotifier>();
}

QCoro::Task<QWidget*> waitForNavigatorContext(std::chrono::milliseconds limit) {
    auto present = [] { return navigatorContext() != nullptr; };
    co_await waitForCondition(&navigatorContextNotifier(), &NavigatorContextNotifier::changed,
                              std::move(present), limit);
    // Read afresh after the wait, which gives the root that arrived or null when the limit ran out
    // first.
    co_return navigatorContext();
}

bool isMounted(const QWidget* context) {
    const QWidget* root = navigatorContext();
    if (!context || !root)
        return false;
    return context == root || root->isAncestorOf(context);
}

QString routeNameOf(const QWidget* screen) {
    return screen ? screen->property(kRouteNameProperty).toString() : QString();
}

void closeScreen(const QWidget* view) {
    Navigator* nav = navigator();
    if (!nav || !view)
        return;
    const std::vector<QWidget*> screens = nav->screens();
    if (screens.empty())
        return;
    QWidget* top = screens.back();
    // A view on a covered screen closes nothing, so a late call cannot pop a screen that was
    // opened above it in the meantime.
    if ((top == view || top->isAncestorOf(view)) && nav->canPop())
        nav->pop();
}

void closeFlowThrough(const QString& previousRoute) {
    Navigator* nav = navigator();
    if (!nav)
        return;
    // With the stack home, A, B, C and previousRoute A, the loop pops C and B and stops at A; the
    // step after it pops A and leaves home. The screens are read again in each round because pop()
    // changes them.
    while (nav->canPop()) {
        const std::vector<QWidget*> screens = nav->screens();
        if (screens.empty() || routeNameOf(screens.back()) == previousRoute)
            break;
        nav->pop();
    }
    const std::vector<QWidget*> screens = nav->screens();
    // The route is compared once more because the loop also ends when nothing can be popped,
    // possibly with another route on top.
    if (!screens.empty() && routeNameOf(screens.back()) == previousRoute && nav->canPop())
        nav->pop();
}

void navigateTo(const QString& name, QWidget* context, NavigateOptions options) {
    if (auto* nav = navigator(); nav && isMounted(context))
        nav->navigateTo(name, context, std::move(options));
}

void openStoreOrShare(QWidget* context, const std::optional<QVariant>& answer,
                      std::optional<QVariantMap> routeParams) {
    if (!answer)
        return;
    if (isTrueAnswer(*answer)) {
        NavigateOptions options;
        options.routeParams = std::move(routeParams);
        navigateTo(QStringLiteral("store"), context, std::move(options));
    } else if (answer->typeId() == QMetaType::QString &&
               answer->toString() == QLatin1String("share")) {
        // The route parameters go to the store only; the share screen opens with default options.
        navigateTo(QStringLiteral("share"), context);
    }
}

Completer<>& startupCompleter() {
    return registry().instance<StartupGate>().completer;
}

QUrl& initialLink() {
    return registry().instance<InitialLink>().link;
}

void RouteObserver::subscribe(QWidget* screen, Callback covered, Callback uncovered) {
    if (!screen)
        return;
    // A screen has one subscription at most: subscribing again replaces the callbacks instead of
    // calling both sets.
    unsubscribe(screen);
    subscriptions_.push_back({screen, std::move(covered), std::move(uncovered)});
}

void RouteObserver::unsubscribe(QWidget* screen) {
    std::erase_if(subscriptions_, [screen](const Subscription& subscription) {
        // Entries whose widget has been destroyed are swept out here as well, whichever screen is
        // being removed.
        return !subscription.subscriber || subscription.subscriber == screen;
    });
}

void RouteObserver::notifyCovered(QWidget* screen) {
    // Copies: a callback may subscribe or unsubscribe.
    const auto subscriptions = subscriptions_;
    for (const auto& subscription : subscriptions) {
        if (holdsSubscriber(screen, subscription.subscriber) && subscription.covered)
            subscription.covered();
    }
}

void RouteObserver::notifyUncovered(QWidget* screen) {
    // Copied as in notifyCovered. A subscription removed by an earlier callback of the same round
    // is still called, but one whose widget was destroyed is skipped, since its QPointer in the
    // copy is null.
    const auto subscriptions = subscriptions_;
    for (const auto& subscription : subscriptions) {
        if (holdsSubscriber(screen, subscription.subscriber) && subscription.uncovered)
            subscription.uncovered();
    }
}

} // namespace tesk
