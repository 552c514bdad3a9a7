#pragma once

#include "platform/protected_store.h"

#include <QByteArray>

#include <functional>

namespace tesk::platform {

// A protected store kept in one JSON file, mode 0600, replaced atomically (a temporary file synced
// to the disk and renamed over it, then its folder synced): a crash in the middle of a write
// leaves the previous copy whole. The file is read on every call, so a background run's writes
// are seen at once. Reads and writes run on the store thread (store_file_thread.h) in the order
// of the calls, so the GUI thread never waits for the disk. Each value passes through `seal` on
// its way in and `unseal` on its way out (the operating system's data protection where there is
// one); both run on the store thread.
class FileProtectedStore : public ProtectedStore {
public:
    using Transform = std::function<QByteArray(const QByteArray&)>;

    explicit FileProtectedStore(QString path, Transform seal = {}, Transform unseal = {});

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<QString> setAside(QString suffix) override;
    QString location() const override { return path_; }

private:
    QString path_;
    Transform seal_;
    Transform unseal_;
};

// The store's file in the application-support folder ("" when there is none).
QString protectedStorePath(const QString& fileName);

} // namespace tesk::platform
