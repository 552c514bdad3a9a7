#include "connection/network_repair.h"

#include "api/api_environment.h"
#include "api/discovery.h"
#include "api/host_lists.h"
#include "connection/native_binding.h"
#include "core/app_context.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include <memory>

namespace tesk {
namespace {

QCoro::Task<bool> repairNatively(std::shared_ptr<AppContext> context,
                                 std::chrono::milliseconds settle) {
    if (!context)
        co_return false;
    const bool wasTunneled = context->isTunneled();
    co_await context->disconnect(false);
    try {
        co_await context->waitNativeReady();
        co_await callNative(context->native.RepairNetwork);
        co_await sleepFor(settle);
    } catch (...) {
        logDebug(QStringLiteral("_repairNetwork: ") + describeError(std::current_exception()));
    }
    co_return wasTunneled;
}

QCoro::Task<> repairWithRetests(std::shared_ptr<AppContext> context, NetworkRepairTiming timing,
                                std::shared_ptr<RepairScreen> screen) {
    screen->showProgress();
    const bool wasTunneled = co_await repairNatively(context, timing.settle);

    RetestHooks hooks;
    hooks.screenAlive = [screen] { return screen->isAlive(); };
    hooks.tunnelWasOn = wasTunneled;
    hooks.closeProgress = [screen] { screen->closeProgress(); };
    hooks.showSuccess = [screen] { screen->showSuccess(); };

    int result = 0;
    for (int attempt = 0; attempt < timing.retestAttempts; ++attempt) {
        result = co_await retestChosenHost(hooks);
        if (result != 0)
            break;
        if (attempt + 1 < timing.retestAttempts)
            co_await sleepFor(timing.retestInterval);
    }
    if (result == 0 || !apiEnvironment().hostChosen) {
        // Only a host that discovery chose is worth a retest: without one, the tunnel stays off.
        auto chose = std::make_shared<bool>(false);
        DiscoveryOptions discovery;
        discovery.onChosen = [chose] { *chose = true; };
        co_await discoverHosts(discovery);
        if (*chose)
            result = co_await retestChosenHost(hooks);
    }
    if (screen->isAlive() && result < 1)
        screen->closeProgress();
}

} // namespace

RepairScreen::~RepairScreen() = default;

NetworkRepairTiming NetworkRepairTiming::fromSettings() {
    NetworkRepairTiming timing;
    const Json& settle = settings().value("networkRepairSettleMs");
    if (settle.is_number_integer() && settle.get<qint64>() >= 0)
        timing.settle = std::chrono::milliseconds(settle.get<qint64>());
    return timing;
}

NetworkRepair::NetworkRepair(std::shared_ptr<AppContext> context, NetworkRepairTiming timing)
    : context_(std::move(context)), timing_(timing) {}

QCoro::Task<bool> NetworkRepair::runNativeRepair() {
    if (!context_)
        co_return false;
    co_return co_await repairNatively(context_, timing_.settle);
}

QCoro::Task<> NetworkRepair::repairNetwork(std::shared_ptr<RepairScreen> screen) {
    // Without a context (a process that never set up its services) there is nothing to repair.
    if (!screen || !context_)
        co_return;
    try {
        co_await repairWithRetests(context_, timing_, std::move(screen));
    } catch (...) {
        logDebug(QStringLiteral("repairNetwork: ") + describeError(std::current_exception()));
    }
}

std::shared_ptr<NetworkRepair> networkRepair() {
    if (auto repair = registry().get<NetworkRepair>())
        return repair;
    return std::make_shared<NetworkRepair>(registry().get<AppContext>());
}

} // namespace tesk
