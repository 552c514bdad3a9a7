#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tesk::platform {

QString applicationSupportDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    // The log and the protected store live here: the owner's alone, also when an older build
    // made the folder readable to others.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString executableDirectory() {
    return QCoreApplication::applicationDirPath();
}

} // namespace tesk::platform
