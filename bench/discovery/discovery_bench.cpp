// Host discovery benchmark, offscreen on loopback. Two cases, each timed from the start of
// discovery until it completes, and printed beside one probe time-out as a ratio:
//
//   one good host among 20 silent hosts of one group: should end in about one probe answer
//   (ratio far below 1), not after the silent hosts' time-outs;
//   every host silent, in two groups (20 stored hosts, 9 built-in hubs): should end in about
//   one time-out per group (ratio near 2), not one per host.
//
//   bench_discovery [probe-timeout-ms]     (default 2000)

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/discovery.h"
#include "api/host_lists.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "support/fake_hosts.h"
#include "support/memory_protected_store.h"
#include "support/offscreen_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace tesk;
using namespace tesk::test;

namespace {

void freshHostLayer() {
    registry().reset();
    registry().allowReassignment(true);
    registry().registerSingleton(std::make_shared<SecureStore>(
        std::make_shared<MemoryProtectedStore>(), QStringLiteral("tesk_app_config_service")));
    registry().registerSingleton(std::make_shared<ApiClient>());
}

// Runs one discovery on the event loop and gives its duration in milliseconds.
double timeDiscovery() {
    bool done = false;
    QElapsedTimer timer;
    timer.start();
    discoverHosts(DiscoveryOptions{}).then([&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Lets the background work of the last discovery (probes still running, the hub report) end.
void drain(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    tesk::test::prepareOffscreenRun(runtime);
    QApplication app(argc, argv);
    const int timeoutMs = argc > 1 ? std::max(200, std::atoi(argv[1])) : 2000;
    Settings::overlay(Json{{"hostProbeTimeoutMs", timeoutMs},
                           {"pingTimeoutMs", timeoutMs},
                           {"hubDomains", Json::array()},
                           {"backupPages", Json::array()},
                           {"channelHubDomains", Json::object()}});

    std::vector<std::unique_ptr<SilentHost>> silent;
    auto silentHosts = [&silent](int count) {
        QStringList hosts;
        for (int i = 0; i < count; ++i) {
            silent.push_back(std::make_unique<SilentHost>());
            if (!silent.back()->start()) {
                std::fprintf(stderr, "cannot listen on loopback\n");
                std::exit(1);
            }
            hosts.push_back(silent.back()->baseUrl());
        }
        return hosts;
    };

    auto good = startPingHost();
    if (!good) {
        std::fprintf(stderr, "cannot start the good host\n");
        return 1;
    }
    answerHubReport(*good, Json{{"status", "ok"}});

    // Warm-up: the first request of the process sets up the HTTP client.
    freshHostLayer();
    {
        bool warm = false;
        pingHost(good->baseUrl()).then([&warm](std::optional<ProbeResult>) { warm = true; });
        while (!warm)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // One good host among 20 silent ones, all in the first group.
    freshHostLayer();
    QStringList hosts = silentHosts(10);
    hosts.push_back(good->baseUrl());
    hosts += silentHosts(10);
    apiEnvironment().storedHosts = hosts;
    const double withGood = timeDiscovery();
    const bool chose = apiEnvironment().chosenHost == good->baseUrl();
    drain(timeoutMs + 500);

    // One probe answer alone, for comparison.
    freshHostLayer();
    QElapsedTimer single;
    single.start();
    bool pinged = false;
    pingHost(good->baseUrl()).then([&pinged](std::optional<ProbeResult>) { pinged = true; });
    while (!pinged)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double oneAnswer = double(single.nsecsElapsed()) / 1e6;

    // Every host silent: 20 stored hosts, then 9 built-in hubs.
    freshHostLayer();
    apiEnvironment().storedHosts = silentHosts(20);
    Settings::overlay(Json{{"hubDomains", jsonList(silentHosts(9))}});
    const double allSilent = timeDiscovery();
    drain(200);

    std::printf("probe time-out                         %8.1f ms\n", double(timeoutMs));
    std::printf("one probe answer                       %8.1f ms\n", oneAnswer);
    std::printf("good host among 20 silent (1 group)    %8.1f ms  ratio to time-out %.3f%s\n",
                withGood, withGood / timeoutMs, chose ? "" : "  (good host NOT chosen)");
    std::printf("all silent (20 + 9 hosts, 2 groups)    %8.1f ms  ratio to time-out %.3f "
                "(2 groups)\n",
                allSilent, allSilent / timeoutMs);
    return chose ? 0 : 1;
}
