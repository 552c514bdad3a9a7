#include "platform/unique_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tesk::platform {
namespace {

// Enough for a folder full of earlier saves; past that something else is wrong.
constexpr int kMaxNumberedNames = 1000;

} // namespace

QString numberedFileName(const QString& fileName, int number) {
    if (number <= 1)
        return fileName;
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const bool hasSuffix = dot > 0;
    const QString base = hasSuffix ? fileName.left(dot) : fileName;
    const QString suffix = hasSuffix ? fileName.mid(dot) : QString();
    return base + QStringLiteral(" (") + QString::number(number) + u')' + suffix;
}

WrittenFile writeUniqueFile(const QString& folder, const QString& fileName,
                            const QByteArray& bytes) {
    WrittenFile result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        result.error = QStringLiteral("no folder to write to: ") + folder;
        return result;
    }
    const QDir dir(folder);
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const QString path = dir.filePath(numberedFileName(fileName, number));
        QFile file(path);
        // NewOnly is O_CREAT | O_EXCL (CREATE_NEW on Windows): the system creates the file or
        // fails, and with O_EXCL it fails on a symbolic link of the name instead of following
        // it, so no one can point the picture at a file of theirs.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QFileInfo taken(path);
            if (taken.exists() || taken.isSymLink())
                continue;
            result.error = file.errorString();
            return result;
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            result.error = file.errorString();
            file.close();
            // Only what this call created: a cut picture is worse than none.
            file.remove();
            return result;
        }
        file.close();
        result.path = path;
        return result;
    }
    result.error = QStringLiteral("every name up to ") +
                   numberedFileName(fileName, kMaxNumberedNames) + QStringLiteral(" is taken");
    return result;
}

} // namespace tesk::platform
