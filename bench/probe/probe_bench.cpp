// Node probe benchmark, offscreen on loopback. A region of N TLS test nodes (one CA, a thread
// each) is probed the way an automatic selection probes it: every probe started at once. The
// time until all have answered is printed beside one probe alone, in two cases:
//
//   nodes that answer at once: loopback has no round trip, so what remains is the client's own
//   work per probe (the TLS handshake); also beside the same probes one after another;
//   nodes that answer after a round trip of R ms, as distant nodes do: the probes overlap, so
//   all of them should end in about the time of one (ratio near 1, not N).
//
//   bench_probe [nodes] [round-trip-ms]     (defaults 200 and 150)

#include "api/api_client.h"
#include "connection/app_context.h"
#include "connection/node_probe.h"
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
#include <QFile>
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

// Runs the probes on the event loop; gives the milliseconds they took and how many answered.
std::pair<double, int> timeProbes(NodesModel& model, const QList<Node>& nodes, bool together) {
    bool done = false;
    int answered = 0;
    QElapsedTimer timer;
    timer.start();
    probeAll(&model, nodes, together).then([&](int count) {
        answered = count;
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return {double(timer.nsecsElapsed()) / 1e6, answered};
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
    QList<Node> region;
    for (int i = 0; i < count; ++i) {
        TestNode::Options options;
        options.ca = ca;
        options.stateJson = R"({"delay": 0})";
        testNodes.push_back(std::make_unique<TestNode>(options));
        region << parseNode(nodeEntry(QString::number(i + 1), QStringLiteral("free"),
                                      QStringLiteral("us"), testNodes.back()->port()));
    }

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

    // Warm-up: the first TLS connection of the process loads the trust store.
    timeProbes(model, {region.first()}, true);
    const auto [one, oneAnswered] = timeProbes(model, {region.first()}, true);
    const auto [together, togetherAnswered] = timeProbes(model, region, true);
    const auto [sequential, sequentialAnswered] = timeProbes(model, region, false);
    for (auto& node : testNodes)
        node->setStateDelay(roundTrip);
    const auto [oneFar, oneFarAnswered] = timeProbes(model, {region.first()}, true);
    const auto [togetherFar, togetherFarAnswered] = timeProbes(model, region, true);

    std::printf("nodes answering at once\n");
    std::printf("  one probe                        %8.1f ms\n", one);
    std::printf("  %3d probes started at once       %8.1f ms  ratio to one probe %6.2f  (%d "
                "answered)\n",
                count, together, together / one, togetherAnswered);
    std::printf("  %3d probes one after another     %8.1f ms  ratio to one probe %6.2f  (%d "
                "answered)\n",
                count, sequential, sequential / one, sequentialAnswered);
    std::printf("nodes answering after %d ms\n", roundTrip);
    std::printf("  one probe                        %8.1f ms\n", oneFar);
    std::printf("  %3d probes started at once       %8.1f ms  ratio to one probe %6.2f  (%d "
                "answered)\n",
                count, togetherFar, togetherFar / oneFar, togetherFarAnswered);
    const bool allAnswered = oneAnswered == 1 && togetherAnswered == count &&
                             sequentialAnswered == count && oneFarAnswered == 1 &&
                             togetherFarAnswered == count;
    return allAnswered ? 0 : 1;
}
