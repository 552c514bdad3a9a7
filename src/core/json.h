#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <initializer_list>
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

// A value as text: a string as it is, anything else (null included) as its compact JSON text.
// This is the one way a number becomes text: an integer as its decimal digits ("12",
// "18446744073709551615"), a double as the shortest JSON text that reads back as the same double,
// which always shows a point or an exponent ("12.0", "0.1", "1e+21"); flags as "true" and
// "false".
QString jsonValueText(const Json& value);

// The value at the end of `path`, each step a key of a map (the root itself for no step); none
// when a step meets no map or a map without that key.
const Json* jsonAt(const Json& root, std::initializer_list<const char*> path);

// The value of `key` in a map as its jsonValueText; none when the map lacks it, holds null there
// or is no map.
std::optional<QString> jsonText(const Json& map, const char* key);

// The value at the end of `path` (as jsonAt finds it) as its jsonValueText; none when there is no
// such value or it is null.
std::optional<QString> jsonTextAt(const Json& root, std::initializer_list<const char*> path);

// jsonText, or the empty text where that gives none.
QString jsonTextOrEmpty(const Json& map, const char* key);

// The entries of a list, each as its jsonValueText (a null entry gives "null"); empty for
// anything but a list.
QStringList jsonTexts(const Json& list);

// The string entries of a list in their order, other entries skipped; empty for anything but a
// list.
QStringList jsonStrings(const Json& list);

// The texts as a list of JSON strings.
Json jsonList(const QStringList& texts);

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
