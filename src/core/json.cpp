#include "core/json.h"

namespace tesk {

std::optional<Json> parseJson(const QByteArray& text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

QString toJsonText(const Json& value) {
    return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonString(const Json& object, const char* key, const QString& fallback) {
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return fromStd(it->get<std::string>());
}

std::optional<qint64> jsonWholeNumber(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_string()) {
        bool ok = false;
        const qint64 number = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

} // namespace tesk
