#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace tesk::test {

// What a benchmark sets before its QApplication: the offscreen platform, and a private runtime
// folder (mode 0700, held by `runtime`) unless the caller's environment names one.
inline void prepareOffscreenRun(QTemporaryDir& runtime) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
}

} // namespace tesk::test
