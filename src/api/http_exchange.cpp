#include "api/http_exchange.h"

#include "api/api_errors.h"
#include "api/sending.h"
#include "api/transport_errors.h"
#include "core/async.h"
#include "core/completer.h"
#include "core/service_registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace tesk {
namespace {

QString proxyKey(const std::optional<QNetworkProxy>& proxy) {
    if (!proxy)
        return QStringLiteral("direct");
    return QString::number(int(proxy->type())) + u'|' + proxy->hostName() + u':' +
           QString::number(proxy->port());
}

[[noreturn]] void throwTimeout(std::chrono::milliseconds limit) {
    throw RequestTimeoutError("TimeoutException after " + std::to_string(limit.count()) +
                              " ms: the request did not finish");
}

QNetworkRequest buildRequest(const HttpRequest& spec) {
    QNetworkRequest request(spec.url);
    for (const auto& [name, value] : spec.headers)
        request.setRawHeader(name, value);
    // Each request has its own connection, closed once its reply is read.
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nothing of one reply (cookies included) rides on the next request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

[[noreturn]] void throwTooLarge(qint64 limit) {
    throw ReplyFormatError(replyTooLargeText(limit));
}

// A failure of the connection itself (refused, reset, closed early, TLS, a proxy's), as opposed
// to an HTTP status the service answered with.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

bool& closing() {
    static bool closing = false;
    return closing;
}

// One attempt. Waits for the reply at most until `deadline`.
QCoro::Task<std::shared_ptr<HttpReply>> attempt(HttpRequest spec, QString address,
                                                std::optional<QDeadlineTimer> deadline) {
    if (closing())
        throw HttpClientError("ClientException: the client is closing");
    QNetworkAccessManager* manager = networkManager(spec.proxy);
    const QNetworkRequest request = buildRequest(spec);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        spec.body ? manager->sendCustomRequest(request, spec.method, *spec.body)
                  : manager->sendCustomRequest(request, spec.method));

    Completer<bool> finished;
    QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(),
                     [finished]() mutable { finished.complete(true); });
    // Stops reading once the body passes the limit, so what is held never grows beyond it.
    const qint64 limit = httpExchangeLimits().maxReplyBytes;
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    const auto checkSize = [raw, limit, tooLarge] {
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if (*tooLarge || (raw->bytesAvailable() <= limit &&
                          (!announced.isValid() || announced.toLongLong() <= limit)))
            return;
        *tooLarge = true;
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, checkSize);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, checkSize);
    if (deadline) {
        QTimer::singleShot(
            std::chrono::milliseconds(std::max<qint64>(0, deadline->remainingTime())), reply.get(),
            [finished]() mutable { finished.complete(false); });
    }
    if (reply->isFinished())
        finished.complete(true);
    if (!co_await finished) {
        reply->abort();
        throwTimeout(*spec.timeout);
    }

    if (*tooLarge)
        throwTooLarge(limit);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isConnectionFailure(reply->error()) ||
        (reply->error() != QNetworkReply::NoError && !status.isValid())) {
        const std::string text = withoutAddress(reply->errorString(), address).toStdString();
        switch (reply->error()) {
        case QNetworkReply::SslHandshakeFailedError:
            throw TlsError("HandshakeException: " + text);
        default:
            throw HttpClientError("ClientException: " + text);
        }
    }

    auto out = std::make_shared<HttpReply>();
    out->statusCode = status.toInt();
    out->reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    out->headers = reply->rawHeaderPairs();
    out->body = reply->readAll();
    out->url = reply->url();
    co_return out;
}

QHash<QString, QPointer<QNetworkAccessManager>>& managers() {
    static QHash<QString, QPointer<QNetworkAccessManager>> table;
    return table;
}

// The managers end before the application object does, so their connections close while
// the TLS backend is still there.
void deleteManagers() {
    for (auto& manager : managers())
        delete manager.data();
    managers().clear();
}

} // namespace

std::string replyTooLargeText(qint64 limit) {
    return "FormatException: the reply is larger than " + std::to_string(limit) + " bytes";
}

HttpExchangeLimits& httpExchangeLimits() {
    return registry().instance<HttpExchangeLimits>();
}

void endRequestsInFlight() {
    closing() = true;
    for (const auto& manager : std::as_const(managers())) {
        if (!manager)
            continue;
        // Each reply belongs to its exchange's frame, which deletes it later; abort() finishes
        // it now, and the frame goes on from there.
        const auto replies = manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        for (QNetworkReply* reply : replies) {
            if (reply->isRunning())
                reply->abort();
        }
    }
}

QNetworkAccessManager* networkManager(const std::optional<QNetworkProxy>& proxy) {
    if (managers().isEmpty())
        qAddPostRoutine(deleteManagers);
    QPointer<QNetworkAccessManager>& slot = managers()[proxyKey(proxy)];
    if (!slot) {
        slot = new QNetworkAccessManager(QCoreApplication::instance());
        slot->setProxy(proxy ? *proxy : QNetworkProxy(QNetworkProxy::NoProxy));
        slot->setAutoDeleteReplies(false);
        slot->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return slot;
}

QCoro::Task<std::shared_ptr<HttpReply>> performHttpRequest(HttpRequest spec, QString address) {
    std::optional<QDeadlineTimer> deadline;
    if (spec.timeout)
        deadline = QDeadlineTimer(*spec.timeout);
    for (int retriesMade = 0;; ++retriesMade) {
        std::shared_ptr<HttpReply> reply = co_await attempt(spec, address, deadline);
        if (reply->statusCode != 503 || retriesMade >= spec.retries)
            co_return reply;
        const auto delay = retryDelay(retriesMade);
        if (deadline && deadline->remainingTimeAsDuration() < delay) {
            co_await sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline->remainingTimeAsDuration()));
            throwTimeout(*spec.timeout);
        }
        co_await sleepFor(delay);
    }
}

} // namespace tesk
