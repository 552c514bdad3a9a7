#include "store/upgrade_context.h"

#include "core/app_globals.h"
#include "store/access_model.h"
#include "store/store_model.h"

#include <chrono>
#include <utility>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// The plans an upgrade offers are at most this old.
constexpr std::chrono::milliseconds kUpgradePlansMaxAge = 10s;

bool stillShown(const UpgradeScreenHooks& hooks) {
    return !hooks.mounted || hooks.mounted();
}

void rebuild(const UpgradeScreenHooks& hooks) {
    if (hooks.rebuild)
        hooks.rebuild();
}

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
                                 UpgradeScreenHooks hooks, QPointer<AccessModel> accesses,
                                 QPointer<StoreModel> store) {
    if (!state || !accesses)
        co_return;
    state->loading = true;
    const std::optional<User> user = state->currentUser;
    const QString userOid = user ? user->oid.value_or(QString()) : QString();
    const QString token = user ? user->token : QString();
    const OrderWithUpgrade orders = co_await accesses->fetchOrderWithUpgrade(userOid, token, true);
    state->currentOrder = orders.order;
    state->upgradeOrder = orders.upgrade;
    if (!stillShown(hooks))
        co_return;

    if (state->upgradeOrder && state->upgradeOrder->state == QLatin1String("paying")) {
        if (hooks.openPaymentPending) {
            PendingUpgradeRoute route;
            route.oid = state->upgradeOrder->oid.value_or(QString());
            route.fromOid = state->currentOrder && state->currentOrder->oid
                                ? *state->currentOrder->oid
                                : userOid;
            route.currentOrder = state->currentOrder;
            route.upgradeOrder = state->upgradeOrder;
            hooks.openPaymentPending(route);
        }
        co_return;
    }
    if (!state->currentOrder || state->currentOrder->state == QLatin1String("disable")) {
        state->upgradable = false;
        state->loading = false;
        rebuild(hooks);
        co_return;
    }

    if (store) {
        PlansLoad load;
        load.category = QStringLiteral("buy");
        load.token = token;
        load.maxAge = kUpgradePlansMaxAge;
        co_await store->loadPlans(std::move(load));
        if (!stillShown(hooks))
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
        state->selectedPlan = hooks.pickDefaultPlan
                                  ? hooks.pickDefaultPlan(state->plans, state->currentOrder->pid)
                                  : std::nullopt;
        state->deviceCount = state->selectedPlan ? state->selectedPlan->link : 0;
        co_await loadUpgradeDiscount(state, hooks, accesses, true);
        if (!stillShown(hooks))
            co_return;
    }
    state->loading = false;
    rebuild(hooks);
}

QCoro::Task<> loadUpgradeDiscount(std::shared_ptr<UpgradeScreenState> state,
                                  UpgradeScreenHooks hooks, QPointer<AccessModel> accesses,
                                  bool silent) {
    if (!state || !accesses || (!silent && state->loading))
        co_return;
    if (!silent) {
        state->loading = true;
        rebuild(hooks);
    }
    const QString fromOid =
        state->currentOrder ? state->currentOrder->oid.value_or(QString()) : QString();
    const std::optional<QString> pid =
        state->selectedPlan ? state->selectedPlan->pid : std::optional<QString>();
    const std::optional<QString> token =
        state->currentUser ? std::optional<QString>(state->currentUser->token) : std::nullopt;
    co_await accesses->fetchUpgradeDiscount(fromOid, state->deviceCount, hooks.onDiscountError, pid,
                                            hooks.onDiscount, token);
    if (!silent && stillShown(hooks)) {
        state->loading = false;
        rebuild(hooks);
    }
}

} // namespace tesk
