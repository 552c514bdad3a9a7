/*
 * Locks a folder with flock on a descriptor of the folder itself, so no lock file is needed. The
 * StoreFolderLock owns that descriptor, and closing it in the destructor releases the lock.
 */
#include "platform/store_folder_lock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tesk::platform {

std::unique_ptr<StoreFolderLock> StoreFolderLock::tryTake(const QString& folder, Outcome* outcome) {
    const auto give = [outcome](Outcome value, int handle) {
        if (outcome)
            *outcome = value;
        // Only Held gives null; Unavailable gives an object with handle -1, so a non-null result
        // alone does not prove the lock.
        return value == Outcome::Held
                   ? nullptr
                   : std::unique_ptr<StoreFolderLock>(new StoreFolderLock(handle));
    };
    if (folder.isEmpty())
        return give(Outcome::Unavailable, -1);
    const QByteArray path = QFile::encodeName(folder);
    const int handle = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return give(Outcome::Unavailable, -1);
    // flock belongs to this open folder: another open of it, in this process or another, waits.
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0)
        return give(Outcome::Taken, handle);
    // Saved first, since close() may change errno.
    const int error = errno;
    ::close(handle);
    return give(error == EWOULDBLOCK ? Outcome::Held : Outcome::Unavailable, -1);
}

StoreFolderLock::~StoreFolderLock() {
    if (handle_ >= 0)
        ::close(handle_);
}

} // namespace tesk::platform
