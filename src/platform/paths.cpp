#include "platform/paths.h"

#include "platform/private_folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace tesk::platform {

QString applicationSupportDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !makePrivateFolders(dir))
        return {};
    // The log and the protected store live here: the owner's alone, also when an older build
    // made the folder readable to others.
    QFile::setPermissions(dir, kOwnerOnlyFolder);
    return dir;
}

QString executableDirectory() {
    return QCoreApplication::applicationDirPath();
}

} // namespace tesk::platform
