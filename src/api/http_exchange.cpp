/*
 * Sends one HTTP request and gives back its reply, with limits on total time, on silence and on
 * reply size. performHttpRequest() sets a deadline shared by its tries and waits, and repeats
 * attempt() while the service answers 503. Within attempt(), the finished signal, the deadline
 * timer and the stall timer all complete one Completer, and the value it yields decides between a
 * reply and an exception. endRequestsInFlight() sets a flag that makes further attempts fail at
 * their start.
 */
#include "api/http_exchange.h"

#include "api/api_errors.h"
#include "api/network_managers.h"
#include "api/sending.h"
#include "api/transport_errors.h"
#include "core/async.h"
#include "core/completer.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace tesk {
namespace {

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
    // HTTP/2 would carry several requests on one connection and has no use for the "Connection"
    // header set above.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nothing of one reply (cookies included) rides on the next request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

[[noreturn]] void throwStalled(std::chrono::milliseconds limit) {
    // Worded as the HTTP client's own time-out, which it stands in for.
    throw HttpClientError("ClientException: no byte came or went for " +
                          std::to_string(limit.count()) + " ms: the connection timed out");
}

[[noreturn]] void throwTooLarge(qint64 limit) {
    throw ReplyFormatError(replyTooLargeText(limit));
}

// A failure of the connection itself (refused, reset, closed early, TLS, a proxy's), as opposed
// to an HTTP status the service answered with.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    // Relies on the order of Qt's enum: connection errors start at 1, proxy errors at 101, and
    // ContentAccessDenied, at 201, is the first that comes from an HTTP answer.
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
    // Declared before the reply, so it is released after the reply's owner has gone, and it lives
    // through the wait.
    const NetworkManagerLease lease(spec.proxy, spec.url);
    QNetworkAccessManager* manager = lease.manager();
    const QNetworkRequest request = buildRequest(spec);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        spec.body ? manager->sendCustomRequest(request, spec.method, *spec.body)
                  : manager->sendCustomRequest(request, spec.method));

    enum class End { Finished, Deadline, Stalled };
    Completer<End> finished;
    QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(),
                     [finished]() mutable { finished.complete(End::Finished); });
    // Stops reading once the body passes the limit, so what is held never grows beyond it.
    const qint64 limit = httpExchangeLimits().maxReplyBytes;
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* raw = reply.get();
    const auto checkSize = [raw, limit, tooLarge] {
        // An announced length over the limit ends the reply before its body is read;
        // bytesAvailable() covers replies that announce none. The body stays unread until the end,
        // so that count is all that is being held.
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if (*tooLarge || (raw->bytesAvailable() <= limit &&
                          (!announced.isValid() || announced.toLongLong() <= limit)))
            return;
        *tooLarge = true;
        // The flag is set first because abort() can emit finished at once, and the resumed code
        // must find the cause there.
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, checkSize);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, checkSize);

    // Every byte that moves, either way, starts the stall limit again.
    const std::chrono::milliseconds stallLimit = requestStallLimit();
    // As a child of the reply, the timer goes away with it.
    auto* stall = new QTimer(raw);
    stall->setSingleShot(true);
    stall->setInterval(stallLimit);
    QObject::connect(stall, &QTimer::timeout, raw,
                     [finished]() mutable { finished.complete(End::Stalled); });
    const auto moved = [stall] { stall->start(); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, stall, moved);
    QObject::connect(raw, &QNetworkReply::downloadProgress, stall, moved);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, stall, moved);
    stall->start();

    // This is what remains of the whole request's time: with a 10 s timeout and 4 s already spent,
    // this attempt gets 6 s. A deadline that has passed counts as 0 and fires on the next turn of
    // the event loop.
    if (deadline) {
        QTimer::singleShot(
            std::chrono::milliseconds(std::max<qint64>(0, deadline->remainingTime())), reply.get(),
            [finished]() mutable { finished.complete(End::Deadline); });
    }
    // Covers a reply that finished before the signal was connected.
    if (reply->isFinished())
        finished.complete(End::Finished);
    const End end = co_await finished;
    stall->stop();
    if (end != End::Finished) {
        reply->abort();
        if (end == End::Stalled)
            throwStalled(stallLimit);
        // The Deadline outcome arises just when a deadline was set, and that needs `spec.timeout`,
        // so the value is present.
        throwTimeout(*spec.timeout);
    }

    // Tested before the reply's error, since the abort in `checkSize` leaves one that would
    // otherwise pass for a connection failure.
    if (*tooLarge)
        throwTooLarge(limit);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 also sets an error in Qt, but it has a status and is no connection failure, so it is
    // returned as a normal reply. An error without a status has no answer behind it and is thrown.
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

} // namespace

std::string replyTooLargeText(qint64 limit) {
    return "FormatException: the reply is larger than " + std::to_string(limit) + " bytes";
}

HttpExchangeLimits& httpExchangeLimits() {
    return registry().instance<HttpExchangeLimits>();
}

// A limit in HttpExchangeLimits is used as it stands. Otherwise the setting applies, with 30 s for
// a value that is not a number and at least 1 s, so 0 becomes 1 s.
std::chrono::milliseconds requestStallLimit() {
    if (const auto& limit = httpExchangeLimits().stallLimit)
        return *limit;
    const Json& setting = settings().value("requestStallSeconds");
    const qint64 seconds = setting.is_number() ? setting.get<qint64>() : 30;
    return std::chrono::seconds(std::max<qint64>(1, seconds));
}

void endRequestsInFlight() {
    // Set before the aborts, so that a request resumed by one of them cannot start a new attempt.
    closing() = true;
    abortRunningReplies();
}

QCoro::Task<std::shared_ptr<HttpReply>> performHttpRequest(HttpRequest spec, QString address) {
    std::optional<QDeadlineTimer> deadline;
    if (spec.timeout)
        deadline = QDeadlineTimer(*spec.timeout);
    for (int retriesMade = 0;; ++retriesMade) {
        std::shared_ptr<HttpReply> reply = co_await attempt(spec, address, deadline);
        // With `retries` at 2 there are at most three attempts, and a 503 from the last one goes
        // to the caller as a reply. Exceptions from attempt() are not retried.
        if (reply->statusCode != 503 || retriesMade >= spec.retries)
            co_return reply;
        const auto delay = retryDelay(retriesMade);
        // With 3 s left and a delay of 5 s another attempt is pointless; the code waits out the 3
        // s, so the timeout is still reported at the caller's limit and not before.
        if (deadline && deadline->remainingTimeAsDuration() < delay) {
            co_await sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline->remainingTimeAsDuration()));
            throwTimeout(*spec.timeout);
        }
        co_await sleepFor(delay);
    }
}

} // namespace tesk
