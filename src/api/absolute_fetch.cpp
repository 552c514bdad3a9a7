#include "api/absolute_fetch.h"

#include "api/api_errors.h"
#include "api/sending.h"
#include "core/service_registry.h"

#include <QNetworkProxy>

namespace tesk {
namespace {

struct AbsoluteFetchTimings {
    std::chrono::milliseconds limit = std::chrono::seconds(60);
};

// The local proxy of the tunnel core: 127.0.0.1:9876, or the port TESK_CORE_PROXY_PORT moves
// the core's proxy to (tests that run side by side).
QNetworkProxy localProxy() {
    bool ok = false;
    const uint port = qEnvironmentVariable("TESK_CORE_PROXY_PORT").toUInt(&ok);
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                         ok && port > 0 && port <= 65535 ? quint16(port) : quint16(9876));
}

} // namespace

std::chrono::milliseconds& absoluteFetchLimit() {
    return registry().instance<AbsoluteFetchTimings>().limit;
}

QCoro::Task<AbsoluteFetchResult> fetchAbsoluteUrl(std::shared_ptr<ApiClient> client,
                                                  QString address, bool viaLocalProxy) {
    TransportOptions options;
    options.addCommon = false;
    options.sign = false;
    options.useGivenHost = true;
    options.addClipboard = false;
    options.retries = 0;
    options.timeout = absoluteFetchLimit();
    if (viaLocalProxy)
        options.proxy = localProxy();
    const ReplyMap reply = co_await sendGet(client, address, options);
    if (!reply.hasData() && !reply.hasRawResponse())
        throw ApiException(reply.map, reply.raw);
    // The local proxy answers for a node or site it could not reach (502, 504); that answer is
    // its own, not the address's, and reaches nothing.
    if (viaLocalProxy && reply.rawResponse &&
        reply.rawResponse->header(QByteArrayLiteral("Proxy-Status")).contains("error="))
        throw ApiException(reply.map, reply.raw);
    AbsoluteFetchResult result;
    if (reply.hasData())
        result.data = reply.data();
    result.response = reply.rawResponse;
    co_return result;
}

} // namespace tesk
