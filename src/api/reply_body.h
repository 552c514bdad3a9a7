#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tesk {

// Reading a reply body, on its own so that the fuzz target needs nothing else.

// The charset the "Content-Type" header names ("" when none).
QString charsetOf(const QByteArray& contentType);

// Body bytes as text by the header's charset: UTF-8, US-ASCII, else Latin-1. Bytes the charset
// does not allow throw ReplyFormatError.
QString decodeBodyText(const QByteArray& body, const QByteArray& contentType);

// The result of a reply body: none for an empty body; the text itself unless the body is one
// line that begins with "{" and ends with "}"; otherwise the decoded JSON object (ReplyFormatError
// when it is no JSON object).
std::optional<Json> decodeReplyBody(const QByteArray& body, const QByteArray& contentType);

} // namespace tesk
