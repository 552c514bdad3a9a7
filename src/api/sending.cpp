/*
 * Chooses the transport of an endpoint request and carries out the HTTP ones. sendApiRequest
 * settles the mode and hands over to the TCP, GET or POST sender. Each HTTP sender first builds
 * address, parameters and signature inside a try block, so a request that cannot be built becomes
 * a reply map before the network is touched. Both then pass the running exchange to readHttpReply,
 * which turns its result or its exception into the final map.
 */
#include "api/sending.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/http_exchange.h"
#include "api/reply_decoding.h"
#include "api/request_params.h"
#include "api/request_paths.h"
#include "api/signing.h"
#include "api/tcp_frame.h"
#include "api/transport_errors.h"

#include <cmath>

namespace tesk {
namespace {

// Retries, proxy, silence and the clipboard switch are not set here, so endpoint requests run with
// the defaults of TransportOptions.
TransportOptions transportOptionsOf(const RequestOptions& options) {
    TransportOptions out;
    out.params = options.params;
    out.useGivenHost = options.useGivenHost;
    out.host = options.host;
    out.sign = options.sign;
    out.addCommon = options.addCommon;
    out.lang = options.lang;
    out.timeout = options.timeout;
    return out;
}

// An address the HTTP client can send to: a scheme and a host name.
QUrl parseAddress(const QString& address) {
    // Strict mode refuses malformed text instead of repairing it. A relative address still counts
    // as valid to QUrl, hence the separate checks for scheme and host.
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw RequestBuildError("the request address does not parse");
    return url;
}

// Waits for the exchange and turns its outcome, whatever it is, into a reply map.
QCoro::Task<ReplyMap> readHttpReply(std::shared_ptr<ApiClient> client,
                                    QCoro::Task<std::shared_ptr<HttpReply>> pending,
                                    QString baseHost, bool useGivenHost, bool silent,
                                    QString address) {
    // An exception of the exchange surfaces at the co_await, so waiting, decoding and finishing
    // share one handler. The parameters are held by value because the coroutine can outlive the
    // caller's locals.
    try {
        std::shared_ptr<HttpReply> reply = co_await pending;
        std::optional<Json> result = decodeReplyBody(reply->body, reply->header("Content-Type"));
        co_return finishReply(client, std::move(result), baseHost, useGivenHost, reply);
    } catch (...) {
        co_return mapTransportError(client, std::current_exception(), address, silent);
    }
}

} // namespace

// With a first delay of 500 ms, 0, 1 and 2 retries made give 500, 750 and 1125 ms.
std::chrono::milliseconds retryDelay(int retriesMade) {
    const double first = double(httpExchangeLimits().firstRetryDelay.count());
    return std::chrono::milliseconds(std::llround(first * std::pow(1.5, retriesMade)));
}

QCoro::Task<ReplyMap> sendApiRequest(std::shared_ptr<ApiClient> client, QString path,
                                     RequestOptions options) {
    auto& environment = apiEnvironment();
    std::optional<QString> method = options.method;
    // In the TCP mode this overrides even a method the caller named; only `useGivenHost` together
    // with a host escapes it. Elsewhere a given host decides the mode, but only when the caller
    // named no method.
    if ((!options.useGivenHost || options.host.isEmpty()) &&
        environment.currentApiMode() == tcpModeWord())
        method = tcpModeWord();
    else if (!options.host.isEmpty() && !method)
        method = apiModeForHost(options.host);
    // Lower case lets "GET" and "get" select the same transport. A word that matches no branch
    // below ends in the POST.
    const QString chosen = method.value_or(environment.currentApiMode()).toLower();

    TransportOptions transport = transportOptionsOf(options);
    if (chosen == tcpModeWord())
        co_return co_await sendTcpFrame(client, path, transport);
    if (chosen == QLatin1String("get") || chosen == QLatin1String("1")) {
        // For the path "list" and {"q": "a"} this gives "list?q=a"; sendGet then continues the
        // same query with "&".
        if (options.params)
            path += querySeparator(path) + encodeGetParams(*options.params);
        transport.params.reset();
        co_return co_await sendGet(client, path, transport);
    }
    co_return co_await sendPost(client, path, transport);
}

QCoro::Task<ReplyMap> sendPost(std::shared_ptr<ApiClient> client, QString path,
                               TransportOptions options) {
    RequestTarget target;
    QUrl url;
    QByteArray body;
    bool hasBody = false;
    try {
        target = requestTarget(path, options.useGivenHost, options.host);
        url = parseAddress(target.address());
        // The sender's own parameters are copied, so the timestamp and signature never reach
        // `options`.
        const std::optional<Json> params =
            prepareParams(*client, options.params, options.addCommon, options.sign,
                          requestLanguage(options.lang));
        // No parameters at all means neither a body nor a Content-Type; an empty map would still
        // be sent as "{}".
        if (params) {
            body = toJsonText(*params).toUtf8();
            hasBody = true;
        }
    } catch (const RequestBuildError&) {
        co_return buildingErrorReply(std::current_exception());
    } catch (const Json::exception&) {
        co_return buildingErrorReply(std::current_exception());
    }

    HttpRequest spec;
    spec.method = "POST";
    spec.url = url;
    if (hasBody) {
        spec.body = body;
        spec.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    }
    spec.retries = options.retries;
    spec.timeout = options.timeout;
    spec.proxy = options.proxy;
    const QString address = target.address();
    co_return co_await readHttpReply(client, performHttpRequest(spec, address), target.base,
                                     options.useGivenHost, options.silent, address);
}

QCoro::Task<ReplyMap> sendGet(std::shared_ptr<ApiClient> client, QString path,
                              TransportOptions options) {
    RequestTarget target;
    QUrl url;
    QString address;
    try {
        // These pairs are appended, not merged as in a POST body: a key the caller's query already
        // has then appears twice.
        if (options.addCommon) {
            Json common = Json::object();
            addCommonParams(common, requestLanguage(options.lang));
            path += querySeparator(path) + encodeGetParams(common);
        }
        if (options.addClipboard)
            path += buildGetQueryString(clipboardRequestParams(), querySeparator(path));
        target = requestTarget(path, options.useGivenHost, options.host);
        // The signature covers the path in its encoded form, so encoding has to come first and
        // nothing may change the text afterwards. The base is not part of the signed text, unless
        // the path is itself a full address.
        QString encoded = target.encodedPath();
        if (options.sign)
            encoded += signRequest(*client, encoded);
        address = target.base + encoded;
        url = parseAddress(address);
    } catch (const RequestBuildError&) {
        co_return buildingErrorReply(std::current_exception());
    }

    HttpRequest spec;
    spec.method = "GET";
    spec.url = url;
    spec.retries = options.retries;
    spec.timeout = options.timeout;
    spec.proxy = options.proxy;
    co_return co_await readHttpReply(client, performHttpRequest(spec, address), target.base,
                                     options.useGivenHost, options.silent, address);
}

} // namespace tesk
