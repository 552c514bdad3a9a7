#pragma once

#include "platform/protected_store.h"

#include <QMap>

#include <chrono>
#include <memory>

namespace tesk::test {

// An in-memory protected store whose platform failures and delays a test sets.
class MemoryProtectedStore : public platform::ProtectedStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<QString> setAside(QString suffix) override;
    QString location() const override;

    // The next `count` calls fail with the platform's own failure kind.
    void failNext(int count) { platformFailures = count; }
    // The next `count` calls fail with a failure that is not the platform's kind.
    void failOtherNext(int count) { otherFailures = count; }

    QMap<QString, QString> entries;
    // Whole stores set aside, by the name each was given.
    QMap<QString, QMap<QString, QString>> setAsideStores;
    // Every call fails as a store that cannot be read as a whole, until it is set aside.
    bool damaged = false;
    int platformFailures = 0;
    int otherFailures = 0;
    // Each write and removal takes this long before it lands.
    std::chrono::milliseconds writeDelay{0};
    int calls = 0;

private:
    void maybeFail();
    // Each store its own location, also when a later one takes the memory of an earlier one.
    static int nextSerial();
    int serial_ = nextSerial();
};

// Installs a fresh memory store as the platform's default and returns it; the previous default
// comes back when the returned guard is destroyed.
class MemoryStoreScope {
public:
    MemoryStoreScope();
    ~MemoryStoreScope();
    MemoryStoreScope(const MemoryStoreScope&) = delete;
    MemoryStoreScope& operator=(const MemoryStoreScope&) = delete;

    // Registers the factory again after a registry reset.
    void install();

    MemoryProtectedStore& store() { return *store_; }
    std::shared_ptr<MemoryProtectedStore> shared() { return store_; }

private:
    std::shared_ptr<MemoryProtectedStore> store_;
};

} // namespace tesk::test
