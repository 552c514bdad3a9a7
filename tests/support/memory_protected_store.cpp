/*
 * Keeps protected-store entries in memory, with failures and delays a test can inject, and
 * registers such a store in the registry. Reads, writes, removals and key listings pass through
 * maybeFail first, so an injected failure leaves the entries untouched. The factory hands out one
 * shared store on each create, so a test and the code it drives see the same entries and counters.
 */
#include "support/memory_protected_store.h"

#include "core/async.h"
#include "core/service_registry.h"

namespace tesk::test {

// Failed calls count too. Platform failures are used up before the others, and damage shows only
// after both: with one of each set, the first call throws the platform kind, the second the other.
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
    if (damaged)
        throw platform::StoreError("injected damage", false, true);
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
    // The wait comes before the change, so a read meanwhile still sees the old value.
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

QCoro::Task<QStringList> MemoryProtectedStore::keys() {
    maybeFail();
    co_return entries.keys();
}

// Skips maybeFail, so it works on a damaged store. A repeated suffix replaces the copy kept under
// that name.
QCoro::Task<QString> MemoryProtectedStore::setAside(QString suffix) {
    ++calls;
    const QString name = location() + u'.' + suffix;
    setAsideStores.insert(name, entries);
    entries.clear();
    damaged = false;
    co_return name;
}

QString MemoryProtectedStore::location() const {
    return QStringLiteral("memory-") + QString::number(serial_);
}

int MemoryProtectedStore::nextSerial() {
    static int serial = 0;
    return ++serial;
}

namespace {
class MemoryStoreFactory : public platform::ProtectedStoreFactory {
public:
    explicit MemoryStoreFactory(std::shared_ptr<MemoryProtectedStore> store)
        : store_(std::move(store)) {}
    std::shared_ptr<platform::ProtectedStore> create() override { return store_; }

private:
    std::shared_ptr<MemoryProtectedStore> store_;
};
} // namespace

MemoryStoreScope::MemoryStoreScope() : store_(std::make_shared<MemoryProtectedStore>()) {
    install();
}

void MemoryStoreScope::install() {
    registry().replaceSingleton<platform::ProtectedStoreFactory>(
        std::make_shared<MemoryStoreFactory>(store_));
}

MemoryStoreScope::~MemoryStoreScope() {
    registry().replaceSingleton<platform::ProtectedStoreFactory>(nullptr);
}

} // namespace tesk::test
