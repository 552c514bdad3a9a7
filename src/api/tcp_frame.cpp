#include "api/tcp_frame.h"

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/http_exchange.h"
#include "api/reply_decoding.h"
#include "api/request_params.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "api/transport_errors.h"
#include "core/clock.h"
#include "core/completer.h"
#include "core/settings.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

namespace tesk {
namespace {

const QString& operationTimedOut() {
    static const QString text = QStringLiteral("Operation timed out");
    return text;
}

std::chrono::milliseconds replyLimit(const std::optional<std::chrono::milliseconds>& timeout) {
    if (timeout)
        return *timeout;
    const Json& setting = settings().value("tcpReplyLimitSeconds");
    const qint64 seconds = setting.is_number() ? setting.get<qint64>() : 60;
    return std::chrono::seconds(std::max<qint64>(1, seconds));
}

} // namespace

QCoro::Task<Json> exchangeTcpFrame(QUrl address, std::optional<std::chrono::milliseconds> timeout,
                                   Json params) {
    const QDeadlineTimer deadline(replyLimit(timeout));
    TcpRequest request;
    request.path = address.path(QUrl::FullyEncoded);
    request.domain = address.host();
    request.data = std::move(params);

    std::unique_ptr<QTcpSocket, DeleteLater> socket(new QTcpSocket);
    QTcpSocket* s = socket.get();
    // Straight to the host: no application or system proxy in between.
    s->setProxy(QNetworkProxy::NoProxy);

    // The outcome of the connect: none once connected, else the error's text.
    Completer<std::optional<QString>> connected;
    auto onConnected = QObject::connect(s, &QTcpSocket::connected, s, [connected]() mutable {
        connected.complete(std::optional<QString>());
    });
    auto onConnectError =
        QObject::connect(s, &QTcpSocket::errorOccurred, s, [connected, s]() mutable {
            connected.complete(std::optional<QString>(s->errorString()));
        });
    if (timeout) {
        QTimer::singleShot(*timeout, s, [connected]() mutable {
            connected.complete(std::optional<QString>(operationTimedOut()));
        });
    }
    s->connectToHost(address.host(), quint16(address.port()));
    const std::optional<QString> connectError = co_await connected;
    QObject::disconnect(onConnected);
    QObject::disconnect(onConnectError);
    if (connectError) {
        s->abort();
        throw SocketError(connectError->toStdString());
    }

    // Listen before writing; the first completion wins.
    Completer<TcpReply> done;
    auto buffer = std::make_shared<QByteArray>();
    // A reply has no length of its own: it ends when the host closes. Past the limit the rest
    // is not read, so what is held stays bounded whatever the host sends.
    const qint64 limit = httpExchangeLimits().maxReplyBytes;
    QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer, done, limit]() mutable {
        buffer->append(s->readAll());
        if (buffer->size() > limit) {
            buffer->clear();
            done.complete(tcpErrorReply(QString::fromStdString(replyTooLargeText(limit))));
        }
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, s,
                     [s, done](QAbstractSocket::SocketError error) mutable {
                         // The server closing is the end of the reply, not a failure.
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             done.complete(tcpErrorReply(s->errorString()));
                     });
    QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer, done]() mutable {
        buffer->append(s->readAll());
        done.complete(buffer->isEmpty() ? tcpErrorReply(operationTimedOut())
                                        : decodeTcpReply(*buffer));
    });
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())), s,
                       [done]() mutable { done.complete(tcpErrorReply(operationTimedOut())); });

    const QByteArray frame = maskRequestBytes(serialiseTcpRequest(request, Clock::nowMs()));
    if (s->write(frame) != frame.size())
        done.complete(tcpErrorReply(s->errorString()));

    const TcpReply reply = co_await done;
    s->disconnect();
    s->abort();
    co_return reply.toMap();
}

QCoro::Task<ReplyMap> sendTcpFrame(std::shared_ptr<ApiClient> client, QString path,
                                   TransportOptions options) {
    RequestTarget target;
    QUrl url;
    Json params;
    try {
        target = requestTarget(path, options.useGivenHost, options.host);
        url = QUrl(target.address(), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
            throw RequestBuildError("the TCP host address does not parse");
        params = prepareParams(*client, options.params.value_or(Json::object()), options.addCommon,
                               options.sign, requestLanguage(options.lang))
                     .value_or(Json::object());
    } catch (const RequestBuildError&) {
        co_return buildingErrorReply(std::current_exception());
    } catch (const Json::exception&) {
        co_return buildingErrorReply(std::current_exception());
    }

    const QString address = target.address();
    try {
        const Json reply = co_await exchangeTcpFrame(url, options.timeout, std::move(params));
        if (!reply.contains("data")) {
            // A dead socket or an unreadable reply is a failed exchange, never a done operation.
            throw SocketError(toStd(jsonString(reply["error"], "message", operationTimedOut())));
        }
        // An answer goes through the reply handling as an HTTP body does, so "data" means the
        // same on every transport; an answer that failed keeps its error beside it.
        std::optional<Json> result = reply.contains("error") ? reply : reply["data"];
        co_return finishReply(client, std::move(result), target.base, options.useGivenHost,
                              nullptr);
    } catch (...) {
        co_return mapTransportError(client, std::current_exception(), address, false);
    }
}

} // namespace tesk
