#include "platform/installer.h"

namespace tesk::platform {

// The update is a Windows installer; nothing here can check its signature, so it never runs.
InstallerCheck verifyInstallerSignature(const QString&) {
    return {false, QStringLiteral("no installer signature can be verified on this platform")};
}

bool startInstaller(const QString&, const QStringList&) {
    return false;
}

} // namespace tesk::platform
