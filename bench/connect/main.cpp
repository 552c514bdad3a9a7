// Connect button benchmark, offscreen on loopback, through the real tunnel core beside the
// executable and a TLS test node. An offscreen home screen over a bound context, with the test
// node selected and a record with plan time. Each round clicks the connect button and is timed
// until the status is "connected" (the internet test verified, since a failed test would
// disconnect), then clicks again and waits for "disconnected". The baseline is one plain GET of
// the test address through the same local proxy, made while connected. Printed as ratios of the
// medians against that fetch: click to connected, click to disconnected, and the binding's
// readiness delay (bind to native ready, once per process, so once here). Beside them, the
// longest gap between two turns of the GUI thread's event loop while a connect runs: what the
// user sees as a frozen window. Every wait sleeps until the next event, never a fixed tick, so
// the figures are the exchanges' own.
//
//   bench_connect [rounds]     (default 10)

#include "core_bench_rig.h"
#include "event_loop_waits.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "connection/home_state.h"
#include "connection/native_binding.h"
#include "connection/nodes_model.h"
#include "connection/screens/glow_box.h"
#include "connection/screens/home_page.h"
#include "core/clock.h"
#include "core/service_registry.h"

#include "support/offscreen_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::nodeRecord;

namespace {

void clickConnect(HomePage& page) {
    RoundGlowButton* button = page.glowButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->boxRect().center().toPoint());
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    tesk::test::prepareOffscreenRun(runtime);
    QApplication app(argc, argv);
    const int rounds = roundsArgument(argc, argv);

    CoreBenchRig rig;
    if (!rig.start())
        return 1;
    ConnectionScope scope;
    // A failed test disconnects, so "connected" is shown only once the test verified.
    rig.enableInternetTest(true);
    // The product's own readiness delay: the one a user's first connect may meet.
    QElapsedTimer bindTimer;
    bindTimer.start();
    if (!rig.bindCore(scope, kNativeReadinessDelay))
        return 1;
    AppContext& context = scope.context();
    if (!finishInLoop(context.waitNativeReady(), 30000)) {
        std::fprintf(stderr, "the tunnel core never became ready\n");
        return 1;
    }
    const double readinessMs = double(bindTimer.nsecsElapsed()) / 1e6;
    (void)waitInLoop([&] { return !context.nativeSign().isEmpty(); }, 15000);

    // A record with plan time and traffic left, and the test node as the selected location.
    auto users = std::make_shared<UserModel>();
    registry().replaceSingleton<UserModel>(users);
    User user;
    user.token = QString::fromStdString(rig.credentials.token);
    user.uid = QString::fromStdString(rig.credentials.uid);
    user.type = QStringLiteral("free");
    user.endTime = Clock::now().addSecs(24 * 3600);
    user.flow = 1e12;
    users->setUser(user);
    NodesModelServices services;
    services.client = std::make_shared<ApiClient>();
    services.context = registry().get<AppContext>();
    auto nodes = std::make_shared<NodesModel>(std::move(services));
    (void)waitInLoop([&] { return nodes->restored().isCompleted(); }, 10000);
    registry().replaceSingleton<NodesModel>(nodes);
    Node selected = parseNode(nodeRecord(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                                         QString::number(rig.node->port())));
    selected.region = QStringLiteral("us");
    nodes->setSelection(NodeSelection{QStringLiteral("regular"), QStringLiteral("us"), selected});

    HomePage page;
    page.resize(420, 720);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page)) {
        std::fprintf(stderr, "the home screen was never shown\n");
        return 1;
    }
    HomeState* state = page.state();

    LoopGapMeter gaps;
    std::vector<double> connects;
    std::vector<double> disconnects;
    std::vector<double> plain;
    std::vector<double> longestGaps;
    // How long the GUI thread itself ran in the worst gap.
    double worstGap = 0;
    double worstGapRan = 0;
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        gaps.start();
        timer.start();
        clickConnect(page);
        if (!waitInLoop([&] { return state->statusKey == home_status::connected; }, 30000) ||
            context.internetState() != InternetState::Verified) {
            std::fprintf(stderr, "round %d: the connection was not verified (status %s)\n", round,
                         qPrintable(state->statusKey));
            return 1;
        }
        const double connectMs = double(timer.nsecsElapsed()) / 1e6;
        const double gapMs = gaps.stop();
        (void)waitInLoop([&] { return !state->isBusy && context.internetTestsInFlight() == 0; },
                         30000);
        const double fetch = rig.timedFetch();
        if (fetch < 0) {
            std::fprintf(stderr, "round %d: the plain fetch failed\n", round);
            return 1;
        }
        timer.restart();
        clickConnect(page);
        if (!waitInLoop(
                [&] { return state->statusKey == home_status::disconnected && !state->isBusy; },
                30000)) {
            std::fprintf(stderr, "round %d: the connection did not end\n", round);
            return 1;
        }
        const double disconnectMs = double(timer.nsecsElapsed()) / 1e6;
        // Round 0 warms up the HTTP clients and the node's TLS session.
        if (round > 0) {
            connects.push_back(connectMs);
            disconnects.push_back(disconnectMs);
            plain.push_back(fetch);
            longestGaps.push_back(gapMs);
            if (gapMs > worstGap) {
                worstGap = gapMs;
                worstGapRan = gaps.longestRan();
            }
        }
    }

    const double plainMs = median(plain);
    std::printf("rounds                                   %8d\n", rounds);
    std::printf("plain fetch through the proxy            %8.1f ms (median)\n", plainMs);
    std::printf("click to connected (internet verified)   %8.1f ms (median)  ratio %.2f"
                "  target <= 4\n",
                median(connects), ratio(median(connects), plainMs));
    std::printf("click to disconnected                    %8.1f ms (median)  ratio %.2f\n",
                median(disconnects), ratio(median(disconnects), plainMs));
    std::printf("binding's readiness delay (once)         %8.1f ms           ratio %.2f\n",
                readinessMs, ratio(readinessMs, plainMs));
    std::printf("longest GUI-thread gap during a connect  %8.1f ms (median)  worst %.1f ms"
                " (it ran %.1f ms of it)  target <= 16 ms\n",
                median(longestGaps), worstGap, worstGapRan);
    return 0;
}
