/*
 * Gathers what an upgrade screen needs, one step after another: the user's order with its pending
 * upgrade, the plans on offer, then the discount for the chosen plan. Both coroutines write into
 * one shared state and report through the screen. Their shared pointers keep these objects alive
 * during an await, but not the screen on display, so isMounted is checked after each await before
 * anything is touched. The models are held weakly and may vanish meanwhile.
 */
#include "store/upgrade_context.h"

#include "core/app_globals.h"
#include "store/access_model.h"
#include "store/plan_texts.h"
#include "store/store_failure.h"
#include "store/store_model.h"

#include <chrono>
#include <utility>

namespace tesk {

UpgradeScreen::~UpgradeScreen() = default;

namespace {

using namespace std::chrono_literals;

// The plans an upgrade offers are at most this old.
constexpr std::chrono::milliseconds kUpgradePlansMaxAge = 10s;

// An order of another app, or one without a plan id, counts as not offered, even if a plan in the
// list has no id either.
bool offersPlanOf(const UpgradeScreenState& state, const Order& order) {
    if (order.app != appGlobals().appWord() || !order.pid)
        return false;
    for (const Plan& plan : state.plans) {
        if (plan.pid == order.pid)
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<> loadUpgradeContext(std::shared_ptr<UpgradeScreenState> state,
                                 std::shared_ptr<UpgradeScreen> screen,
                                 QPointer<AccessModel> accesses, QPointer<StoreModel> store) {
    if (!state || !screen || !accesses)
        co_return;
    state->loading = true;
    const std::optional<User> user = state->currentUser;
    const QString userOid = user ? user->oid.value_or(QString()) : QString();
    const QString token = user ? user->token : QString();
    OrderWithUpgrade orders;
    std::exception_ptr failure;
    // The failure is only stored here, so that the check for a screen that went away comes before
    // any report of it.
    try {
        orders = co_await accesses->fetchOrderWithUpgrade(userOid, token, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!screen->isMounted())
        co_return;
    if (failure && !isServiceRefusal(failure)) {
        // Not knowing the order is no proof that it cannot be upgraded.
        state->loading = false;
        screen->contextFailed(failure);
        co_return;
    }
    // A refusal by the service also comes this way, with `orders` still as declared; it counts as
    // an answer about the order, not as a failed load.
    state->currentOrder = orders.order;
    state->upgradeOrder = orders.upgrade;

    if (state->upgradeOrder && state->upgradeOrder->state == QLatin1String("paying")) {
        PendingUpgradeRoute route;
        // The upgrade starts from the current order; the user's own order id steps in when that
        // order is missing or has no id.
        route.oid = state->upgradeOrder->oid.value_or(QString());
        route.fromOid =
            state->currentOrder && state->currentOrder->oid ? *state->currentOrder->oid : userOid;
        route.currentOrder = state->currentOrder;
        route.upgradeOrder = state->upgradeOrder;
        screen->openPaymentPending(route);
        co_return;
    }
    if (!state->currentOrder || state->currentOrder->state == QLatin1String("disable")) {
        state->upgradable = false;
        state->loading = false;
        screen->rebuild();
        co_return;
    }

    // The load's result is not used: the lists are read from the model afterwards, whether they
    // were fetched, kept or left over from a failed load. The store is tested again after the
    // await because it may be gone by then; without it the plan list is empty and the order ends
    // as not upgradable.
    if (store) {
        PlansLoad load;
        load.category = QStringLiteral("buy");
        load.token = token;
        load.maxAge = kUpgradePlansMaxAge;
        co_await store->loadPlans(std::move(load));
        if (!screen->isMounted())
            co_return;
    }
    state->plans.clear();
    if (store) {
        state->plans = store->vipPlans();
        state->plans.append(store->regularPlans());
    }
    if (!offersPlanOf(*state, *state->currentOrder))
        state->upgradable = false;

    if (state->upgradable) {
        state->selectedPlan = screen->pickDefaultPlan(state->plans, state->currentOrder->pid);
        // A plan that names no device count covers one: the discount is asked for that.
        state->deviceCount = state->selectedPlan ? devicesPerPrice(*state->selectedPlan) : 0;
        // Must be silent: `loading` is still true here, and a call that is not silent would return
        // at once. The flag is cleared below, once everything is in place.
        co_await loadUpgradeDiscount(state, screen, accesses, true);
        if (!screen->isMounted())
            co_return;
    }
    state->loading = false;
    screen->rebuild();
}

QCoro::Task<> loadUpgradeDiscount(std::shared_ptr<UpgradeScreenState> state,
                                  std::shared_ptr<UpgradeScreen> screen,
                                  QPointer<AccessModel> accesses, bool silent) {
    // A call that is not silent is dropped while another load runs; the silent one comes from the
    // load that set the flag.
    if (!state || !screen || !accesses || (!silent && state->loading))
        co_return;
    if (!silent) {
        state->loading = true;
        screen->rebuild();
    }
    const QString fromOid =
        state->currentOrder ? state->currentOrder->oid.value_or(QString()) : QString();
    const std::optional<QString> token =
        state->currentUser ? std::optional<QString>(state->currentUser->token) : std::nullopt;
    // Repeats until the answer fits the current selection. If 1 device was asked for and the user
    // moves to 3 during the wait, the result for 1 is discarded, be it an answer or a failure, and
    // 3 is asked for.
    for (;;) {
        if (!accesses)
            co_return;
        const std::optional<QString> pid =
            state->selectedPlan ? state->selectedPlan->pid : std::optional<QString>();
        const qint64 devices = state->deviceCount;
        std::optional<Json> answer;
        std::exception_ptr failure;
        try {
            answer = co_await accesses->fetchUpgradeDiscount(fromOid, devices, pid, token);
        } catch (...) {
            failure = std::current_exception();
        }
        // The answer may come after the screen went away: it then touches nothing.
        if (!screen->isMounted())
            co_return;
        const std::optional<QString> nowPid =
            state->selectedPlan ? state->selectedPlan->pid : std::optional<QString>();
        if (nowPid != pid || state->deviceCount != devices)
            continue;
        if (answer)
            screen->discountLoaded(*answer);
        else
            screen->discountFailed(failure);
        break;
    }
    // The screen has just run its own code, so it is checked once more. A silent caller clears the
    // flag and rebuilds itself.
    if (!silent && screen->isMounted()) {
        state->loading = false;
        screen->rebuild();
    }
}

} // namespace tesk
