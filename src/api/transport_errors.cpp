/*
 * Turns an exception from a request into a reply map, so that a failure can be read like an
 * answer. Both entry points build the map in one helper and differ in how the error code is
 * chosen; the transport one can also file a report. The text helpers prepare what that report
 * carries: the failure's reason loses its address and host, and the path keeps no query item but
 * "cmd".
 */
#include "api/transport_errors.h"

#include "api/api_errors.h"
#include "core/localisation.h"
#include "core/reporting.h"

#include <QUrl>
#include <QUrlQuery>

namespace tesk {
namespace {

ReplyMap errorReply(std::exception_ptr error, const QString& code) {
    ReplyMap reply;
    reply.raw = error;
    reply.map = Json::object();
    reply.map["error"] = Json{{"raw", toStd(errorKindName(error))},
                              {"reason", toStd(errorText(error))},
                              {"message", toStd(translate(code))},
                              {"error_code", toStd(code)}};
    return reply;
}

// QUrl gives -1 when the address names no port. 8443 becomes ":8443", while 80 and 443 are left
// out whatever the scheme.
QString portSuffix(const QUrl& url) {
    const int port = url.port();
    if (port < 0 || port == 443 || port == 80 || port == 0)
        return {};
    return QStringLiteral(":") + QString::number(port);
}

} // namespace

QString withoutAddress(const QString& text, const QString& address) {
    if (address.isEmpty())
        return text;
    QString out = text;
    const QUrl url(address);
    const QString forms[] = {address, url.toString(), QString::fromUtf8(url.toEncoded()),
                             url.toDisplayString()};
    for (const QString& form : forms) {
        if (!form.isEmpty())
            out.replace(form, QStringLiteral("[URL]"));
    }
    return out;
}

QString scrubbedReason(const QString& text, const QString& address) {
    QString out = withoutAddress(text, address);
    // Matches only after withoutAddress has put the marker in. The host goes last, since replacing
    // it first would keep the full address from being found.
    out.remove(QStringLiteral(", uri=[URL]"));
    const QString host = QUrl(address).host();
    // An empty search text would make QString::replace insert the marker throughout the text.
    if (!host.isEmpty())
        out.replace(host, QStringLiteral("HOST"));
    return out;
}

QString reportedPath(const QString& address) {
    const QUrl url(address);
    QString path = url.path();
    if (path == QLatin1String("/light/link"))
        return path;
    // A path and query of "/a?cmd=x&t=1" gives "/a?cmd=x"; the other items are dropped.
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("cmd")))
        path += QStringLiteral("?cmd=") + query.queryItemValue(QStringLiteral("cmd"));
    return path;
}

ReplyMap mapTransportError(std::shared_ptr<ApiClient>, std::exception_ptr error,
                           const QString& address, bool silent) {
    const QString code = transportErrorCode(error);
    ReplyMap reply = errorReply(error, code);
    // The analytics event of a failed request has no sink on this platform, so it is not built.
    if (!silent && shouldReport("api_error")) {
        const QUrl url(address);
        const QString path = reportedPath(address);
        reportErrorEvent(
            Json{{"reason", toStd(scrubbedReason(errorText(error), address))},
                 {"url", toStd(path)},
                 {"message", toStd(QStringLiteral("Error: API failed with url: ") + url.scheme() +
                                   QStringLiteral("://") + url.host() + portSuffix(url) + path)}});
    }
    return reply;
}

ReplyMap buildingErrorReply(std::exception_ptr error) {
    return errorReply(error, QStringLiteral("error_9500"));
}

} // namespace tesk
