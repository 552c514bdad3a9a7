#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace tesk::platform {

QString applicationSupportDirectory() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    return dir;
}

QString executableDirectory() {
    return QCoreApplication::applicationDirPath();
}

} // namespace tesk::platform
