/*
 * Serves the package's facts from one copy read out of the settings.
 */
#include "core/package_info.h"

#include "core/settings.h"

namespace tesk {

const PackageInfo& packageInfo() {
    // Filled on the first call; later changes to the settings don't show here.
    static const PackageInfo info{
        settings().text("appVersion", QStringLiteral("1.0.0")),
        settings().text("buildNumber", QStringLiteral("1")),
        settings().text("bundleId"),
        settings().text("appName", QStringLiteral("Tesk")),
    };
    return info;
}

QCoro::Task<std::shared_ptr<PackageInfo>> queryPackageInfo() {
    co_return std::make_shared<PackageInfo>(packageInfo());
}

} // namespace tesk
