#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>

namespace tesk::test {

// What of a file's or folder's mode lets anyone but its owner in (none for the client's own).
inline QFileDevice::Permissions openToOthers(const QString& path) {
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFile::permissions(path) & others;
}

} // namespace tesk::test
