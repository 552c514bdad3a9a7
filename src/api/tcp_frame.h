#pragma once

#include "api/reply_map.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;
struct TransportOptions;

// The TCP transport: one request frame per connection, a compact JSON object masked byte by
// byte, answered by one masked reply that ends when the server closes the connection.

struct TcpRequest {
    // The path of the request address; its query is not sent.
    QString path;
    // The host name of the request address.
    QString domain;
    Json data = Json::object();
};

// The compact JSON {"path", "domain", "data", "timestamp"} in that order, as UTF-8.
QByteArray serialiseTcpRequest(const TcpRequest& request, qint64 timestampMs);

// Every byte XOR (length AND 255).
QByteArray maskRequestBytes(QByteArray bytes);
// out[0] = in[0]; out[i] = (length AND 255) XOR in[i] XOR out[i-1]. Under two bytes: unchanged.
QByteArray unmaskReplyBytes(QByteArray bytes);
// The inverse of unmaskReplyBytes: what a server sends for `plain`.
QByteArray maskReplyBytes(QByteArray plain);

struct TcpReply {
    std::optional<Json> data;
    // {"message": text} when the exchange or the decoding failed, or the reply's "status" is
    // "fail" (then with its "reason").
    std::optional<Json> error;

    // {"data": ...} and/or {"error": ...}.
    Json toMap() const;
};

// Unmasks and decodes received bytes: strict UTF-8, then a JSON object.
TcpReply decodeTcpReply(const QByteArray& received);
TcpReply tcpErrorReply(const QString& message);

// Connects to the address's host and port, sends one frame of `params`, waits for the reply
// until the server closes the connection (at most `timeout` from the start, or the setting
// "tcpReplyLimitSeconds" without one), closes and gives the reply's map form. A failed connect
// throws SocketError.
QCoro::Task<Json> exchangeTcpFrame(QUrl address, std::optional<std::chrono::milliseconds> timeout,
                                   Json params);

// The request core's TCP transport: address, parameters and signature as for a POST, then one
// exchange. A socket that fails, or closes without a decodable reply, is a transport failure
// ("error_9500"), never a reply.
QCoro::Task<ReplyMap> sendTcpFrame(std::shared_ptr<ApiClient> client, QString path,
                                   TransportOptions options);

} // namespace tesk
