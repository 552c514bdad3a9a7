// Internet test benchmark, offscreen on loopback, through the real tunnel core beside the
// executable and a TLS test node. Each round connects (session, node and routing options, then
// the proxy on) and is timed until the internet test has verified the connection; the baseline
// is one plain GET of the same test address through the same local proxy, made while
// connected. Printed as ratios of the medians against that fetch: the whole connect to the
// verified state, and the internet test alone once the proxy is on (about one fetch, when the
// test adds nothing but its one request).
//
//   bench_internet_test [rounds]     (default 10)

#include "connection_fixture.h"

#include "connection/tunnel_operations.h"
#include "core/async.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/fake_lookups.h"
#include "support/fake_service.h"
#include "support/offscreen_run.h"
#include "support/test_node.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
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
using tesk::test::connection::freeLoopbackPort;
using tesk::test::connection::prepareConnection;

namespace {

// One GET through the proxy; its duration in milliseconds, negative on failure.
double timedFetch(QNetworkAccessManager& network, const QString& address) {
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(address)));
    bool finished = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
    const bool done = QTest::qWaitFor([&] { return finished; }, 30000);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    const bool ok = done && reply->error() == QNetworkReply::NoError;
    if (!done)
        reply->abort();
    reply->deleteLater();
    return ok ? elapsed : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtime;
    tesk::test::prepareOffscreenRun(runtime);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    const quint16 proxyPort = freeLoopbackPort();
    qputenv("TESK_CORE_PROXY_PORT", QByteArray::number(proxyPort));
    TestNode::Options nodeOptions;
    nodeOptions.uid = "bench-user";
    nodeOptions.token = "bench-token";
    nodeOptions.device = "bench-device";
    TestNode node(nodeOptions);
    FakeService target(FakeService::Options{.tls = false, .tcp = false});
    if (proxyPort == 0 || !target.start()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    answerInternetTest(target);
    const QString address = internetTestAddress(target);

    ConnectionScope scope;
    auto& settings = internetTestSettings();
    settings.domains = {address};
    settings.enabled = true;
    if (!scope.bindWithTestNode(node, nodeOptions)) {
        std::fprintf(stderr, "cannot bind the tunnel core beside the executable\n");
        return 1;
    }
    AppContext& context = scope.context();
    // The readiness delay passes once, at the first connect: not part of a round.
    (void)QTest::qWaitFor([&] { return !context.nativeSign.isEmpty(); }, 15000);

    QNetworkAccessManager network;
    network.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    std::vector<double> verified;
    std::vector<double> plain;
    std::vector<double> connects;
    std::vector<double> tests;
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const bool connected = awaitTask(prepareConnection(&context), 30000);
        const double connectOnly = double(timer.nsecsElapsed()) / 1e6;
        if (!connected ||
            !QTest::qWaitFor([&] { return context.internetState() == InternetState::Verified; },
                             30000)) {
            std::fprintf(stderr, "round %d: the connection was not verified\n", round);
            return 1;
        }
        const double connectToVerified = double(timer.nsecsElapsed()) / 1e6;
        (void)QTest::qWaitFor([&] { return context.internetTestsInFlight == 0; }, 30000);
        const double fetch = timedFetch(network, address);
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
        awaitTask(context.disconnect(), 30000);
    }

    const double verifiedMs = median(verified);
    const double plainMs = median(plain);
    std::printf("rounds                                 %8d\n", rounds);
    std::printf("plain fetch through the proxy          %8.1f ms (median)\n", plainMs);
    std::printf("connect until the proxy is on            %8.1f ms (median)\n", median(connects));
    std::printf("connect to verified internet           %8.1f ms (median)  ratio %.2f\n",
                verifiedMs, plainMs > 0 ? verifiedMs / plainMs : 0.0);
    std::printf("internet test once the proxy is on     %8.1f ms (median)  ratio %.2f\n",
                median(tests), plainMs > 0 ? median(tests) / plainMs : 0.0);
    return 0;
}
