/*
 * Finds the text for a region or country code by trying a list of keys against one translation
 * table after another. Both public functions go through the same lookup, which reads only the
 * current language's entries, and each has its own last resort when that finds nothing.
 */
#include "connection/region_display.h"

#include "core/locale_model.h"

#include <optional>

namespace tesk {
namespace {

// The first of `keys` that `table` holds a text for in the current language.
std::optional<QString> firstKnown(const QStringList& keys, const TranslationTable& table) {
    const auto texts = table.constFind(localeModelOf()->languageCode());
    if (texts == table.constEnd())
        return std::nullopt;
    for (const QString& key : keys) {
        const auto text = texts->constFind(key);
        // An empty text counts as unknown, so the next key gets its turn instead of a blank name.
        if (text != texts->constEnd() && !text->isEmpty())
            return fillPlaceholders(*text);
    }
    return std::nullopt;
}

} // namespace

QString regionDisplayName(const TranslationTable& regionNames, const QString& regionCode) {
    const QStringList keys{regionCode, countryCodeOfRegion(regionCode)};
    if (auto name = firstKnown(keys, regionNames))
        return *name;
    if (auto name = firstKnown(keys, localeModelOf()->translations()))
        return *name;
    return regionCode;
}

QString countryGroupTitle(const TranslationTable& regionNames, const QString& countryCode) {
    if (auto name = firstKnown({countryCode}, regionNames))
        return *name;
    return localeModelOf()->translate(countryCode);
}

} // namespace tesk
