#include "platform/file_protected_store.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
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
        throw StoreError("the protected store is damaged", false);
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

QString protectedStorePath(const QString& fileName) {
    const QString dir = applicationSupportDirectory();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(fileName);
}

} // namespace tesk::platform
