/*
 * Converts between JSON, Qt texts and variants, and reads loosely typed records without throwing
 * on a missing key or an unexpected type. Lookups by path go through jsonAt, and jsonValueText
 * then turns the value found into text, so numbers and flags look the same wherever they are read.
 * Whole numbers are range-checked before they become qint64. The functions share no state.
 */
#include "core/json.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tesk {

std::optional<Json> parseJson(const QByteArray& text) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value,
    // which is tested next.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

QString toJsonText(const Json& value) {
    // An indent of -1 keeps the text on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw.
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

std::optional<qint64> truncatedWhole(double value) {
    const double whole = std::trunc(value);
    // -2^63 and 2^63 are exact as doubles, so the bounds are too; NaN fails both comparisons.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is included and the upper is not: -2^63 fits qint64, while 2^63 is one more
    // than its maximum. The test is negated so that NaN ends here too.
    if (!(whole >= -limit && whole < limit))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

std::optional<qint64> jsonWholeNumber(const Json& value) {
    // Unsigned values also count as integers for is_number_integer, so they must be tested first.
    // Otherwise 9223372036854775808 would be read as a wrapped negative instead of giving none.
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    // The text " 42 " gives 42, while "4.2" gives none. A JSON double gives none as well, even
    // 12.0.
    if (value.is_string()) {
        bool ok = false;
        const qint64 number = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

qint64 truncatedNumber(const std::optional<QString>& text) {
    if (!text)
        return 0;
    const QString trimmed = text->trimmed();
    bool ok = false;
    // A double holds no more than 53 bits: whole digits are read as they stand.
    const qint64 whole = trimmed.toLongLong(&ok);
    if (ok)
        return whole;
    // Reached by texts with a point or an exponent and by digits too large for 64 bits. "1e3"
    // gives 1000; "9223372036854775808" reads as 2^63, which truncatedWhole refuses, so the result
    // is 0.
    const double value = trimmed.toDouble(&ok);
    return ok ? truncatedWhole(value).value_or(0) : 0;
}

QString jsonValueText(const Json& value) {
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return toJsonText(value);
}

// The result points into `root`, so it may be used only while `root` lives and is not changed. A
// null at the end of the path is still a value here; jsonTextAt is what turns it into none.
const Json* jsonAt(const Json& root, std::initializer_list<const char*> path) {
    const Json* at = &root;
    for (const char* key : path) {
        if (!at->is_object())
            return nullptr;
        const auto it = at->find(key);
        if (it == at->end())
            return nullptr;
        at = &*it;
    }
    return at;
}

std::optional<QString> jsonText(const Json& map, const char* key) {
    return jsonTextAt(map, {key});
}

std::optional<QString> jsonTextAt(const Json& root, std::initializer_list<const char*> path) {
    const Json* value = jsonAt(root, path);
    if (!value || value->is_null())
        return std::nullopt;
    return jsonValueText(*value);
}

QString jsonTextOrEmpty(const Json& map, const char* key) {
    return jsonText(map, key).value_or(QString());
}

QStringList jsonTexts(const Json& list) {
    QStringList texts;
    if (!list.is_array())
        return texts;
    for (const Json& entry : list)
        texts.push_back(jsonValueText(entry));
    return texts;
}

QStringList jsonStrings(const Json& list) {
    QStringList strings;
    if (!list.is_array())
        return strings;
    for (const Json& entry : list) {
        if (entry.is_string())
            strings.push_back(fromStd(entry.get<std::string>()));
    }
    return strings;
}

Json jsonList(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(toStd(text));
    return list;
}

// Works through nested maps and lists by recursion. A QVariantMap sorts its keys, so the insertion
// order of the JSON map is lost.
QVariant toVariant(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(fromStd(it.key()), toVariant(it.value()));
        return map;
    }
    case Json::value_t::array: {
        QVariantList list;
        for (const Json& item : value)
            list.append(toVariant(item));
        return list;
    }
    case Json::value_t::string:
        return fromStd(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return qint64(value.get<std::int64_t>());
    // The parser stores non-negative whole numbers as unsigned, so a parsed 5 arrives here and
    // becomes a quint64, not a qint64.
    case Json::value_t::number_unsigned:
        return quint64(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return value.get<double>();
    default:
        return {};
    }
}

// Chooses by the exact type id, so a type without a case of its own, such as float, ends in the
// default branch.
Json fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        Json map = Json::object();
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map[toStd(it.key())] = fromVariant(it.value());
        return map;
    }
    case QMetaType::QVariantList: {
        Json list = Json::array();
        for (const QVariant& item : value.toList())
            list.push_back(fromVariant(item));
        return list;
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return toStd(value.toString());
    // A valid variant of another type is kept as its toString text; an invalid one becomes null,
    // which mirrors toVariant.
    default:
        return value.isValid() ? Json(toStd(value.toString())) : Json();
    }
}

} // namespace tesk
