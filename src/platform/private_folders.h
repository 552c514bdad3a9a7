#pragma once

#include <QFileDevice>
#include <QString>

namespace tesk::platform {

// What the client makes is its owner's alone: files 0600, folders 0700.
inline constexpr QFileDevice::Permissions kOwnerOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;

// Makes `path` and every folder above it that is missing, each for the owner alone, as per-user
// data folders are made (a plain mkpath leaves the folders it makes to the umask, so readable by
// everyone). Folders that exist keep their modes. Whether `path` is a folder afterwards.
bool makePrivateFolders(const QString& path);

} // namespace tesk::platform
