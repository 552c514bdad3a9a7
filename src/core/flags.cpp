#include "core/flags.h"

namespace tesk {

bool parseFlag(const QString& text) {
    const QString lower = text.trimmed().toLower();
    return lower == QLatin1String("true") || lower == QLatin1String("1") ||
           lower == QLatin1String("on");
}

bool parseFlag(const Json& value) {
    if (value.is_null())
        return false;
    if (value.is_string())
        return parseFlag(fromStd(value.get<std::string>()));
    return parseFlag(toJsonText(value));
}

} // namespace tesk
