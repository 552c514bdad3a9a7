#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tesk {

// Insertion order matters on the wire and in remote lists, so every map is ordered.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text) {
    return text.toStdString();
}

inline QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Parses text as JSON; none when it is not JSON (an empty text included).
std::optional<Json> parseJson(const QByteArray& text);
std::optional<Json> parseJson(const QString& text);

// Compact one-line JSON text.
QString toJsonText(const Json& value);

// The value of `key` when `object` is a map holding it as text, else `fallback`.
QString jsonString(const Json& object, const char* key, const QString& fallback = {});

// The value of `key` in a map as its text form (numbers as their decimal digits); none when the
// map lacks it, holds null there or is no map.
std::optional<QString> jsonText(const Json& map, const char* key);

// The text as a JSON string; null for none.
inline Json textOrNull(const std::optional<QString>& text) {
    return text ? Json(toStd(*text)) : Json();
}

// Records as they travel in route parameters: maps, lists, texts, numbers and flags; null is
// an invalid variant.
QVariant toVariant(const Json& value);
Json fromVariant(const QVariant& value);

// The number cut toward zero (10.9 gives 10, -10.9 gives -10) when the result fits 64 bits; none
// for NaN, an infinity or anything beyond that range. Whole numbers that arrive as doubles go
// through here: a bare cast of such a value is undefined and shows as a wrapped negative.
std::optional<qint64> truncatedWhole(double value);

// A text read as a decimal number and cut toward zero (10.9 gives 10); 0 for none or a text that
// is no finite number within the 64-bit range. Whole digits are read exactly.
qint64 truncatedNumber(const std::optional<QString>& text);

// A whole number in a record: an integer within the 64-bit range, or a text that reads as one;
// none otherwise.
std::optional<qint64> jsonWholeNumber(const Json& value);

} // namespace tesk
