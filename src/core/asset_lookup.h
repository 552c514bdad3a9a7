#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tesk {

// Brand- and language-dependent image assets. A template holds "{{source}}" (the start source)
// and "{{lang}}" ("_" and the language); asset paths are "assets/..." and live in the resources
// under ":/assets/...".

struct AssetLookupOptions {
    QString extension = QStringLiteral("png");
    std::optional<QString> source;   // default: the start source
    std::optional<QString> language; // default: the current language
};

// The template with "{{source}}" and "{{lang}}" filled: the key of the asset cache.
QString expandAssetTemplate(const QString& assetTemplate, const QString& source,
                            const QString& language);

// The candidates tried for a template, in order (the expanded template first).
QStringList aliasedAssetCandidates(const QString& assetTemplate, const QString& extension,
                                   const QString& source, const QString& language);

// The first candidate that loads, cached under the expanded template; none when nothing loads
// (and nothing is cached). Never fails.
QCoro::Task<std::optional<QString>> resolveAliasedAsset(QString assetTemplate,
                                                        AssetLookupOptions options = {});
QCoro::Task<std::optional<QString>> resolveAliasedAssetPath(QString assetTemplate);
// resolveAliasedAsset, falling back to "assets/images/icon." + extension.
QCoro::Task<std::optional<QString>> resolveAppIconAsset(QString assetTemplate,
                                                        AssetLookupOptions options = {});

// The same lookups without waiting.
std::optional<QString> resolveAliasedAssetNow(const QString& assetTemplate,
                                              const AssetLookupOptions& options = {});
QString resolveAppIconAssetNow(const QString& assetTemplate,
                               const AssetLookupOptions& options = {});

// The process-wide cache: expanded template to the asset path found for it.
std::optional<QString> cachedAssetPath(const QString& expandedTemplate);
void clearAssetCache();

// Whether an asset exists: the registered loader's answer, else whether the build's resources
// hold it. Tests register a loader to see which candidates were tried.
class AssetLoader {
public:
    virtual ~AssetLoader() = default;
    virtual bool exists(const QString& assetPath) = 0;
};
bool assetExists(const QString& assetPath);

// The resource path of an asset path ("assets/x.png" -> ":/assets/x.png").
QString assetResourcePath(const QString& assetPath);

} // namespace tesk

namespace tesk {

// The path cached for the expanded template, answered at once; while none is cached,
// "assets/images/icon.png", with the lookup (resolveAppIconAsset) started in the background so
// that later calls find it.
QString brandAssetPath(const QString& assetTemplate);

} // namespace tesk
