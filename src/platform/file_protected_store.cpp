#include "platform/file_protected_store.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace tesk::platform {
namespace {

using Entries = nlohmann::ordered_json;

Entries load(const QString& path) {
    if (path.isEmpty())
        throw StoreError("no application-support folder", false);
    QFile file(path);
    if (!file.exists())
        return Entries::object();
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError("cannot open the protected store", true);
    const QByteArray bytes = file.readAll();
    auto entries = Entries::parse(bytes.begin(), bytes.end(), nullptr, false);
    // A damaged file is never overwritten: what it still holds may be recovered by hand.
    if (entries.is_discarded() || !entries.is_object())
        throw StoreError("the protected store is damaged", false, true);
    return entries;
}

void save(const QString& path, const Entries& entries) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StoreError("cannot write the protected store", true);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = entries.dump();
    file.write(text.data(), qint64(text.size()));
    if (!file.commit())
        throw StoreError("cannot write the protected store", true);
}

} // namespace

FileProtectedStore::FileProtectedStore(QString path, Transform seal, Transform unseal)
    : path_(std::move(path)), seal_(std::move(seal)), unseal_(std::move(unseal)) {}

QCoro::Task<std::optional<QString>> FileProtectedStore::read(QString key) {
    const auto entries = load(path_);
    auto it = entries.find(key.toStdString());
    if (it == entries.end() || !it->is_string())
        co_return std::nullopt;
    QByteArray value = QByteArray::fromStdString(it->get<std::string>());
    if (unseal_)
        value = unseal_(QByteArray::fromBase64(value));
    co_return QString::fromUtf8(value);
}

QCoro::Task<> FileProtectedStore::write(QString key, QString value) {
    auto entries = load(path_);
    QByteArray bytes = value.toUtf8();
    if (seal_)
        bytes = seal_(bytes).toBase64();
    entries[key.toStdString()] = bytes.toStdString();
    save(path_, entries);
    co_return;
}

QCoro::Task<> FileProtectedStore::remove(QString key) {
    auto entries = load(path_);
    if (entries.erase(key.toStdString()) > 0)
        save(path_, entries);
    co_return;
}

QCoro::Task<QStringList> FileProtectedStore::keys() {
    const auto entries = load(path_);
    QStringList keys;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        keys.push_back(QString::fromStdString(it.key()));
    co_return keys;
}

QCoro::Task<QString> FileProtectedStore::setAside(QString suffix) {
    if (path_.isEmpty() || !QFile::exists(path_))
        throw StoreError("no protected store to set aside", false);
    const QFileInfo info(path_);
    const QString stem = info.dir().filePath(info.completeBaseName() + u'.' + suffix);
    const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    // QFile::rename never replaces an existing file, so an earlier copy set aside in the same
    // second stays as it is.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString target =
            stem + (attempt == 1 ? QString() : u'-' + QString::number(attempt)) + extension;
        if (!QFile::exists(target) && QFile::rename(path_, target)) {
            // The copy holds what the store held: the owner's alone, whatever mode it had.
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            co_return target;
        }
    }
    throw StoreError("cannot set the protected store aside", false);
}

QString protectedStorePath(const QString& fileName) {
    const QString dir = applicationSupportDirectory();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(fileName);
}

} // namespace tesk::platform
