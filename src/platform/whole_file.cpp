/*
 * Takes a QSaveFile through write, flush, sync and rename; a failure before the rename cancels the
 * pending file and comes back as text.
 */
#include "platform/whole_file.h"

#include "platform/private_folders.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tesk::platform {

QString replaceWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(kOwnerOnlyFile);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
#ifdef Q_OS_UNIX
    // Syncing before commit() puts the bytes on disk ahead of the rename. errno is turned into
    // text first, since cancelWriting() may change it.
    if (::fsync(file.handle()) != 0) {
        QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return reason;
    }
#endif
    if (!file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("cannot replace the file")
                                            : file.errorString();
    return {};
}

} // namespace tesk::platform
