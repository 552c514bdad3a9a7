/*
 * Keeps string values by key in one JSON file in the application-support folder. A read parses the
 * whole file; a write or remove loads it, changes one entry in memory and saves the whole object
 * back. No copy is kept between calls, and failures reach the caller as StoreError.
 */
#include "platform/paths.h"
#include "platform/protected_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace tesk::platform {
namespace {

// One file, mode 0600, replaced atomically: a crash in the middle of a write leaves the previous
// copy whole. The file is read on every call, so a background run's writes are seen at once.
class FileProtectedStore : public ProtectedStore {
public:
    explicit FileProtectedStore(QString path) : path_(std::move(path)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto entries = load();
        auto it = entries.find(key.toStdString());
        // A value that is not a string counts as absent; get<std::string>() would throw on it.
        if (it == entries.end() || !it->is_string())
            co_return std::nullopt;
        co_return QString::fromStdString(it->get<std::string>());
    }

    QCoro::Task<> write(QString key, QString value) override {
        auto entries = load();
        entries[key.toStdString()] = value.toStdString();
        save(entries);
        co_return;
    }

    QCoro::Task<> remove(QString key) override {
        auto entries = load();
        // Removing an absent key erases 0 entries and leaves the file untouched.
        if (entries.erase(key.toStdString()) > 0)
            save(entries);
        co_return;
    }

private:
    nlohmann::ordered_json load() const {
        if (path_.isEmpty())
            throw StoreError("no application-support folder", false);
        QFile file(path_);
        // A missing file is an empty store, so the first write creates it.
        if (!file.exists())
            return nlohmann::ordered_json::object();
        if (!file.open(QIODevice::ReadOnly))
            throw StoreError("cannot open the protected store", true);
        const QByteArray bytes = file.readAll();
        // With exceptions off, bad JSON gives a discarded value. An empty file ends there too, so
        // it counts as damaged, unlike a missing one.
        auto entries = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (entries.is_discarded() || !entries.is_object())
            throw StoreError("the protected store is damaged", false);
        return entries;
    }

    void save(const nlohmann::ordered_json& entries) const {
        QSaveFile file(path_);
        if (!file.open(QIODevice::WriteOnly))
            throw StoreError("cannot write the protected store", true);
        // The mode is set before any value is written to the temporary file.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const std::string text = entries.dump();
        // A failed write is remembered by QSaveFile and makes commit() fail, which keeps the old
        // file.
        file.write(text.data(), qint64(text.size()));
        if (!file.commit())
            throw StoreError("cannot write the protected store", true);
    }

    QString path_;
};

} // namespace

std::shared_ptr<ProtectedStore> createPlatformProtectedStore() {
    const QString dir = applicationSupportDirectory();
    return std::make_shared<FileProtectedStore>(
        dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("protected-store.json")));
}

} // namespace tesk::platform
