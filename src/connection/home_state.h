#pragma once

#include "connection/app_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tesk {

class NodesModel;
class PreferenceStore;
class RemoteContent;
class UserModel;

class HomeState;

// What the home screen's state asks of the screen that shows it. The home view implements it and
// attaches itself to the state, which outlives it; a view that goes detaches itself, so every
// call here reaches a live view.
class HomeView {
public:
    HomeView() = default;
    HomeView(const HomeView&) = delete;
    HomeView& operator=(const HomeView&) = delete;
    // Detaches the view from the state it is attached to.
    virtual ~HomeView();

    // The view is still on screen (not closed or being torn down).
    virtual bool isMounted() const = 0;
    // The home route is the router's current route (nothing pushed over it).
    virtual bool isHomeRouteCurrent() const = 0;
    // The second brand's theme is the current one (the connection picture follows it).
    virtual bool usesSecondBrandTheme() const = 0;

    // The connection-failed dialog (home_dialogs.h); nobody waits for it.
    virtual void showConnectionFailedDialog() = 0;
    // The dialog that tells the connected node stopped answering and offers another one
    // (home_dialogs.h); nobody waits for it.
    virtual void showNodeFailedDialog() = 0;
    // The plan-expired dialog; completes after it acted on its answer (store or share).
    virtual QCoro::Task<> showPlanExpiredDialog(bool signedIn) = 0;
    // The no-location dialog (home_dialogs.h); completes after it acted on its answer (the
    // nodes screen of that access type).
    virtual QCoro::Task<> showNoLocationDialog(std::optional<QString> accessType) = 0;
    // The guest entry; `connectAfter` connects once the guest session started.
    virtual void offerGuestMode(bool connectAfter) = 0;
    // The sheet that asks a user without traffic left for an account.
    virtual void showAccountRequiredSheet() = 0;
    // The top-sites sheet over the home screen, opened after a connection; not awaited.
    virtual void openTopSitesAfterConnect() = 0;
    // The home pop-up notice, with its changed-text flag.
    virtual void showHomeNotice(bool changedText) = 0;

private:
    friend class HomeState;
    // The state this view is attached to; each side clears the other's link when it goes.
    HomeState* attachedTo_ = nullptr;
};

// The silent start-up host check as the home screen runs it; the launch layer implements it and
// registers it. Without one registered nothing runs.
class HomeHostCheck {
public:
    virtual ~HomeHostCheck();
    // Completes when the check has ended; nothing happens while a check is already under way.
    virtual QCoro::Task<> runSilentHostCheck() = 0;
};

// The pace of the home screen's timers; tests shorten them.
struct HomeTimings {
    std::chrono::milliseconds userRefreshTick{60000};
    // The least age of the user status before a tick refreshes it again.
    std::chrono::milliseconds userRefreshMinInterval{300000};
    std::chrono::milliseconds hostRetryTick{60000};
    // The least age of the user status a return to the foreground refreshes, with and without
    // plan time left.
    std::chrono::milliseconds resumeRefreshExpired{15000};
    std::chrono::milliseconds resumeRefreshActive{300000};
    std::chrono::milliseconds resumeConfigMaxAge{60000};
    std::chrono::milliseconds resumeNoticeDelay{300};
    // How often the connect flow looks whether the internet test has a result.
    std::chrono::milliseconds internetTestPoll{500};
};
// The process's timings (a registry value: a reset registry starts from the defaults).
HomeTimings& homeTimings();

// The status keys (translation keys of the status text).
namespace home_status {
inline const QString disconnected = QStringLiteral("disconnected");
inline const QString disconnecting = QStringLiteral("disconnecting");
inline const QString connected = QStringLiteral("connected");
inline const QString connecting = QStringLiteral("connecting");
} // namespace home_status

// The status key of the flags and the connection, in this order: a cancel while busy is
// "disconnecting"; a tunnel that does not run is "disconnecting" while busy, else
// "disconnected"; a running tunnel is "connecting" while busy; otherwise "connected" once it
// counts as connected or the internet test has a result, else "connecting".
QString statusKeyFor(bool cancelRequested, bool busy, bool tunneled, bool connected,
                     InternetState internet);

// The asset template of the picture inside the connect button, by brand and routing mode.
QString connectionPictureTemplate(bool secondBrand, bool globalMode);

// Whether a selection of tier `selectionType` must go for the user: never without a record or
// for a "vip" access; otherwise a "vip" tier always and a "regular" tier for a "free" access.
bool selectionLosesTier(bool hasRecord, const std::optional<QString>& accessType,
                        const QString& selectionType);

// The home screen's state, one for the process (the root registers it; the connect flow's state
// outlives any home screen): the flags the connect flow drives, the status key, the routing mode
// and picture, the user refresh and host retry timers, and the reactions to connection changes,
// account changes and the return to the foreground. The home screen attaches itself as its
// view, connects to changed() and rebuilds what it shows. The timers and reactions run only
// while a view is attached.
class HomeState : public QObject {
    Q_OBJECT
public:
    // Takes the app context, preferences, nodes model, host check and remote content from the
    // service registry.
    explicit HomeState(QObject* parent = nullptr);
    ~HomeState() override;

    // A home screen now shows this state; the newest view attached is the one it talks to. Call
    // initHomePage() once the view is ready for its first rebuild.
    void attachView(HomeView& view);
    // The view goes; with none left the timers stop and the reactions end until the next view
    // starts them again. A view that is not attached changes nothing.
    void detachView(HomeView& view);
    // The newest view attached; null while no home screen is up.
    HomeView* view() const { return views_.empty() ? nullptr : views_.back(); }
    // The view while it is on screen, else null.
    HomeView* mountedView() const;
    bool isMounted() const { return mountedView() != nullptr; }
    AppContext* appContext() const { return context_.get(); }
    std::shared_ptr<AppContext> sharedAppContext() const { return context_; }
    std::shared_ptr<PreferenceStore> preferences() const { return preferences_; }

    // --- The flags and what is shown --------------------------------------------------------

    bool isBusy = false;
    bool cancelRequested = false;
    bool lastTunneled = false;
    InternetState lastInternetState = InternetState::Untested;
    bool globalMode = true;
    QString statusKey = home_status::disconnected;
    // The home notice's bookkeeping.
    bool homeNoticeShowing = false;
    bool homeNoticeNotShowAgain = false;

    // The connection picture's asset path; none until it is resolved or when nothing loads.
    const std::optional<QString>& connectionPicture() const { return connectionPicture_; }
    // Whether the "internet_unverified" row shows: tunneled, a failed test, and a failed test
    // does not disconnect.
    bool showsInternetUnverified() const;

    // Sets statusKey from the flags and the app context.
    void computeStatusKey();
    // The start of a toggle: clears cancelRequested, sets isBusy and the key of the way it
    // goes, in one rebuild.
    void startToggle();
    // The end of a toggle: clears isBusy and recomputes the key, in one rebuild.
    void endToggleCallback();
    // The connection-failed dialog while the screen is mounted, once per failed connection.
    void showConnectionFailedDialog();
    // Announces a change of the flags (one rebuild).
    void notifyChanged() { emit changed(); }

    // --- Start and reactions ----------------------------------------------------------------

    // The start for the view attached last: takes the connection state, picks the picture for
    // its theme, computes the key, starts the timers and rebuilds; the first start after no
    // view listens to the app context and the foreground (once, however many views attach).
    void initHomePage();
    // After a change of the user model: drops a selection the access no longer reaches (after
    // the current frame).
    void onHomeUserChanged();
    // The listener on the app context.
    void onAppContextChanged();
    // The core saw the node stop answering: the internet test runs again through it and is
    // judged when the last test in flight has ended; its failure is told with the offer of
    // another node. With the test off the core's word stands for a failed one. A toggle of the
    // user's, or another connection, ends the recheck without blaming the node.
    void onNodeStoppedAnswering();
    bool nodeRecheckPending() const { return nodeRecheck_; }
    // The theme changed: picks the picture again when the brand differs.
    void onThemeChanged() { onAppContextChanged(); }
    void startSessionRefreshTimer();
    void startHostRetryTimer();
    bool sessionRefreshRunning() const { return userRefreshTimer_ != nullptr; }
    bool hostRetryRunning() const { return hostRetryTimer_ != nullptr; }
    // The return to the foreground (the application became active).
    QCoro::Task<> onHomeAppResumed();

signals:
    void changed();
    // A report the connect flow sent ("VPN Connected", "VPN connection failed").
    void connectionReported(const QString& message);

private:
    void chooseConnectionPicture();
    void onTunneledChanged(bool tunneled);
    void onInternetTestsInFlightChanged(int count);
    // The recheck's test has ended: a connection still up and unverified failed.
    void judgeNodeRecheck();
    // The node failed while connected: the dialog that offers another node, once per connection.
    void tellNodeFailed();
    // The view to tell a failure of the running connection, once: null when it was told or no
    // screen is up.
    HomeView* takeFailureToTell();
    void onUserRefreshTick();
    void onHostRetryTick();
    // With the last view gone: no listeners, no timers, no recheck pending.
    void stop();

    // Oldest first; the views detach themselves when they go.
    std::vector<HomeView*> views_;
    std::shared_ptr<AppContext> context_;
    std::shared_ptr<PreferenceStore> preferences_;
    // The listeners of the app context and the foreground, while a view is attached.
    std::vector<QMetaObject::Connection> listeners_;
    bool started_ = false;
    // A failure of the running connection was told; armed again for each new connection.
    bool failureTold_ = false;
    // The internet test runs again because the node stopped answering.
    bool nodeRecheck_ = false;
    bool secondBrand_ = false;
    std::optional<QString> connectionPicture_;
    // Counts picture choices, so a late answer of an older choice is dropped.
    int pictureChoice_ = 0;
    QTimer* userRefreshTimer_ = nullptr;
    QTimer* hostRetryTimer_ = nullptr;
};

} // namespace tesk
