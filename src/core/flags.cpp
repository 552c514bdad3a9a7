/*
 * Reads switches from trimmed, lower-cased text; JSON null is off, and so is 1.0, whose text is
 * "1.0".
 */
#include "core/flags.h"

namespace tesk {

bool parseFlag(const QString& text) {
    const QString lower = text.trimmed().toLower();
    return lower == QLatin1String("true") || lower == QLatin1String("1") ||
           lower == QLatin1String("on");
}

bool parseFlag(const Json& value) {
    return !value.is_null() && parseFlag(jsonValueText(value));
}

} // namespace tesk
