#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

class ApiClient;

// Lower-case hexadecimal MD5 of the UTF-8 bytes of the text; "" for no text.
QString md5Hex(const std::optional<QString>& text);

// Map form: the map gains "timestamp" (milliseconds since the epoch, an integer); the signature
// is the MD5 of its key-sorted compact JSON text followed by the request salt. The map keeps its
// own key order. "" when `map` is no map.
QString signRequest(ApiClient& client, Json& map);
// Query form: gives the suffix to append to `text` (the encoded path and query): the separator,
// "timestamp=", the time, "&sign=" and the MD5 of the text with that separator and time after
// the character substitution of the settings.
QString signRequest(ApiClient& client, const QString& text);

// The pieces, for the service side of tests and the demo service.
QString mapSigningText(const Json& map);
QString substituteForSigning(const QString& text);
QString requestSalt();

} // namespace tesk
