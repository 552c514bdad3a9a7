/*
 * Turns loosely typed JSON fields into plain values. Number and flag fields fall back to 0 or
 * false, while text that should hold a JSON object throws when it does not.
 */
#include "store/record_fields.h"

#include "core/app_globals.h"
#include "core/flags.h"

#include <stdexcept>

namespace tesk {

// The text "12.9" gives 12 and "-3.7" gives -3.
qint64 recordWholeField(const Json& map, const char* key) {
    return truncatedNumber(jsonText(map, key));
}

bool recordFlagField(const Json& map, const char* key) {
    const std::optional<QString> text = jsonText(map, key);
    return text && parseFlag(*text);
}

std::optional<Json> recordJsonTextField(const Json& map, const char* key) {
    // A null value counts as absent, so the throws below concern values that are really there.
    if (!map.is_object() || !map.contains(key) || map[key].is_null())
        return std::nullopt;
    const Json& value = map[key];
    if (!value.is_string())
        throw std::runtime_error(std::string(key) + " is no JSON text");
    std::optional<Json> decoded = parseJson(fromStd(value.get<std::string>()));
    if (!decoded || !decoded->is_object())
        throw std::runtime_error(std::string(key) + " is no JSON map");
    return decoded;
}

QString displayNameOf(const std::optional<QString>& name) {
    if (!name || name->isEmpty() || !name->startsWith(u'{'))
        return name.value_or(QString());
    const std::optional<Json> names = parseJson(*name);
    if (!names || !names->is_object())
        throw std::runtime_error("the name is no JSON map");
    const std::string language = toStd(appGlobals().currentLanguage);
    // With the language "fr", a map holding just "en" and "cn" gives the "cn" name.
    for (const std::string& key : {language, std::string("cn")}) {
        if (const std::optional<QString> text = jsonText(*names, key.c_str()))
            return *text;
    }
    return {};
}

} // namespace tesk
