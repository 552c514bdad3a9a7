/*
 * Collects the machine's facts from two registry keys, the computer name call and QSysInfo, and
 * returns them both as fields and as a keyed list. Only ProductName is required: without it
 * DeviceFactsError is thrown, while other absent values come back as empty strings. Where a newer
 * value name is empty an older one is read, and the list is filled last so that it carries the
 * values finally chosen.
 */
#include "platform/device_info.h"

#include <QSettings>
#include <QSysInfo>

#include <windows.h>

namespace tesk::platform {
namespace {

QString machineKey(const char* path) {
    return QStringLiteral("HKEY_LOCAL_MACHINE\\") + QString::fromLatin1(path);
}

QString computerName() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's capacity with the terminator and comes back as the length without
    // it, which is what fromWCharArray() needs.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size))
        return {};
    return QString::fromWCharArray(buffer, int(size));
}

} // namespace

DeviceFacts readDeviceFacts() {
    // The 64-bit view, so a 32-bit build still reads the real keys, not the redirected ones.
    QSettings version(machineKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                      QSettings::Registry64Format);
    if (version.status() != QSettings::NoError || !version.contains(QStringLiteral("ProductName")))
        throw DeviceFactsError("the Windows version key cannot be read");
    QSettings cryptography(machineKey("SOFTWARE\\Microsoft\\Cryptography"),
                           QSettings::Registry64Format);

    DeviceFacts facts;
    facts.computerName = computerName();
    facts.productName = version.value(QStringLiteral("ProductName")).toString();
    facts.majorVersion = version.value(QStringLiteral("CurrentMajorVersionNumber")).toString();
    facts.minorVersion = version.value(QStringLiteral("CurrentMinorVersionNumber")).toString();
    if (facts.majorVersion.isEmpty()) {
        // Builds before Windows 10 keep "6.1" style text only.
        const QStringList parts =
            version.value(QStringLiteral("CurrentVersion")).toString().split(u'.');
        // "6.1" gives "6" and "1"; value() gives an empty string for a part that is not there, so
        // text without a dot leaves the minor version empty.
        facts.majorVersion = parts.value(0);
        facts.minorVersion = parts.value(1);
    }
    facts.buildNumber = version.value(QStringLiteral("CurrentBuildNumber")).toString();
    facts.displayVersion = version.value(QStringLiteral("DisplayVersion")).toString();
    if (facts.displayVersion.isEmpty())
        facts.displayVersion = version.value(QStringLiteral("ReleaseId")).toString();
    facts.buildLab = version.value(QStringLiteral("BuildLabEx")).toString();
    if (facts.buildLab.isEmpty())
        facts.buildLab = version.value(QStringLiteral("BuildLab")).toString();
    facts.machineId = cryptography.value(QStringLiteral("MachineGuid")).toString();
    facts.windowsBuild = true;
    // The processor architecture is put in this list alone; no field is set for it here.
    facts.all = {
        {QStringLiteral("computerName"), facts.computerName},
        {QStringLiteral("productName"), facts.productName},
        {QStringLiteral("majorVersion"), facts.majorVersion},
        {QStringLiteral("minorVersion"), facts.minorVersion},
        {QStringLiteral("buildNumber"), facts.buildNumber},
        {QStringLiteral("displayVersion"), facts.displayVersion},
        {QStringLiteral("buildLab"), facts.buildLab},
        {QStringLiteral("cpuArchitecture"), QSysInfo::currentCpuArchitecture()},
        {QStringLiteral("machineId"), facts.machineId},
    };
    return facts;
}

QString localHostName() {
    return QSysInfo::machineHostName();
}

bool systemTunnelAvailable() {
    return true;
}

} // namespace tesk::platform
