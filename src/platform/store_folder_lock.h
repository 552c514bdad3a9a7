#pragma once

#include <QString>

#include <memory>

namespace tesk::platform {

// An advisory lock on the folder the protected store lives in, held by the one process that
// writes the store for as long as it runs. The single-instance lock lies in the runtime folder,
// which a start from cron or with another XDG_RUNTIME_DIR does not share; the store's own folder
// is what two writers always share. The system drops the lock with the process, a crash
// included.
class StoreFolderLock {
public:
    enum class Outcome {
        Taken,      // this process holds the lock
        Held,       // another process holds it
        Unavailable // the folder cannot be locked (none, or a file system without locks)
    };

    // Takes the lock on `folder` without waiting. Held gives no lock; Unavailable gives a lock
    // that holds nothing, so the process runs as it did before there was one.
    static std::unique_ptr<StoreFolderLock> tryTake(const QString& folder, Outcome* outcome);
    ~StoreFolderLock();
    StoreFolderLock(const StoreFolderLock&) = delete;
    StoreFolderLock& operator=(const StoreFolderLock&) = delete;

    bool holds() const { return handle_ >= 0; }

private:
    explicit StoreFolderLock(int handle) : handle_(handle) {}
    int handle_ = -1;
};

} // namespace tesk::platform
