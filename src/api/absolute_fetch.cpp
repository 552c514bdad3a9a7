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

// The member of a Proxy-Status header (RFC 9209) that the tunnel core signs its own answers
// with (tesk_core.h). A site's answer may carry members of other proxies on its way.
constexpr char kCoreProxyMember[] = "tesk-core";

// The members of a Proxy-Status value, split at the commas outside quoted strings.
QList<QByteArray> proxyStatusMembers(const QByteArray& value) {
    QList<QByteArray> members;
    QByteArray member;
    bool quoted = false;
    bool escaped = false;
    for (const char c : value) {
        if (escaped) {
            escaped = false;
        } else if (quoted && c == '\\') {
            escaped = true;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            members << member.trimmed();
            member.clear();
            continue;
        }
        member += c;
    }
    members << member.trimmed();
    return members;
}

// Whether a Proxy-Status header value holds an error that the tunnel core itself named: an
// answer of its own, not of the site.
bool isCoreProxyError(const QByteArray& proxyStatus) {
    for (const QByteArray& member : proxyStatusMembers(proxyStatus)) {
        const QList<QByteArray> parts = member.split(';');
        if (parts.first().trimmed() != kCoreProxyMember)
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts.at(i).trimmed().startsWith("error="))
                return true;
        }
    }
    return false;
}

} // namespace

quint16 localProxyPort() {
    bool ok = false;
    const uint port = qEnvironmentVariable("TESK_CORE_PROXY_PORT").toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : quint16(9876);
}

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
        options.proxy =
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), localProxyPort());
    const ReplyMap reply = co_await sendGet(client, address, options);
    if (!reply.hasData() && !reply.hasRawResponse())
        throw ApiException(reply.map, reply.raw);
    // The local proxy answers for a node or site it could not reach (502, 504); that answer is
    // its own, not the address's, and reaches nothing. An error another proxy on the way named
    // is the site's answer as it came.
    if (viaLocalProxy && reply.rawResponse &&
        isCoreProxyError(reply.rawResponse->header(QByteArrayLiteral("Proxy-Status"))))
        throw ApiException(reply.map, reply.raw);
    AbsoluteFetchResult result;
    if (reply.hasData())
        result.data = reply.data();
    result.response = reply.rawResponse;
    co_return result;
}

} // namespace tesk
