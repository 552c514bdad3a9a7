#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tesk {

// The package's own facts: version, build number, bundle identifier and name.
struct PackageInfo {
    QString version;
    QString buildNumber;
    QString bundleId;
    QString appName;
};

// The package information of this build (read once from the build settings).
const PackageInfo& packageInfo();
// The registry's asynchronous factory.
QCoro::Task<std::shared_ptr<PackageInfo>> queryPackageInfo();

} // namespace tesk
