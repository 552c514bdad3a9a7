/*
 * Takes a press of the connect button from the account check to the reported outcome.
 * onConnectPressed() decides whether the user may toggle at all, toggleConnection() brackets the
 * run on the home state and catches what it throws, and runToggle() does the disconnecting or
 * connecting. They meet in isBusy and cancelRequested on the home state: a second press during a
 * run can raise cancelRequested, which the run reads between its waits. The home state is held
 * through a QPointer because it can be destroyed during a wait.
 */
#include "connection/connect_flow.h"

#include "account/user_model.h"
#include "account/user_tier.h"
#include "api/api_environment.h"
#include "api/remote_content.h"
#include "connection/home_state.h"
#include "connection/nodes_model.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <chrono>
#include <vector>

namespace tesk {
namespace {

constexpr std::chrono::seconds kLeastPlanTime{1};

void logToggleEvent(AppContext& context, const char* type) {
    if (auto analytics = context.analytics())
        detach(analytics->logEvent(QStringLiteral("vpn_toggle"), Json{{"type", type}}));
}

// Reports the outcome of a connection when its switch is on, and tells the home state.
void reportOutcome(HomeState* state, const char* kind, const QString& message) {
    if (!shouldReport(kind))
        return;
    reportErrorEvent(Json{{"message", toStd(message)}});
    if (state)
        emit state->connectionReported(message);
}

// Exactly one second left still counts as time. Either limit alone is enough, so a plan with days
// left is used up once its data is gone.
bool planUsedUp(const UserModel& users) {
    return users.remainingPlanTime() < kLeastPlanTime || isNoDataLeft(users.dataLeftText());
}

// The bar stays when one part is absent: name "A" without a type gives "A|", type "t" without a
// name gives "|t". With neither there is no text at all, rather than a lone bar.
std::optional<QString> nodeText(const std::optional<NodeSelection>& selection) {
    if (!selection || !selection->selected)
        return std::nullopt;
    const Node& node = *selection->selected;
    if (!node.name && !node.type)
        return std::nullopt;
    return node.name.value_or(QString()) + QLatin1Char('|') + node.type.value_or(QString());
}

// The steps of a toggle after its start; throws what a step throws. Every wait is followed by
// a look whether the home state is still there and whether a cancel came in.
QCoro::Task<> runToggle(QPointer<HomeState> state, std::shared_ptr<AppContext> context,
                        UserModel* users) {
    if (context->isTunneled()) {
        logToggleEvent(*context, "off");
        co_await context->disconnect();
        co_return;
    }
    logToggleEvent(*context, "on");
    if (!users)
        users = userModelOf();
    QPointer<UserModel> userGuard(users);
    auto nodes = registry().get<NodesModel>();
    // Read once, before the refresh below can suspend; the node text and the no-location check
    // both use this value. Without a nodes model it is empty, and the run cannot get past that
    // check.
    const std::optional<NodeSelection> selection =
        nodes ? nodes->selection() : std::optional<NodeSelection>();

    if (users->isSignedIn()) {
        UserStatusOptions options;
        options.used = true;
        options.node = nodeText(selection);
        co_await users->refreshUserStatus(std::move(options));
    }
    if (!state || !userGuard || state->cancelRequested)
        co_return;

    // The plan is enforced only while hostChosen is set; otherwise a used-up plan goes on to the
    // node check.
    if (planUsedUp(*users) && apiEnvironment().hostChosen) {
        if (HomeView* view = state->mountedView())
            detach(view->showPlanExpiredDialog(users->isSignedIn()));
        logToggleEvent(*context, "plan expired");
        co_return;
    }
    if (!selection) {
        if (HomeView* view = state->mountedView()) {
            const auto& user = users->user();
            detach(view->showNoLocationDialog(user ? user->type : std::nullopt));
        }
        logToggleEvent(*context, "invalid node");
        co_return;
    }
    if (state->cancelRequested)
        co_return;

    // QCoro tasks start running when called, so the three steps overlap and whenAll() waits for
    // them together. connect() must come after that wait, or it could start on half-applied
    // settings.
    std::vector<QCoro::Task<>> steps;
    steps.push_back(context->pushTunnelProperties());
    steps.push_back(context->applyNodeSettings());
    steps.push_back(context->applyRoutingMode());
    co_await whenAll(std::move(steps));
    if (!state || state->cancelRequested)
        co_return;
    try {
        co_await context->connect();
    } catch (...) {
        // A connection that could not be started is told as failed below.
        logDebug(QStringLiteral("connect: ") + describeError(std::current_exception()));
    }

    // With disconnect-on-failure the connection counts only once the internet test has a
    // result; the test always ends in one (or in a disconnect).
    // The result is announced on the context; the poll only backs up a change nobody announced.
    auto awaitingTest = [context] {
        // The conditions are read afresh on each pass: a dropped tunnel, the setting being turned
        // off or a test result each end the wait. The lambda owns a share of the context, so it
        // stays usable if the home state goes.
        return context->isTunneled() && internetTestSettings().disconnectOnFailure &&
               context->internetState() == InternetState::Untested;
    };
    auto settled = [awaitingTest] { return !awaitingTest(); };
    while (awaitingTest()) {
        co_await waitForCondition(context.get(), &AppContext::changed, settled,
                                  homeTimings().internetTestPoll);
        if (!state)
            co_return;
    }
    if (!state)
        co_return;
    // Checked before isConnected(), so a connection cancelled during connect() or the test wait is
    // taken down and logged as a cancel instead of being shown as failed.
    if (state->cancelRequested) {
        co_await context->disconnect();
        logToggleEvent(*context, "cancel");
        co_return;
    }

    if (!context->isConnected()) {
        state->showConnectionFailedDialog();
        state->isBusy = false;
        reportOutcome(state, "vpn_connect_fail", QStringLiteral("VPN connection failed"));
        co_return;
    }
    if (!apiEnvironment().hostChosen) {
        if (auto check = registry().get<HomeHostCheck>())
            detach(check->runSilentHostCheck());
    }
    auto menus = registry().get<MenuContent>();
    HomeView* view = state->mountedView();
    if (menus && menus->menusContainTopSites() && view &&
        state->preferences()->getBoolPreference(keys::showSitesOnConnect) != false)
        view->openTopSitesAfterConnect();
    reportOutcome(state, "vpn_connect_success", QStringLiteral("VPN Connected"));
}

} // namespace

QCoro::Task<> onConnectPressed(QPointer<HomeState> state) {
    if (!state || !state->view())
        co_return;
    UserModel* users = userModelOf();
    const bool hasRecord = users->user().has_value();
    // Without a record this is false, so a missing record and an expired one both lead to the
    // guest offer. For a guest with an hour left the data decides: some left toggles, none shows
    // the account sheet. A signed-in user goes on regardless, and runToggle() checks the plan.
    const bool timeLeft = hasRecord && users->remainingPlanTime() >= kLeastPlanTime;
    if (users->isSignedIn() || (timeLeft && !isNoDataLeft(users->dataLeftText()))) {
        co_await toggleConnection(state, users);
        if (auto content = registry().get<RemoteContent>())
            content->showAdForSlot(QStringLiteral("connect"));
        co_return;
    }
    HomeView* view = state->view();
    if (!timeLeft)
        view->offerGuestMode(true);
    else
        view->showAccountRequiredSheet();
}

QCoro::Task<> toggleConnection(QPointer<HomeState> state, UserModel* users) {
    if (!state || !state->view()) {
        logDebug(QStringLiteral("connect toggle without a home screen"));
        co_return;
    }
    std::shared_ptr<AppContext> context = state->sharedAppContext();
    if (state->isBusy) {
        // A second press cancels a connection that does not count yet; otherwise it is ignored.
        if (!context->isConnected() && !state->cancelRequested) {
            logToggleEvent(*context, "cancel");
            // Set before the disconnect starts, so that runToggle() finds the cancel if the
            // disconnect wakes it.
            state->cancelRequested = true;
            state->computeStatusKey();
            state->notifyChanged();
            detach(context->disconnect());
            logToggleEvent(*context, "user action");
        }
        co_return;
    }

    state->startToggle();
    try {
        co_await runToggle(state, context, users);
    } catch (const std::exception& error) {
        logDebug(QStringLiteral("connect toggle failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        logDebug(QStringLiteral("connect toggle failed"));
    }
    // Both catch blocks fall through to here, so the end callback also follows a failed run.
    if (state)
        state->endToggleCallback();
}

QCoro::Task<> pickFreeRegionAfterGuestSignIn(NodesModel* nodes) {
    if (!nodes || nodes->selection() || nodes->isAutoSelecting())
        co_return;
    const QString freeTier = userTierText(UserTier::Free);
    const RegionNodes freeRegions = nodes->enabledNodes().value(freeTier);
    // Returning here keeps firstInAnswerOrder() from being asked for a region of an empty tier.
    if (freeRegions.isEmpty())
        co_return;
    const QString first = nodes->firstInAnswerOrder(freeTier, freeRegions);
    co_await nodes->autoSelectNode(freeTier, first, freeRegions.value(first), QPointer<QObject>(),
                                   true);
}

} // namespace tesk
