#include "platform/file_protected_store.h"

#include "platform/paths.h"
#include "platform/private_folders.h"
#include "platform/store_file_thread.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <string>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tesk::platform {
namespace {

using Entries = nlohmann::ordered_json;

Entries load(const QString& path) {
    if (path.isEmpty())
        throw StoreError("no application-support folder", false);
    const QFileInfo info(path);
    if (!info.exists())
        return Entries::object();
    // Something else in its place (a folder, a device) is no store either, and retrying would
    // not change that: it is set aside like a damaged file.
    if (!info.isFile())
        throw StoreError("the protected store is not a file", false, true);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError("cannot open the protected store", true);
    const QByteArray bytes = file.readAll();
    // The parser stops at a NUL byte as at the end, so a whole store with a tail after one would
    // read as sound and the tail be lost at the next write; JSON text never holds one.
    if (bytes.contains('\0'))
        throw StoreError("the protected store is damaged", false, true);
    auto entries = Entries::parse(bytes.begin(), bytes.end(), nullptr, false);
    // A damaged file is never overwritten: what it still holds may be recovered by hand.
    if (entries.is_discarded() || !entries.is_object())
        throw StoreError("the protected store is damaged", false, true);
    return entries;
}

// The rename that replaced the file reaches the disk with its folder: after a crash the folder
// names the new file, not a file that is gone.
void syncFolderOf(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

void save(const QString& path, const Entries& entries) {
    const QString failure = replaceWholeFile(path, QByteArray::fromStdString(entries.dump()));
    if (!failure.isEmpty())
        throw StoreError("cannot write the protected store: " + failure.toStdString(), true);
    syncFolderOf(path);
}

std::optional<QString> readEntry(const QString& path, const QString& key,
                                 const FileProtectedStore::Transform& unseal) {
    const auto entries = load(path);
    auto it = entries.find(key.toStdString());
    if (it == entries.end() || !it->is_string())
        return std::nullopt;
    QByteArray value = QByteArray::fromStdString(it->get<std::string>());
    if (unseal)
        value = unseal(QByteArray::fromBase64(value));
    return QString::fromUtf8(value);
}

void writeEntry(const QString& path, const QString& key, const QString& value,
                const FileProtectedStore::Transform& seal) {
    auto entries = load(path);
    QByteArray bytes = value.toUtf8();
    if (seal)
        bytes = seal(bytes).toBase64();
    entries[key.toStdString()] = bytes.toStdString();
    save(path, entries);
}

void removeEntry(const QString& path, const QString& key) {
    auto entries = load(path);
    if (entries.erase(key.toStdString()) > 0)
        save(path, entries);
}

QStringList keysOf(const QString& path) {
    const auto entries = load(path);
    QStringList keys;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        keys.push_back(QString::fromStdString(it.key()));
    return keys;
}

QString setStoreAside(const QString& path, const QString& suffix) {
    if (path.isEmpty() || !QFile::exists(path))
        throw StoreError("no protected store to set aside", false);
    const QFileInfo info(path);
    const bool folder = info.isDir();
    const QString stem = info.dir().filePath(info.completeBaseName() + u'.' + suffix);
    const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    // QFile::rename never replaces an existing file, so an earlier copy set aside in the same
    // second stays as it is.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        QString target =
            stem + (attempt == 1 ? QString() : u'-' + QString::number(attempt)) + extension;
        if (!QFile::exists(target) && QFile::rename(path, target)) {
            // The copy holds what the store held: the owner's alone, whatever mode it had (a
            // folder stays open to its owner).
            QFile::setPermissions(target, folder ? kOwnerOnlyFolder : kOwnerOnlyFile);
            return target;
        }
    }
    throw StoreError("cannot set the protected store aside", false);
}

} // namespace

FileProtectedStore::FileProtectedStore(QString path, Transform seal, Transform unseal)
    : path_(std::move(path)), seal_(std::move(seal)), unseal_(std::move(unseal)) {}

// Every call reads the file, and every change replaces it, on the store's own thread, in the
// order of the calls.

QCoro::Task<std::optional<QString>> FileProtectedStore::read(QString key) {
    auto job = [path = path_, key = std::move(key), unseal = unseal_] {
        return readEntry(path, key, unseal);
    };
    return storeFileThread().run(std::move(job));
}

QCoro::Task<> FileProtectedStore::write(QString key, QString value) {
    auto job = [path = path_, key = std::move(key), value = std::move(value), seal = seal_] {
        writeEntry(path, key, value, seal);
    };
    return storeFileThread().run(std::move(job));
}

QCoro::Task<> FileProtectedStore::remove(QString key) {
    auto job = [path = path_, key = std::move(key)] { removeEntry(path, key); };
    return storeFileThread().run(std::move(job));
}

QCoro::Task<QStringList> FileProtectedStore::keys() {
    auto job = [path = path_] { return keysOf(path); };
    return storeFileThread().run(std::move(job));
}

QCoro::Task<QString> FileProtectedStore::setAside(QString suffix) {
    auto job = [path = path_, suffix = std::move(suffix)] { return setStoreAside(path, suffix); };
    return storeFileThread().run(std::move(job));
}

QString protectedStorePath(const QString& fileName) {
    const QString dir = applicationSupportDirectory();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(fileName);
}

} // namespace tesk::platform
