#pragma once

#include "connection/app_context.h"
#include "core/json.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace tesk {

class ApiClient;

// How far apart the test addresses of one pass are started, and how long past its stored
// duration the node's fastest address is given before the pass starts over.
inline constexpr std::chrono::milliseconds kTestAddressSpacing{1000};
inline constexpr std::chrono::milliseconds kCachedProbeGrace{1000};
// The wait for a stored result whose duration is not a whole number.
inline constexpr std::chrono::milliseconds kUnknownProbeDuration{2000};

// The internet test through the running connection: the remotely configured test addresses are
// fetched (through the local proxy while the proxy carries the traffic) and the first answer
// verifies the connection.
class InternetTest {
public:
    // `client` takes the fetches' replies; outside answers never reach the service's
    // bookkeeping through it, since no common parameters or signature go with them.
    explicit InternetTest(std::shared_ptr<ApiClient> client);

    // Never throws. Without `forced` nothing starts while another test is in flight; the last
    // test in flight to end without an answer fails the connection (or stops it, when the
    // configuration says so).
    QCoro::Task<> run(QPointer<AppContext> context, bool forced);

    // One fetch of `address`: {"host", "duration"} on any HTTP answer, an empty map on a
    // transport failure or the time-out. The first answer while tunneled and unverified
    // verifies the connection (AppContext::recordTunnelProbe); `callback` follows an answer.
    QCoro::Task<Json> probeTestDomain(QString address, QPointer<AppContext> context,
                                      std::function<void()> callback = {});

private:
    // Gives the node's stored fastest address its stored duration plus the grace; true when
    // it answered within that.
    QCoro::Task<bool> tryStoredAddress(QPointer<AppContext> context, QStringList domains);
    QCoro::Task<> runPass(QPointer<AppContext> context, QStringList domains);

    std::shared_ptr<ApiClient> client_;
};

} // namespace tesk
