/*
 * Turns the loosely typed parameters of a route into the texts and flags a screen is built from.
 * The readers of single values all end in RouteInput::text, which keeps two cases apart: an absent
 * or null value gives none, while one of an unusable type throws. The flag readers parse that
 * text, so a stored bool and a link's "true" take the same path.
 */
#include "ui/screen_route.h"

#include "core/flags.h"

#include <QVariantHash>

namespace tesk {
namespace {

// A QVariant can be valid yet null, such as one that has a type but no value, so both are checked.
bool present(const QVariant& value) {
    return value.isValid() && !value.isNull();
}

// A value as text: texts, numbers and flags; anything else is a value the screen cannot take.
QString asText(const QVariant& value, const QString& key) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::QUrl:
        return value.toString();
    default:
        throw RouteParameterError(("route parameter " + key + " is no text").toStdString());
    }
}

} // namespace

bool isMapValue(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

QVariantMap variantMapOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantHash) {
        // QVariant's map and hash are distinct types, so the entries are copied one by one.
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    return {};
}

std::optional<QString> RouteInput::text(const char* key) const {
    const QVariant found = value(key);
    if (!present(found))
        return std::nullopt;
    return asText(found, QLatin1String(key));
}

QString RouteInput::textOr(const char* key, const QString& fallback) const {
    return text(key).value_or(fallback);
}

bool RouteInput::flag(const char* key) const {
    const auto found = text(key);
    return found && parseFlag(*found);
}

// Unlike flag(), keeps an absent parameter apart from a false one.
std::optional<bool> RouteInput::optionalFlag(const char* key) const {
    const auto found = text(key);
    if (!found)
        return std::nullopt;
    return parseFlag(*found);
}

QString RouteInput::previous(const QString& fallback) const {
    return fromNavigation() ? textOr("prev", fallback) : fallback;
}

} // namespace tesk
