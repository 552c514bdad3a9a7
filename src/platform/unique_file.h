#pragma once

#include <QByteArray>
#include <QString>

namespace tesk::platform {

// What writeUniqueFile did: the path written, or why nothing was.
struct WrittenFile {
    QString path;  // empty when nothing was written
    QString error; // the system's reason when nothing was written
    bool written() const { return !path.isEmpty(); }
};

// The name a clash moves on to: 1 gives `fileName` itself, 2 gives "name (2).ext", and so on.
QString numberedFileName(const QString& fileName, int number);

// Writes `bytes` into a new file of `folder` named `fileName`, or the next numbered name while
// that one is taken (by a file, a folder or a symbolic link, a dangling one too). The file is
// created exclusively, so whatever already has a name is never opened, followed or changed. A
// file that could not be written in full is removed again.
WrittenFile writeUniqueFile(const QString& folder, const QString& fileName,
                            const QByteArray& bytes);

} // namespace tesk::platform
