// Node probe benchmark, offscreen on loopback. A region of N TLS test nodes (one CA, a thread
// each) is probed the way an automatic selection probes it: every probe started at once. The
// time until all have answered is printed beside one probe alone, in two cases:
//
//   nodes that answer at once: loopback has no round trip, so what remains is the client's own
//   work per probe (the TLS handshake); also beside the same probes one after another;
//   nodes a round trip of R ms away (a relay in the bench holds every byte for half of it each
//   way): the probes overlap, so all of them should end in about the time of one (ratio near 1,
//   not N; target at most 1.5).
//
// Beside each case, the GUI thread's longest stall while the probes ran (target at most 16 ms),
// and how much of it the GUI thread itself ran (the rest it waited for a core): the handshakes
// and the trust store belong to the probe worker, the GUI thread only starts the probes and takes
// their answers. Waits sleep until the next event, never a fixed tick.
//
//   bench_probe [nodes] [round-trip-ms]     (defaults 200 and 150)

#include "delay_relay.h"
#include "event_loop_waits.h"

#include "api/api_client.h"
#include "connection/app_context.h"
#include "connection/nodes_model.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "support/fake_nodes.h"
#include "support/memory_protected_store.h"
#include "support/offscreen_run.h"
#include "support/test_node.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace tesk;
using namespace tesk::test;

namespace {

QCoro::Task<int> probeAll(NodesModel* model, QList<Node> nodes, bool together) {
    int answered = 0;
    auto count = [&answered](const Node&, int) { ++answered; };
    if (together) {
        std::vector<QCoro::Task<bool>> probes;
        for (const Node& node : nodes)
            probes.push_back(model->probeNode(node, count));
        for (auto& probe : probes)
            co_await probe;
    } else {
        for (const Node& node : nodes)
            co_await model->probeNode(node, count);
    }
    co_return answered;
}

struct Timing {
    double ms = 0;
    int answered = 0;
    // The GUI thread's longest stall meanwhile, and how long it ran in it.
    double stallMs = 0;
    double stallRanMs = 0;
};

// Runs the probes on the event loop.
Timing timeProbes(NodesModel& model, const QList<Node>& nodes, bool together) {
    Timing timing;
    LoopGapMeter gaps;
    QElapsedTimer timer;
    gaps.start();
    timer.start();
    const std::optional<int> answered =
        finishInLoop(probeAll(&model, nodes, together), 10 * 60 * 1000);
    timing.ms = double(timer.nsecsElapsed()) / 1e6;
    timing.stallMs = gaps.stop();
    timing.stallRanMs = gaps.longestRan();
    timing.answered = answered.value_or(0);
    return timing;
}

QList<Node> regionOn(const std::vector<std::uint16_t>& ports) {
    QList<Node> region;
    for (std::size_t i = 0; i < ports.size(); ++i)
        region << parseNode(nodeEntry(QString::number(i + 1), QStringLiteral("free"),
                                      QStringLiteral("us"), ports[i]));
    return region;
}

void printCase(int count, const Timing& one, const Timing& together, const Timing* sequential) {
    std::printf("  one probe                        %8.1f ms\n", one.ms);
    std::printf("  %3d probes started at once       %8.1f ms  ratio to one probe %6.2f  (%d "
                "answered)\n",
                count, together.ms, together.ms / one.ms, together.answered);
    if (sequential)
        std::printf("  %3d probes one after another     %8.1f ms  ratio to one probe %6.2f  (%d "
                    "answered)\n",
                    count, sequential->ms, sequential->ms / one.ms, sequential->answered);
    std::printf("  GUI thread's longest stall while %d probes ran  %6.1f ms  target <= 16 ms"
                "  (it ran %.1f ms of it)\n",
                count, together.stallMs, together.stallRanMs);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    tesk::test::prepareOffscreenRun(runtime);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int roundTrip = argc > 2 ? std::max(1, std::atoi(argv[2])) : 150;

    auto ca = std::make_shared<TestCertificateAuthority>("tesk probe bench CA");
    Settings::overlay(Json{{"nodeCaFile", ca->certificateFile()}});
    std::vector<std::unique_ptr<TestNode>> testNodes;
    std::vector<std::uint16_t> nearPorts;
    std::vector<std::uint16_t> farPorts;
    DelayRelay relay{std::chrono::milliseconds(roundTrip)};
    for (int i = 0; i < count; ++i) {
        TestNode::Options options;
        options.ca = ca;
        options.stateJson = R"({"delay": 0})";
        testNodes.push_back(std::make_unique<TestNode>(options));
        nearPorts.push_back(testNodes.back()->port());
        farPorts.push_back(relay.relayTo(testNodes.back()->port()));
    }
    relay.start();
    const QList<Node> near = regionOn(nearPorts);
    const QList<Node> far = regionOn(farPorts);

    registry().reset();
    registry().allowReassignment(true);
    registry().registerSingleton(std::make_shared<SecureStore>(
        std::make_shared<MemoryProtectedStore>(), QStringLiteral("tesk_app_config_service")));
    auto client = std::make_shared<ApiClient>();
    registry().registerSingleton(client);
    auto context = std::make_shared<AppContext>();
    registerAppContext(context);
    NodesModelServices services;
    services.client = client;
    services.context = context;
    NodesModel model(services);

    // Warm-up: the first probe of the process starts the probe worker and builds its TLS
    // context. The first round of all nodes (the distant ones, so that their answers spread)
    // also has every test node and the relay, threads of this same process, fault in their
    // memory, which no real node would cost the client; it is printed apart.
    timeProbes(model, {near.first()}, true);
    const Timing cold = timeProbes(model, far, true);
    const Timing one = timeProbes(model, {near.first()}, true);
    const Timing together = timeProbes(model, near, true);
    const Timing sequential = timeProbes(model, near, false);
    const Timing oneFar = timeProbes(model, {far.first()}, true);
    const Timing togetherFar = timeProbes(model, far, true);

    std::printf("the process's first round, %d distant nodes at once: %.1f ms, GUI thread's "
                "longest stall %.1f ms (it ran %.1f ms of it)\n",
                count, cold.ms, cold.stallMs, cold.stallRanMs);
    std::printf("nodes answering at once\n");
    printCase(count, one, together, &sequential);
    std::printf("nodes %d ms away\n", roundTrip);
    printCase(count, oneFar, togetherFar, nullptr);
    const bool allAnswered = one.answered == 1 && together.answered == count &&
                             sequential.answered == count && oneFar.answered == 1 &&
                             togetherFar.answered == count;
    return allAnswered ? 0 : 1;
}
