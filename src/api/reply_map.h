#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>

namespace tesk {

// What the HTTP client received: status line, headers and body bytes.
struct HttpReply {
    int statusCode = 0;
    QString reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QUrl url;

    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// What every request gives back, in one of three forms:
//   success            {"data": answer}, or the answer itself when it holds its own "data"
//   transport failure  {"error": {"raw", "reason", "message", "error_code"}}
//   HTTP failure       {"error": {"code", "reason", "message", ...body}, "rawResponse": ...}
// The map keeps the key order of the answer. Objects that JSON cannot hold ride beside it: the
// transport's exception (the "raw" entry of the map holds its kind name) and the HTTP reply
// ("rawResponse" in the map holds its status line, null when there was no reply).
struct ReplyMap {
    Json map = Json::object();
    std::exception_ptr raw;
    // The HTTP reply, when there was one (also beside a success, where the map holds no entry).
    std::shared_ptr<const HttpReply> rawResponse;

    bool hasError() const { return map.is_object() && map.contains("error"); }
    bool hasData() const { return map.is_object() && map.contains("data"); }
    bool hasRawResponse() const { return map.is_object() && map.contains("rawResponse"); }
    // The "data" or "error" entry, null when absent.
    const Json& data() const;
    const Json& error() const;
};

} // namespace tesk
