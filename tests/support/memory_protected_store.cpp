#include "support/memory_protected_store.h"

#include "core/async.h"

namespace tesk::test {

void MemoryProtectedStore::maybeFail() {
    ++calls;
    if (platformFailures > 0) {
        --platformFailures;
        throw platform::StoreError("injected platform failure", true);
    }
    if (otherFailures > 0) {
        --otherFailures;
        throw platform::StoreError("injected failure", false);
    }
}

QCoro::Task<std::optional<QString>> MemoryProtectedStore::read(QString key) {
    maybeFail();
    auto it = entries.constFind(key);
    if (it == entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemoryProtectedStore::write(QString key, QString value) {
    maybeFail();
    if (writeDelay.count() > 0)
        co_await sleepFor(writeDelay);
    entries.insert(key, value);
}

QCoro::Task<> MemoryProtectedStore::remove(QString key) {
    maybeFail();
    if (writeDelay.count() > 0)
        co_await sleepFor(writeDelay);
    entries.remove(key);
}

MemoryStoreScope::MemoryStoreScope() : store_(std::make_shared<MemoryProtectedStore>()) {
    auto store = store_;
    platform::setProtectedStoreFactory([store] { return store; });
}

MemoryStoreScope::~MemoryStoreScope() {
    platform::setProtectedStoreFactory({});
}

} // namespace tesk::test
