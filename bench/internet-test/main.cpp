// Internet test benchmark, offscreen on loopback, through the real tunnel core beside the
// executable and a TLS test node. Each round connects (session, node and routing options, then
// the proxy on) and is timed until the internet test has verified the connection; the baseline
// is one plain GET of the same test address through the same local proxy, made while
// connected. Printed as ratios of the medians against that fetch: the whole connect to the
// verified state, and the internet test alone once the proxy is on (about one fetch, when the
// test adds nothing but its one request). Every wait sleeps until the next event, never a fixed
// tick, so the figures are the exchanges' own.
//
//   bench_internet_test [rounds]     (default 10)

#include "core_bench_rig.h"
#include "event_loop_waits.h"

#include "connection/tunnel_operations.h"
#include "core/async.h"
#include "core/settings.h"

#include "support/offscreen_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::prepareConnection;

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    tesk::test::prepareOffscreenRun(runtime);
    QApplication app(argc, argv);
    const int rounds = roundsArgument(argc, argv);

    CoreBenchRig rig;
    if (!rig.start())
        return 1;
    ConnectionScope scope;
    rig.enableInternetTest(false);
    if (!rig.bindCore(scope))
        return 1;
    AppContext& context = scope.context();
    // The readiness delay passes once, at the first connect: not part of a round.
    (void)waitInLoop([&] { return !context.nativeSign().isEmpty(); }, 15000);

    std::vector<double> verified;
    std::vector<double> plain;
    std::vector<double> connects;
    std::vector<double> tests;
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const bool connected = finishInLoop(prepareConnection(&context), 30000);
        const double connectOnly = double(timer.nsecsElapsed()) / 1e6;
        if (!connected ||
            !waitInLoop([&] { return context.internetState() == InternetState::Verified; },
                        30000)) {
            std::fprintf(stderr, "round %d: the connection was not verified\n", round);
            return 1;
        }
        const double connectToVerified = double(timer.nsecsElapsed()) / 1e6;
        (void)waitInLoop([&] { return context.internetTestsInFlight() == 0; }, 30000);
        const double fetch = rig.timedFetch();
        if (fetch < 0) {
            std::fprintf(stderr, "round %d: the plain fetch failed\n", round);
            return 1;
        }
        // Round 0 warms up the HTTP clients and the node's TLS session.
        if (round > 0) {
            verified.push_back(connectToVerified);
            connects.push_back(connectOnly);
            tests.push_back(connectToVerified - connectOnly);
            plain.push_back(fetch);
        }
        finishInLoop(context.disconnect(), 30000);
    }

    const double verifiedMs = median(verified);
    const double plainMs = median(plain);
    std::printf("rounds                                 %8d\n", rounds);
    std::printf("plain fetch through the proxy          %8.1f ms (median)\n", plainMs);
    std::printf("connect until the proxy is on            %8.1f ms (median)\n", median(connects));
    std::printf("connect to verified internet           %8.1f ms (median)  ratio %.2f\n",
                verifiedMs, ratio(verifiedMs, plainMs));
    std::printf("internet test once the proxy is on     %8.1f ms (median)  ratio %.2f\n",
                median(tests), ratio(median(tests), plainMs));
    return 0;
}
