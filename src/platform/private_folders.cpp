#include "platform/private_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tesk::platform {

bool makePrivateFolders(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : missing) {
        // Another process may make the same folder at the same moment; that one is fine too.
        if (!QDir().mkdir(folder, kOwnerOnlyFolder) && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(target).isDir();
}

} // namespace tesk::platform
