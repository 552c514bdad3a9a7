#pragma once

#include <QString>
#include <QStringList>

namespace tesk::platform {

// The installer of an update: its publisher's signature is checked before it may run.
struct InstallerCheck {
    bool trusted = false;
    // Why it is not trusted; "" when it is.
    QString reason;
};

// Whether the file at `path` carries a valid code signature this system trusts (WinVerifyTrust
// on Windows). Where no signature can be checked the answer is "not trusted".
InstallerCheck verifyInstallerSignature(const QString& path);

// Starts the installer as a process of its own, without waiting; false when it did not start.
bool startInstaller(const QString& path, const QStringList& arguments);

} // namespace tesk::platform
