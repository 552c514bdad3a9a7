#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tesk {

// The TCP transport's frames: one request frame per connection, a compact JSON object masked
// byte by byte, answered by one masked reply that ends when the server closes the connection.
// On its own, so that the fuzz target needs nothing else.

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

// The service's own answer when a reply map holds a refusal ("status" "fail") beside the error
// the TCP transport made of it; over HTTP the same answer arrives with no error, so callers that
// read the answer's "reason" treat both alike through this. Null for every other reply map.
const Json* tcpRefusalAnswer(const Json& replyMap);

// Unmasks and decodes received bytes: strict UTF-8, then a JSON object.
TcpReply decodeTcpReply(const QByteArray& received);
TcpReply tcpErrorReply(const QString& message);

} // namespace tesk
