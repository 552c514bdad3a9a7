/*
 * Keeps one shared instance per type and starts the asynchronous ones in the background. A
 * registration adds an entry to the table; startEntry then waits for the entries it depends on,
 * runs the factory and stores the result, completing the ready signal that waitReady and allReady
 * await. The table and order_ hold the same types and must change together, since reset walks
 * order_ backwards to destroy the newest entries first.
 */
#include "core/service_registry.h"

#include "core/async.h"
#include "core/logging.h"

#include <algorithm>
#include <utility>

namespace tesk {
namespace {

QCoro::Task<> runEntry(std::vector<Completer<>> dependencies,
                       std::function<QCoro::Task<std::shared_ptr<void>>()> create,
                       std::function<void(std::shared_ptr<void>, bool)> finish) {
    // Waiting for one after the other costs no more than waiting for the slowest, since the
    // factory needs them all.
    for (auto& dependency : dependencies)
        co_await dependency;
    try {
        auto instance = co_await create();
        finish(std::move(instance), true);
    } catch (...) {
        logDebug(QStringLiteral("service registry: factory failed: ") +
                 describeError(std::current_exception()));
        finish(nullptr, false);
    }
}

} // namespace

ServiceRegistry& registry() {
    static ServiceRegistry instance;
    return instance;
}

std::shared_ptr<ServiceRegistry::Entry> ServiceRegistry::addEntry(std::type_index type) {
    auto it = entries_.find(type);
    if (it != entries_.end() && !reassignmentAllowed_)
        throw std::logic_error(std::string("service already registered: ") + type.name());
    auto entry = std::make_shared<Entry>();
    entry->name = QString::fromLatin1(type.name());
    // A replaced type keeps its first place: registering A, B and then A again leaves the order A,
    // B, so reset still drops B first.
    if (it == entries_.end())
        order_.push_back(type);
    entries_[type] = entry;
    return entry;
}

std::shared_ptr<ServiceRegistry::Entry> ServiceRegistry::find(std::type_index type) const {
    auto it = entries_.find(type);
    return it == entries_.end() ? nullptr : it->second;
}

void ServiceRegistry::forget(std::type_index type) {
    entries_.erase(type);
    std::erase(order_, type);
}

QCoro::Task<> ServiceRegistry::waitReady(std::type_index type) {
    // The local pointer keeps the entry alive during the wait, even if forget or reset takes it
    // out of the table.
    auto entry = find(type);
    if (!entry)
        throw std::logic_error(std::string("service not registered: ") + type.name());
    co_await entry->ready;
}

void ServiceRegistry::startEntry(std::shared_ptr<Entry> entry, std::type_index,
                                 std::function<QCoro::Task<std::shared_ptr<void>>()> create,
                                 Options options, Factory<void> standIn) {
    std::vector<Completer<>> dependencies;
    for (const auto& dependency : options.dependsOn) {
        auto found = find(dependency);
        if (!found)
            throw std::logic_error(std::string("dependency not registered: ") + dependency.name());
        dependencies.push_back(found->ready);
    }
    const bool signalsReady = options.signalsReady;
    // A weak pointer, so a running factory does not keep alive an entry that was replaced or
    // forgotten meanwhile; its late result is then dropped.
    std::weak_ptr<Entry> weak = entry;
    auto finish = [weak, signalsReady, standIn](std::shared_ptr<void> instance, bool ok) {
        auto e = weak.lock();
        if (!e)
            return;
        if (!ok && standIn) {
            try {
                instance = standIn();
            } catch (...) {
                instance = nullptr;
            }
        }
        e->instance = std::move(instance);
        e->created = true;
        // A service that signals for itself stays unready here until signalReady. A failed one
        // completes at once, as it may never get to signal, and one that signalled from inside its
        // factory left readyRequested set.
        if (!signalsReady || !ok || e->readyRequested)
            e->ready.complete();
    };
    detach(runEntry(std::move(dependencies), std::move(create), std::move(finish)));
}

void ServiceRegistry::signalReady(std::type_index type) {
    auto entry = find(type);
    if (!entry)
        return;
    if (entry->created)
        entry->ready.complete();
    else
        entry->readyRequested = true;
}

QCoro::Task<> ServiceRegistry::allReady() {
    // The signals are collected before the first wait, because a registration made while this is
    // suspended may grow order_ and invalidate its iterators.
    std::vector<Completer<>> waits;
    for (const auto& type : order_) {
        if (auto entry = find(type))
            waits.push_back(entry->ready);
    }
    for (auto& wait : waits)
        co_await wait;
}

void ServiceRegistry::reset() {
    // A value's destructor may reach the registry again (a model that reads the clock while it
    // goes): the entries leave the table before they go, newest first, and whatever is made
    // while they go is cleared after them.
    for (int round = 0; round < 4 && !entries_.empty(); ++round) {
        auto entries = std::exchange(entries_, {});
        const auto order = std::exchange(order_, {});
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            entries.erase(*it);
    }
    reassignmentAllowed_ = false;
}

} // namespace tesk
