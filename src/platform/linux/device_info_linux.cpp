/*
 * Gathers the facts of a Linux machine from os-release, the machine id files and QSysInfo.
 * readDeviceFacts prefers os-release for the product name and version, and asks QSysInfo where an
 * entry is missing or empty. The machine id leaves this code only as a keyed hash, which
 * appSpecificMachineId makes from what systemMachineId reads. A file that cannot be opened is no
 * error in itself: its facts fall back or stay empty.
 */
#include "platform/device_info.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

namespace tesk::platform {
namespace {

// This client's namespace for machine identifiers. The system's machine id is confidential
// (it identifies the machine to every program); each program should use its own keyed hash of
// it, so the identifiers of different programs cannot be joined.
constexpr char kAppIdentifierNamespace[] =
    "\x6b\x1f\xd2\x93\x4e\x5a\x41\xc8\x9b\x07\x3e\xa4\x58\xd1\x2c\x60";

QByteArray readFirstLine(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine(256).trimmed();
}

// The 128-bit machine id of the system ("" when there is none or it is malformed).
QByteArray systemMachineId() {
    // A missing or malformed id in the first file does not end the search; the second is tried
    // next.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QByteArray text = readFirstLine(path);
        if (text.size() != 32)
            continue;
        QByteArray raw = QByteArray::fromHex(text);
        // fromHex skips characters that are not hex digits, so the size and the round trip
        // together prove that all 32 were digits.
        if (raw.size() == 16 && raw.toHex() == text.toLower() && raw != QByteArray(16, '\0'))
            return raw;
    }
    return {};
}

QString appSpecificMachineId() {
    const QByteArray machine = systemMachineId();
    if (machine.isEmpty())
        return {};
    // The machine id is the HMAC key and the namespace the message. Changing either, or the cut
    // below, would give every machine a new identifier.
    const QByteArray mac = QMessageAuthenticationCode::hash(QByteArray(kAppIdentifierNamespace, 16),
                                                            machine, QCryptographicHash::Sha256);
    // Half of the 32-byte hash is kept, which makes 32 hex digits.
    return QString::fromLatin1(mac.left(16).toHex());
}

// KEY=value lines of os-release, with the quotes of a value removed.
QHash<QString, QString> readOsRelease() {
    QHash<QString, QString> values;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
            const qsizetype equals = line.indexOf(u'=');
            // Skips comments, lines without "=" and lines with nothing before it.
            if (line.startsWith(u'#') || equals <= 0)
                continue;
            QString value = line.mid(equals + 1);
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            values.insert(line.left(equals), value);
        }
        // The first file that opens is the only one used; the two are never merged.
        break;
    }
    return values;
}

} // namespace

DeviceFacts readDeviceFacts() {
    const auto release = readOsRelease();
    DeviceFacts facts;
    facts.computerName = QSysInfo::machineHostName();
    facts.productName = release.value(QStringLiteral("PRETTY_NAME"));
    if (facts.productName.isEmpty())
        facts.productName = QSysInfo::prettyProductName();
    QString version = release.value(QStringLiteral("VERSION_ID"));
    if (version.isEmpty())
        version = QSysInfo::productVersion();
    const QStringList parts = version.split(u'.');
    facts.majorVersion = parts.value(0);
    // "22.04" gives major "22" and minor "04"; a plain "12" gives minor "0".
    facts.minorVersion = parts.size() > 1 ? parts.at(1) : QStringLiteral("0");
    // The kernel version stands in as the build number, and windowsBuild stays false so that it is
    // not taken for a Windows one.
    facts.buildNumber = QSysInfo::kernelVersion();
    facts.displayVersion = version;
    facts.machineId = appSpecificMachineId();
    const QString architecture = QSysInfo::currentCpuArchitecture();
    facts.buildLab =
        QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() + u' ' + architecture;
    facts.windowsBuild = false;
    // Other empty facts, the machine id among them, are let through.
    if (facts.productName.isEmpty() && facts.buildNumber.isEmpty())
        throw DeviceFactsError("no operating-system facts");
    // The list holds copies, so it is filled only after the last field is set.
    facts.all = {
        {QStringLiteral("computerName"), facts.computerName},
        {QStringLiteral("productName"), facts.productName},
        {QStringLiteral("majorVersion"), facts.majorVersion},
        {QStringLiteral("minorVersion"), facts.minorVersion},
        {QStringLiteral("buildNumber"), facts.buildNumber},
        {QStringLiteral("displayVersion"), facts.displayVersion},
        {QStringLiteral("buildLab"), facts.buildLab},
        {QStringLiteral("cpuArchitecture"), architecture},
        {QStringLiteral("machineId"), facts.machineId},
    };
    return facts;
}

QString localHostName() {
    // The same source as computerName above, so here the fallback cannot differ from it.
    return QSysInfo::machineHostName();
}

bool systemTunnelAvailable() {
    // A fixed answer: nothing is probed.
    return false;
}

} // namespace tesk::platform
