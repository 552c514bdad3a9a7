#pragma once

#include "core/json.h"

#include <QString>

namespace tesk {

// A switch is on for "true", "1" or "on" in any case. A value that is not text reads as its
// compact JSON text, so true and 1 are on too.
bool parseFlag(const QString& text);
bool parseFlag(const Json& value);

} // namespace tesk
