/*
 * Finds an existing asset for a path template whose marks stand for the start source and the
 * language. A template is expanded into a key, the key is looked up in a shared cache, and on a
 * miss an ordered list of candidate paths is tried until one exists. Only paths that were found
 * are cached, so a failed lookup searches again next time. The coroutine forms wrap the same
 * synchronous search.
 */
#include "core/asset_lookup.h"

#include "core/app_globals.h"
#include "core/service_registry.h"

#include <QFile>

namespace tesk {
namespace {

const QString kSourceMark = QStringLiteral("{{source}}");
const QString kLangMark = QStringLiteral("{{lang}}");

// Expanded template to the asset path found for it.
struct AssetPathCache {
    QHash<QString, QString> paths;
};
QHash<QString, QString>& cache() {
    return registry().instance<AssetPathCache>().paths;
}

// A repeated candidate keeps its earlier place, and with it its higher precedence.
void addOnce(QStringList& list, const QString& candidate) {
    if (!list.contains(candidate))
        list.push_back(candidate);
}

QString lastSegment(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

// A leading colon marks a path that is already in resource form. Otherwise "assets/a.png" becomes
// ":/assets/a.png".
QString assetResourcePath(const QString& assetPath) {
    if (assetPath.startsWith(u':'))
        return assetPath;
    return QStringLiteral(":/") + assetPath;
}

// A registered loader answers alone; the built-in resources are consulted only when there is none.
bool assetExists(const QString& assetPath) {
    if (auto loader = registry().get<AssetLoader>())
        return loader->exists(assetPath);
    return QFile::exists(assetResourcePath(assetPath));
}

// With source "tesk" and language "en", "img/{{source}}{{lang}}.png" becomes "img/tesk_en.png".
// The underscore comes from here, so templates must not put their own before the language mark.
// The result is both the cache key and the first candidate.
QString expandAssetTemplate(const QString& assetTemplate, const QString& source,
                            const QString& language) {
    QString key = assetTemplate;
    key.replace(kSourceMark, source);
    key.replace(kLangMark, QStringLiteral("_") + language);
    return key;
}

// The order is the precedence, from the most specific path to the most general. Source "a|b" is
// tried whole first, then as "a", as "b" and finally as "tesk"; for each, the path with the
// language comes before the one without it, and the alias folder comes last.
QStringList aliasedAssetCandidates(const QString& assetTemplate, const QString& extension,
                                   const QString& source, const QString& language) {
    const bool hasLang = assetTemplate.contains(kLangMark);
    const bool hasSource = assetTemplate.contains(kSourceMark);
    const QString langPart = QStringLiteral("_") + language;
    auto withSource = [&](const QString& alias, bool withLanguage) {
        QString path = assetTemplate;
        path.replace(kSourceMark, alias);
        path.replace(kLangMark, withLanguage ? langPart : QString());
        return path;
    };

    QStringList candidates;
    addOnce(candidates, expandAssetTemplate(assetTemplate, source, language));
    if (hasLang)
        addOnce(candidates, withSource(source, false));
    if (hasSource) {
        const QString aliasFolder = QStringLiteral("assets/images/alias/");
        addOnce(candidates, aliasFolder + source + QStringLiteral("/icon.") + extension);
        addOnce(candidates, aliasFolder + source + u'.' + extension);
        QStringList aliases = source.split(u'|');
        aliases.push_back(QStringLiteral("tesk"));
        QStringList seen;
        for (const QString& alias : aliases) {
            // The whole source was already tried above, and a name may occur twice, for instance
            // when the source itself lists "tesk".
            if (alias == source || seen.contains(alias))
                continue;
            seen.push_back(alias);
            addOnce(candidates, withSource(alias, true));
            if (hasLang)
                addOnce(candidates, withSource(alias, false));
            addOnce(candidates, aliasFolder + alias + QStringLiteral("/icon.") + extension);
            addOnce(candidates, aliasFolder + alias + u'.' + extension);
        }
    }
    // The last resort is the template's file name directly under the images folder. For a template
    // that already points there without a source mark, these paths repeat earlier ones and addOnce
    // drops them.
    QString segment = lastSegment(assetTemplate);
    QString withLanguage = segment;
    withLanguage.replace(kLangMark, langPart);
    addOnce(candidates, QStringLiteral("assets/images/") + withLanguage);
    if (hasLang) {
        QString without = segment;
        without.replace(kLangMark, QString());
        addOnce(candidates, QStringLiteral("assets/images/") + without);
    }
    return candidates;
}

std::optional<QString> resolveAliasedAssetNow(const QString& assetTemplate,
                                              const AssetLookupOptions& options) {
    const QString source = options.source.value_or(appGlobals().startSource);
    const QString language = options.language.value_or(appGlobals().currentLanguage);
    const QString key = expandAssetTemplate(assetTemplate, source, language);
    // A cached path is returned without checking that the asset still exists, so a change of
    // assets needs clearAssetCache.
    if (auto found = cache().constFind(key); found != cache().constEnd())
        return *found;
    try {
        const QStringList candidates =
            aliasedAssetCandidates(assetTemplate, options.extension, source, language);
        for (const QString& candidate : candidates) {
            if (assetExists(candidate)) {
                cache().insert(key, candidate);
                return candidate;
            }
        }
    } catch (...) {
        // A lookup never fails outward: callers show their fallback.
    }
    return std::nullopt;
}

// There is nothing to await inside, so the search is done by the time the call returns its task.
QCoro::Task<std::optional<QString>> resolveAliasedAsset(QString assetTemplate,
                                                        AssetLookupOptions options) {
    co_return resolveAliasedAssetNow(assetTemplate, options);
}

QCoro::Task<std::optional<QString>> resolveAliasedAssetPath(QString assetTemplate) {
    co_return resolveAliasedAssetNow(assetTemplate);
}

// The fallback path is not checked for existence, so callers get a path in every case.
QString resolveAppIconAssetNow(const QString& assetTemplate, const AssetLookupOptions& options) {
    if (auto found = resolveAliasedAssetNow(assetTemplate, options))
        return *found;
    return QStringLiteral("assets/images/icon.") + options.extension;
}

QCoro::Task<std::optional<QString>> resolveAppIconAsset(QString assetTemplate,
                                                        AssetLookupOptions options) {
    co_return resolveAppIconAssetNow(assetTemplate, options);
}

// Expects text already expanded by expandAssetTemplate and never starts a search.
std::optional<QString> cachedAssetPath(const QString& expandedTemplate) {
    if (auto found = cache().constFind(expandedTemplate); found != cache().constEnd())
        return *found;
    return std::nullopt;
}

void clearAssetCache() {
    cache().clear();
}

} // namespace tesk

namespace tesk {

QString brandAssetPath(const QString& assetTemplate) {
    // The key must use the same source and language that resolveAliasedAssetNow falls back to, or
    // the entry stored by the lookup below would not be found here.
    const QString key =
        expandAssetTemplate(assetTemplate, appGlobals().startSource, appGlobals().currentLanguage);
    if (auto cached = cachedAssetPath(key))
        return *cached;
    // The lookup is synchronous underneath, so this fills the cache for the next call.
    (void)resolveAliasedAssetNow(assetTemplate);
    return QStringLiteral("assets/images/icon.png");
}

} // namespace tesk
