#pragma once

// What the benchmarks through the real tunnel core stand on: the client of the local proxy (its
// port in the environment before the core is bound), a TLS test node that lets the bench's
// credentials through, and a plain service on loopback that answers the internet test.

#include "connection_fixture.h"

#include "connection/app_context.h"

#include "support/fake_lookups.h"
#include "support/fake_service.h"
#include "support/test_node.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tesk::test {

// The middle of the measured rounds (the upper middle for an even count); 0 without any.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// `value` as a multiple of the run's own baseline; 0 without a baseline.
inline double ratio(double value, double base) {
    return base > 0 ? value / base : 0.0;
}

// The rounds a benchmark's first argument asks for, at least one; `fallback` without one.
inline int roundsArgument(int argc, char** argv, int fallback = 10) {
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

struct CoreBenchRig {
    connection::LocalProxyClient proxy;
    TestNode::Options credentials;
    std::unique_ptr<TestNode> node;
    FakeService target{FakeService::Options{.tls = false, .tcp = false}};
    // The internet test's address on the target.
    QString address;

    // False, with the reason printed, when something cannot listen on loopback.
    bool start() {
        credentials.uid = "bench-user";
        credentials.token = "bench-token";
        credentials.device = "bench-device";
        node = std::make_unique<TestNode>(credentials);
        if (proxy.port() == 0 || !target.start()) {
            std::fprintf(stderr, "cannot listen on loopback\n");
            return false;
        }
        answerInternetTest(target);
        address = internetTestAddress(target);
        return true;
    }

    // One GET of the internet test's address through the proxy; its duration in milliseconds,
    // negative on failure.
    double timedFetch() {
        QElapsedTimer timer;
        timer.start();
        const bool ok = proxy.fetch(address).has_value();
        return ok ? double(timer.nsecsElapsed()) / 1e6 : -1;
    }

    // Binds the real core in `scope` with the test node selected; false, with the reason
    // printed, when the library beside the executable cannot be bound.
    bool bindCore(connection::ConnectionScope& scope,
                  std::chrono::milliseconds readiness = std::chrono::milliseconds(50)) const {
        if (scope.bindWithTestNode(*node, credentials, readiness))
            return true;
        std::fprintf(stderr, "cannot bind the tunnel core beside the executable\n");
        return false;
    }

    // Points the internet test at the target; call it after the scope has reset the settings.
    void enableInternetTest(bool disconnectOnFailure) const {
        auto& settings = internetTestSettings();
        settings.domains = {address};
        settings.enabled = true;
        settings.disconnectOnFailure = disconnectOnFailure;
    }
};

} // namespace tesk::test
