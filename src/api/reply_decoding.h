#pragma once

#include "api/reply_map.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The charset the "Content-Type" header names ("" when none).
QString charsetOf(const QByteArray& contentType);

// Body bytes as text by the header's charset: UTF-8, US-ASCII, else Latin-1. Bytes the charset
// does not allow throw ReplyFormatError.
QString decodeBodyText(const QByteArray& body, const QByteArray& contentType);

// The result of a reply body: none for an empty body; the text itself unless the body is one
// line that begins with "{" and ends with "}"; otherwise the decoded JSON object (ReplyFormatError
// when it is no JSON object).
std::optional<Json> decodeReplyBody(const QByteArray& body, const QByteArray& contentType);

// Turns a decoded result (and the HTTP reply when there is one) into a reply map, after the host
// check (ServerReasonException "Host changed" when the chosen host was dropped while the request
// ran) and the hand-off of the reply's "last_modified" to the refresh bookkeeping.
ReplyMap finishReply(std::shared_ptr<ApiClient> client, std::optional<Json> result,
                     const QString& baseHost, bool useGivenHost,
                     std::shared_ptr<const HttpReply> reply);

} // namespace tesk
