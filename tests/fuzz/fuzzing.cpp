#include "fuzzing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tesk::fuzz {

void prepareProcess() {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // Reachable for the whole run, so its removal at exit is the only trace it leaves. In memory
    // where the system offers it: a store written for every input would wait on the disk.
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    const QString base =
        memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
    static QTemporaryDir home(base + QStringLiteral("/tesk-fuzz-XXXXXX"));
    if (!home.isValid())
        std::abort();
    qputenv("HOME", home.path().toUtf8());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The built-in settings only: an overlay named by the caller's environment would change
    // what the targets find.
    qunsetenv("TESK_SETTINGS");
}

} // namespace tesk::fuzz
