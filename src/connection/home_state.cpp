/*
 * Keeps what the home screen shows in step with the tunnel: app context signals, two repeating
 * timers and the application becoming active update cached flags, and changed() tells the view to
 * rebuild. A view attaches first and then calls initHomePage(), which connects the listeners once
 * and starts the timers; detaching the last view undoes both through stop(). A report that the
 * node fell silent leads to a recheck, and its dialog shares failureTold_ with the
 * connection-failed dialog, so one failure is told once. Coroutines can outlive the state, so they
 * hold a QPointer and test it after each wait.
 */
#include "connection/home_state.h"

#include "account/user_model.h"
#include "account/user_tier.h"
#include "api/api_environment.h"
#include "api/host_lists.h"
#include "api/remote_config.h"
#include "api/remote_content.h"
#include "connection/nodes_model.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/preference_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QGuiApplication>

#include <algorithm>

namespace tesk {
namespace {

// The parameters are taken by value because the caller detaches this coroutine and returns before
// the lookup ends; references would dangle.
QCoro::Task<> resolveConnectionPicture(QPointer<HomeState> state, QString assetTemplate,
                                       std::function<void(std::optional<QString>)> take) {
    std::optional<QString> path = co_await resolveAliasedAssetPath(assetTemplate);
    if (state)
        take(std::move(path));
}

void runSilentHostCheckDetached() {
    if (auto check = registry().get<HomeHostCheck>())
        detach(check->runSilentHostCheck());
}

} // namespace

// The derived view is already destroyed here, so detachView() may use only the address and the
// link, never a virtual method of the view.
HomeView::~HomeView() {
    if (attachedTo_)
        attachedTo_->detachView(*this);
}

HomeHostCheck::~HomeHostCheck() = default;

HomeTimings& homeTimings() {
    return registry().instance<HomeTimings>();
}

QString statusKeyFor(bool cancelRequested, bool busy, bool tunneled, bool connected,
                     InternetState internet) {
    // Tested first, since a running tunnel that is busy would otherwise read as connecting while
    // the user is cancelling.
    if (cancelRequested && busy)
        return home_status::disconnecting;
    if (!tunneled)
        return busy ? home_status::disconnecting : home_status::disconnected;
    if (busy)
        return home_status::connecting;
    // A failed test also reads as connected: with tunneled true, busy false and connected false,
    // Failed gives "connected" and only Untested gives "connecting".
    return connected || internet != InternetState::Untested ? home_status::connected
                                                            : home_status::connecting;
}

QString connectionPictureTemplate(bool secondBrand, bool globalMode) {
    return QStringLiteral("assets/images/themes/") +
           (secondBrand ? QStringLiteral("tesk") : QStringLiteral("velmora")) +
           QStringLiteral("/connection") + (globalMode ? QStringLiteral("_global") : QString()) +
           QStringLiteral(".png");
}

// An access that yields no tier equals neither Vip nor Free, so it loses a vip selection but keeps
// a regular one.
bool selectionLosesTier(bool hasRecord, const std::optional<QString>& accessType,
                        const QString& selectionType) {
    const std::optional<UserTier> access = parseUserTier(accessType);
    if (!hasRecord || access == UserTier::Vip)
        return false;
    const std::optional<UserTier> selection = parseUserTier(selectionType);
    return selection == UserTier::Vip ||
           (selection == UserTier::Regular && access == UserTier::Free);
}

HomeState::HomeState(QObject* parent)
    : QObject(parent), context_(registry().get<AppContext>()),
      preferences_(registry().get<PreferenceStore>()) {
    // The other methods use context_ without a null test, so a private context stands in when none
    // is registered.
    if (!context_)
        context_ = std::make_shared<AppContext>();
    if (!preferences_)
        preferences_ = preferenceStoreInstance();
}

// The views are not owned. Clearing their links keeps a view that is destroyed later from calling
// into a dead state.
HomeState::~HomeState() {
    for (HomeView* view : views_)
        view->attachedTo_ = nullptr;
}

void HomeState::attachView(HomeView& view) {
    // Attaching again keeps the view's place in the list; it does not become the newest.
    if (view.attachedTo_ == this)
        return;
    if (view.attachedTo_)
        view.attachedTo_->detachView(view);
    view.attachedTo_ = this;
    views_.push_back(&view);
}

void HomeState::detachView(HomeView& view) {
    const auto found = std::find(views_.begin(), views_.end(), &view);
    if (found == views_.end())
        return;
    views_.erase(found);
    view.attachedTo_ = nullptr;
    // With another view left, the listeners and timers run on and view() falls back to the one
    // attached before.
    if (views_.empty())
        stop();
}

HomeView* HomeState::mountedView() const {
    HomeView* shown = view();
    return shown && shown->isMounted() ? shown : nullptr;
}

// Leaves isBusy, statusKey and failureTold_ alone, because a toggle can go on without a view.
// Clearing started_ lets the next initHomePage() connect the listeners again.
void HomeState::stop() {
    for (const QMetaObject::Connection& listener : listeners_)
        disconnect(listener);
    listeners_.clear();
    started_ = false;
    nodeRecheck_ = false;
    delete userRefreshTimer_;
    userRefreshTimer_ = nullptr;
    delete hostRetryTimer_;
    hostRetryTimer_ = nullptr;
}

bool HomeState::showsInternetUnverified() const {
    return lastTunneled && lastInternetState == InternetState::Failed &&
           !internetTestSettings().disconnectOnFailure;
}

void HomeState::computeStatusKey() {
    statusKey = statusKeyFor(cancelRequested, isBusy, context_->isTunneled(),
                             context_->isConnected(), context_->internetState());
}

// The flag is set only when a mounted view can show the dialog, so a failure without a screen does
// not use up the one telling.
HomeView* HomeState::takeFailureToTell() {
    HomeView* shown = mountedView();
    if (failureTold_ || !shown)
        return nullptr;
    failureTold_ = true;
    return shown;
}

void HomeState::showConnectionFailedDialog() {
    // One failed connection is told once, whether the toggle or the listener saw it first.
    if (HomeView* shown = takeFailureToTell())
        shown->showConnectionFailedDialog();
}

void HomeState::startToggle() {
    cancelRequested = false;
    isBusy = true;
    failureTold_ = false;
    // The user's own toggle: whatever the recheck's test ends in, it is no failure of the node.
    nodeRecheck_ = false;
    // Set directly, because computeStatusKey() would name the opposite way: busy without a tunnel
    // gives "disconnecting", although this toggle is about to connect.
    statusKey = context_->isTunneled() ? home_status::disconnecting : home_status::connecting;
    emit changed();
}

void HomeState::endToggleCallback() {
    // Cleared before the key is computed, which reads it; a cancelRequested still set then has no
    // effect.
    isBusy = false;
    computeStatusKey();
    emit changed();
}

void HomeState::initHomePage() {
    HomeView* shown = view();
    if (!shown)
        return;
    // Each view that attaches while another is up still gets its own start below, but the
    // listeners are connected once.
    if (!started_) {
        started_ = true;
        listeners_.push_back(
            connect(context_.get(), &AppContext::changed, this, &HomeState::onAppContextChanged));
        listeners_.push_back(connect(context_.get(), &AppContext::nodeStoppedAnswering, this,
                                     &HomeState::onNodeStoppedAnswering));
        listeners_.push_back(connect(context_.get(), &AppContext::tunneledChanged, this,
                                     &HomeState::onTunneledChanged));
        listeners_.push_back(connect(context_.get(), &AppContext::internetTestsInFlightChanged,
                                     this, &HomeState::onInternetTestsInFlightChanged));
        // The cast yields null when the application is not a GUI one; returns to the foreground
        // then go unnoticed and the rest still works.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            listeners_.push_back(connect(app, &QGuiApplication::applicationStateChanged, this,
                                         [this](Qt::ApplicationState state) {
                                             if (state == Qt::ApplicationActive)
                                                 detach(onHomeAppResumed());
                                         }));
        }
    }
    // This snapshot is what onAppContextChanged() compares with, so only changes after the start
    // count as changes.
    lastTunneled = context_->isTunneled();
    lastInternetState = context_->internetState();
    globalMode = context_->isGlobalMode();
    secondBrand_ = shown->usesSecondBrandTheme();
    chooseConnectionPicture();
    // A toggle under way keeps the key of the way it goes until it ends.
    if (!isBusy)
        computeStatusKey();
    // A connection already up causes no change signal, so its refresh timer has to be started
    // here.
    if (context_->isConnected())
        startSessionRefreshTimer();
    startHostRetryTimer();
    emit changed();
}

void HomeState::onHomeUserChanged() {
    UserModel* users = userModelOf();
    auto nodes = registry().get<NodesModel>();
    if (!users || !nodes || !nodes->selection())
        return;
    const auto& user = users->user();
    if (!selectionLosesTier(user.has_value(), user ? user->type : std::nullopt,
                            nodes->selection()->type))
        return;
    // Passing this as context drops the call if the state goes first, and the captured pointer
    // keeps the model alive until then.
    QTimer::singleShot(0, this, [nodes] { detach(nodes->clearNodeSelection()); });
}

void HomeState::onAppContextChanged() {
    const bool tunneled = context_->isTunneled();
    const InternetState internet = context_->internetState();
    // The signal also comes for other changes, such as the routing mode. Restarting the refresh
    // timer for those would keep pushing its next tick back.
    if (tunneled != lastTunneled || internet != lastInternetState) {
        // Has to be read before the two cached values are overwritten below, as it describes the
        // connection that just changed.
        const bool wasFailed = lastTunneled && lastInternetState == InternetState::Failed;
        lastTunneled = tunneled;
        lastInternetState = internet;
        computeStatusKey();
        if (context_->isConnected()) {
            startSessionRefreshTimer();
        } else {
            delete userRefreshTimer_;
            userRefreshTimer_ = nullptr;
            // A toggle tells its own outcome; a disconnect the user asked for is no failure. A
            // node failure already told covers the disconnect its failed test makes.
            if (!isBusy && wasFailed && !tunneled && internetTestSettings().disconnectOnFailure)
                showConnectionFailedDialog();
        }
        // The tray follows the app context on its own.
        emit changed();
    }
    const bool global = context_->isGlobalMode();
    const HomeView* shown = view();
    // Without a view the last known brand stands, so its absence does not count as a theme change.
    const bool secondBrand = shown ? shown->usesSecondBrandTheme() : secondBrand_;
    if (global != globalMode || secondBrand != secondBrand_) {
        globalMode = global;
        secondBrand_ = secondBrand;
        chooseConnectionPicture();
        emit changed();
    }
}

void HomeState::onNodeStoppedAnswering() {
    if (!context_->isTunneled() || isBusy || nodeRecheck_)
        return;
    const InternetTestSettings& test = internetTestSettings();
    if (!test.enabled && test.disconnectOnFailure) {
        // No test to wait for: the core's word stands for a failed test, which disconnects.
        tellNodeFailed();
        // The failure is told before this call, so failureTold_ is already set when the falling
        // tunnel reaches onAppContextChanged(), which could otherwise open a second dialog.
        detach(context_->disconnect());
        return;
    }
    // Set before the refresh, because a test that ends inside that call is judged only if the flag
    // is already up.
    nodeRecheck_ = true;
    // A test still in flight decides alone; otherwise one starts now (with the test off it
    // takes the core's word at once). Either way the recheck ends with the last test in flight.
    context_->refreshConnectionState(std::nullopt, /*startTest=*/true, /*notify=*/true);
    // With no test in flight no later count change would end the recheck. If the listener has
    // judged it during the call, the flag is down and it is not judged twice.
    if (nodeRecheck_ && context_->internetTestsInFlight() == 0)
        judgeNodeRecheck();
}

void HomeState::onTunneledChanged(bool tunneled) {
    // The recheck was about the connection that went (or was replaced); a new one may fail anew.
    nodeRecheck_ = false;
    // Not cleared when the tunnel falls, since that fall may belong to the failure just told.
    if (tunneled)
        failureTold_ = false;
}

void HomeState::onInternetTestsInFlightChanged(int count) {
    // With overlapping tests a drop from 2 to 1 decides nothing; only the last one to end does.
    if (count == 0 && nodeRecheck_)
        judgeNodeRecheck();
}

void HomeState::judgeNodeRecheck() {
    nodeRecheck_ = false;
    // The same reading as the test's own: still up and unverified with no test left is a
    // failure (which the test then marks, or ends with a disconnect).
    if (!isBusy && context_->isConnectedButUnverified())
        tellNodeFailed();
}

void HomeState::tellNodeFailed() {
    // Told once per connection: the disconnect that a failed test may make is the same failure.
    if (HomeView* shown = takeFailureToTell())
        shown->showNodeFailedDialog();
}

void HomeState::chooseConnectionPicture() {
    // If choice 1 resolves after choice 2 was made, its number no longer matches and the answer is
    // dropped. The old picture stays until the current choice answers.
    const int choice = ++pictureChoice_;
    QPointer<HomeState> self(this);
    auto take = [self, choice](std::optional<QString> path) {
        if (!self || self->pictureChoice_ != choice)
            return;
        self->connectionPicture_ = std::move(path);
        emit self->changed();
    };
    detach(resolveConnectionPicture(self, connectionPictureTemplate(secondBrand_, globalMode),
                                    std::move(take)));
}

void HomeState::startSessionRefreshTimer() {
    // A fresh timer makes the first tick come one full interval after the latest start.
    delete userRefreshTimer_;
    userRefreshTimer_ = new QTimer(this);
    userRefreshTimer_->setInterval(homeTimings().userRefreshTick);
    connect(userRefreshTimer_, &QTimer::timeout, this, &HomeState::onUserRefreshTick);
    userRefreshTimer_->start();
}

void HomeState::onUserRefreshTick() {
    UserModel* users = userModelOf();
    if (users && users->isSignedIn()) {
        UserStatusOptions options;
        // By default ticks come every 60 seconds and the status must be 300 seconds old, so about
        // one tick in five refreshes it.
        options.minInterval = homeTimings().userRefreshMinInterval;
        detach(users->refreshUserStatus(std::move(options)));
    }
    // Runs signed in or not, without starting an internet test but with listeners notified.
    context_->refreshConnectionState(std::nullopt, false, true);
}

void HomeState::startHostRetryTimer() {
    delete hostRetryTimer_;
    hostRetryTimer_ = nullptr;
    if (apiEnvironment().hostChosen)
        return;
    hostRetryTimer_ = new QTimer(this);
    hostRetryTimer_->setInterval(homeTimings().hostRetryTick);
    connect(hostRetryTimer_, &QTimer::timeout, this, &HomeState::onHostRetryTick);
    hostRetryTimer_->start();
}

void HomeState::onHostRetryTick() {
    if (apiEnvironment().hostChosen) {
        // This slot runs inside the timer's own timeout signal, so the timer is deleted later.
        // Clearing the pointer keeps stop() from deleting it a second time.
        hostRetryTimer_->deleteLater();
        hostRetryTimer_ = nullptr;
        return;
    }
    runSilentHostCheckDetached();
}

QCoro::Task<> HomeState::onHomeAppResumed() {
    QPointer<HomeState> self(this);
    // Local copies stay valid when the state is destroyed during a wait; the members must not be
    // used after one unless self is tested.
    std::shared_ptr<PreferenceStore> preferences = preferences_;
    std::shared_ptr<AppContext> context = context_;
    // The flag is used up here: this return skips the "wakeup" slot and the next one asks for it,
    // unless the flag is set again.
    if (preferences->getBoolPreference(keys::lastInterstitialAdOpened) == true) {
        detach(preferences->setPreference(keys::lastInterstitialAdOpened, false));
    } else if (auto content = registry().get<RemoteContent>()) {
        content->showAdForSlot(QStringLiteral("wakeup"));
    }
    detach(preferences->setPreference(keys::appLaunchTime, toStd(utcTimeText(Clock::now()))));
    context->refreshConnectionState(std::nullopt, true, true);

    // Both values are taken before the first wait. A host found by the check below therefore does
    // not trigger the user and config refresh on this return.
    const bool hostWasChosen = apiEnvironment().hostChosen;
    const bool noticeWasShowing = homeNoticeShowing;
    if (!hostWasChosen) {
        if (auto check = registry().get<HomeHostCheck>())
            co_await check->runSilentHostCheck();
    }
    if (!self || !self->isMounted())
        co_return;

    if (hostWasChosen) {
        UserModel* users = userModelOf();
        // Less than one second left counts as over, which ends a running tunnel and shortens the
        // accepted status age from 300 to 15 seconds by default.
        const bool planOver = users->remainingPlanTime() < std::chrono::seconds(1);
        if (context->isTunneled() && planOver)
            detach(context->disconnect());
        if (users->isSignedIn()) {
            UserStatusOptions options;
            options.minInterval =
                planOver ? homeTimings().resumeRefreshExpired : homeTimings().resumeRefreshActive;
            co_await users->refreshUserStatus(std::move(options));
        }
        if (!self || !self->isMounted())
            co_return;
        ConfigRefreshOptions config;
        config.maxAge = homeTimings().resumeConfigMaxAge;
        co_await refreshRemoteConfig(std::move(config));
        if (!self || !self->isMounted())
            co_return;
    }

    if (const HomeView* home = self->mountedView(); home && home->isHomeRouteCurrent()) {
        // The view is looked up again after the delay instead of being captured, as it may be gone
        // by then.
        QTimer::singleShot(homeTimings().resumeNoticeDelay, self, [self, noticeWasShowing] {
            if (!self)
                return;
            if (HomeView* shown = self->mountedView())
                shown->showHomeNotice(noticeWasShowing);
        });
    }
    detach(recheckHosts());
    // Runs last to take in a host chosen during the waits: the timer then ends, otherwise it
    // starts a full interval anew.
    self->startHostRetryTimer();
}

} // namespace tesk
