/*
 * Takes the tunnel down, lets the native library repair the system's network, then tests the
 * chosen API host until a retest settles. repairNetwork drives the whole path: repairNatively
 * reports whether a tunnel was up, and that flag travels through every retestOnce, which decides
 * about reconnecting and about the dialogs. If the retests run out or no host is chosen, discovery
 * runs and may earn one more retest. The screen can close during any wait, so it is asked again
 * before it is touched.
 */
#include "connection/network_repair.h"

#include "api/api_environment.h"
#include "api/discovery.h"
#include "api/host_lists.h"
#include "connection/app_context.h"
#include "connection/native_binding.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include <memory>
#include <vector>

namespace tesk {
namespace {

QCoro::Task<bool> repairNatively(std::shared_ptr<AppContext> context,
                                 std::chrono::milliseconds settle) {
    if (!context)
        co_return false;
    // Read before the disconnect, which would otherwise hide that a tunnel was up; the reconnect
    // in retestOnce depends on this value.
    const bool wasTunneled = context->isTunneled();
    co_await context->disconnect(false);
    try {
        co_await context->waitNativeReady();
        co_await callNative(context->native().RepairNetwork);
        // Reached only when the library's repair did not throw: a failed repair is logged and goes
        // on without the settling time.
        co_await sleepFor(settle);
    } catch (...) {
        logDebug(QStringLiteral("_repairNetwork: ") + describeError(std::current_exception()));
    }
    co_return wasTunneled;
}

// Only TryAgain keeps the retest loop going; the other two end it.
enum class RetestEnd { Done, TryAgain, ScreenGone };

// One retest of the chosen host. A connection that was up before the repair comes back once
// the host answered or gave up for good; a client error of the HTTP layer is worth another try.
QCoro::Task<RetestEnd> retestOnce(std::shared_ptr<AppContext> context,
                                  std::shared_ptr<RepairScreen> screen, bool wasTunneled) {
    const HostRetest retest = co_await retestChosenHost();
    // Checked before the reconnect, so a screen closed during the retest also leaves the tunnel as
    // it is.
    if (!screen->isAlive())
        co_return RetestEnd::ScreenGone;
    if (retest == HostRetest::TryAgain)
        co_return RetestEnd::TryAgain;
    // The tunnel is asked again because it may have come up during the waits; connecting is then
    // left out.
    if (wasTunneled && !context->isTunneled()) {
        try {
            std::vector<QCoro::Task<>> steps;
            steps.push_back(context->pushTunnelProperties());
            steps.push_back(context->applyNodeSettings());
            steps.push_back(context->applyRoutingMode());
            // All three pushes finish before connect starts. If one throws, connect is skipped,
            // but the dialog below still closes.
            co_await whenAll(std::move(steps));
            co_await context->connect(true);
        } catch (...) {
            logDebug(QStringLiteral("Repair reconnect failed: ") +
                     describeError(std::current_exception()));
        }
    }
    // The reconnect above may have taken a while, so the earlier answer no longer counts.
    if (screen->isAlive()) {
        screen->closeProgress();
        // The success dialog only follows a real answer.
        if (retest == HostRetest::Answered)
            screen->showSuccess();
    }
    co_return RetestEnd::Done;
}

QCoro::Task<> repairWithRetests(std::shared_ptr<AppContext> context, NetworkRepairTiming timing,
                                std::shared_ptr<RepairScreen> screen) {
    screen->showProgress();
    const bool wasTunneled = co_await repairNatively(context, timing.settle);

    RetestEnd end = RetestEnd::TryAgain;
    // With no attempts configured, the end stays TryAgain and discovery follows directly.
    for (int attempt = 0; attempt < timing.retestAttempts; ++attempt) {
        end = co_await retestOnce(context, screen, wasTunneled);
        if (end != RetestEnd::TryAgain)
            break;
        // No pause after the last attempt: 10 attempts at 1000 ms wait at most 9 times, 9 s in
        // all.
        if (attempt + 1 < timing.retestAttempts)
            co_await sleepFor(timing.retestInterval);
    }
    if (end == RetestEnd::TryAgain || !apiEnvironment().hostChosen) {
        // Only a host that discovery chose is worth a retest: without one, the tunnel stays off.
        auto chose = std::make_shared<bool>(false);
        DiscoveryOptions discovery;
        // The callback shares ownership of the flag, so it stays valid however long the options
        // are kept.
        discovery.onChosen = [chose] { *chose = true; };
        co_await discoverHosts(discovery);
        if (*chose)
            end = co_await retestOnce(context, screen, wasTunneled);
    }
    // On Done, retestOnce has already closed the progress; the other ends leave that to this line.
    if (screen->isAlive() && end != RetestEnd::Done)
        screen->closeProgress();
}

} // namespace

RepairScreen::~RepairScreen() = default;

NetworkRepairTiming NetworkRepairTiming::fromSettings() {
    NetworkRepairTiming timing;
    const Json& settle = settings().value("networkRepairSettleMs");
    // 2500 gives 2.5 s and 0 gives no wait; a negative number, a fraction or a text keeps the
    // default.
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

// The fresh repair is not registered here, so each such call builds another and reads the timing
// settings anew.
std::shared_ptr<NetworkRepair> networkRepair() {
    if (auto repair = registry().get<NetworkRepair>())
        return repair;
    return std::make_shared<NetworkRepair>(registry().get<AppContext>());
}

} // namespace tesk
