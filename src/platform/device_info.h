#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

namespace tesk::platform {

// The platform could not tell its facts.
class DeviceFactsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Facts of this computer and its operating system, read once at start.
struct DeviceFacts {
    // The computer's name.
    QString computerName;
    // The operating system's product name ("Windows 10 Pro", "Debian GNU/Linux 12 (bookworm)").
    QString productName;
    QString majorVersion;
    QString minorVersion;
    QString buildNumber;
    // The release label ("22H2" on Windows, the release number elsewhere).
    QString displayVersion;
    // A stable identifier of this machine for this client; "" when the platform has none. On
    // Windows the installation's machine GUID; elsewhere an identifier derived for this app
    // from the system's machine id, never the raw id.
    QString machineId;
    // The build description; holds "arm64" on ARM machines.
    QString buildLab;
    // Whether the build number is a Windows build number (what the legacy-build test reads).
    bool windowsBuild = false;
    // Every fact by name, in a fixed order, for the diagnostics page.
    QList<QPair<QString, QString>> all;
};

// Reads the facts; throws DeviceFactsError when they cannot be read at all.
DeviceFacts readDeviceFacts();

// The local host name, the fallback for the computer's name.
QString localHostName();

// Whether this platform gives an unprivileged desktop program a system tunnel. Without one the
// client connects through its local proxy only.
bool systemTunnelAvailable();

} // namespace tesk::platform
