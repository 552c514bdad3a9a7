#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tesk {

// How the store's records read the service's loosely typed fields (text fields with jsonText:
// the value's text form, none when the key is absent).

// The text form read as a decimal number and cut toward zero; 0 when absent or no number.
qint64 recordWholeField(const Json& map, const char* key);
// A switch: "true", "1" or "on" in any case.
bool recordFlagField(const Json& map, const char* key);
// A map that travels as the text of a JSON object; none when the key is absent. Throws
// std::runtime_error when the value is no such text (a nested object does not count).
std::optional<Json> recordJsonTextField(const Json& map, const char* key);

// A name as shown: a text that starts with "{" is a map of names per language, read in the
// current language and else under "cn" (the empty text when neither is there). Throws
// std::runtime_error when such a text is no JSON map.
QString displayNameOf(const std::optional<QString>& name);

} // namespace tesk
