#pragma once

#include "core/completer.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace tesk {

// How an asynchronous service starts. Declared outside the registry: a nested type with member
// initialisers cannot be a default argument inside its own class (clang refuses it).
struct ServiceOptions {
    std::vector<std::type_index> dependsOn;
    // The service announces its own readiness with signalReady<T>().
    bool signalsReady = false;
};

// The process-wide services, one instance per type, registered in a fixed order. Each entry has
// a readiness signal: immediate for plain singletons, after the factory for asynchronous ones,
// or signalled by the service itself. An entry whose factory fails is logged and becomes ready
// with its stand-in, so start-up never waits for ever.
class ServiceRegistry {
    struct Entry {
        QString name;
        std::shared_ptr<void> instance;
        Completer<> ready;
        bool created = false;
        // A service may announce readiness before its factory has handed the instance over.
        bool readyRequested = false;
    };

public:
    template <typename T> using AsyncFactory = std::function<QCoro::Task<std::shared_ptr<T>>()>;
    template <typename T> using Factory = std::function<std::shared_ptr<T>()>;

    using Options = ServiceOptions;

    void allowReassignment(bool allow) { reassignmentAllowed_ = allow; }

    template <typename T> void registerSingleton(std::shared_ptr<T> instance) {
        auto entry = addEntry(typeid(T));
        entry->instance = std::move(instance);
        entry->created = true;
        entry->ready.complete();
    }

    // Puts `instance` in place of what T held, whether or not reassignment is allowed (a model
    // the root or a test installs); none removes the entry.
    template <typename T> void replaceSingleton(std::shared_ptr<T> instance) {
        if (!instance) {
            forget(typeid(T));
            return;
        }
        const bool allowed = reassignmentAllowed_;
        reassignmentAllowed_ = true;
        registerSingleton(std::move(instance));
        reassignmentAllowed_ = allowed;
    }

    template <typename T>
    void registerAsync(AsyncFactory<T> factory, Options options = {}, Factory<T> standIn = {}) {
        auto entry = addEntry(typeid(T));
        auto create = [factory = std::move(factory)]() -> QCoro::Task<std::shared_ptr<void>> {
            return castTask(factory());
        };
        Factory<void> fallback;
        if (standIn)
            fallback = [standIn] { return std::shared_ptr<void>(standIn()); };
        startEntry(entry, typeid(T), std::move(create), std::move(options), std::move(fallback));
    }

    template <typename T>
    void registerWithDependencies(Factory<T> factory, std::vector<std::type_index> dependsOn,
                                  Factory<T> standIn = {}) {
        registerAsync<T>(
            [factory = std::move(factory)]() -> QCoro::Task<std::shared_ptr<T>> {
                return makeReady(factory());
            },
            Options{std::move(dependsOn), false}, std::move(standIn));
    }

    template <typename T> std::shared_ptr<T> get() const {
        auto entry = find(typeid(T));
        return entry ? std::static_pointer_cast<T>(entry->instance) : nullptr;
    }

    // The process's one T: what the root or a test registered, else made with T's default
    // constructor on first use. It lives until the registry is reset, so a test that resets the
    // registry starts from a fresh value. Throws while T is an asynchronous entry not yet made.
    template <typename T> T& instance() {
        if (auto entry = find(typeid(T))) {
            if (!entry->instance)
                throw std::logic_error(std::string("service not made yet: ") + typeid(T).name());
            return *std::static_pointer_cast<T>(entry->instance);
        }
        auto made = std::make_shared<T>();
        T& value = *made;
        replaceSingleton<T>(std::move(made));
        return value;
    }

    template <typename T> bool isRegistered() const { return find(typeid(T)) != nullptr; }

    template <typename T> bool isReady() const {
        auto entry = find(typeid(T));
        return entry && entry->ready.isCompleted();
    }

    // Waits until the entry of T is ready; throws when T is not registered.
    template <typename T> QCoro::Task<> waitReady() { return waitReady(typeid(T)); }

    template <typename T> void signalReady() { signalReady(typeid(T)); }

    // Waits until every entry registered so far is ready.
    QCoro::Task<> allReady();

    // Forgets every entry (tests, and a fresh set-up of a background run).
    void reset();

private:
    template <typename T>
    static QCoro::Task<std::shared_ptr<void>> castTask(QCoro::Task<std::shared_ptr<T>> task) {
        co_return std::shared_ptr<void>(co_await task);
    }
    template <typename T>
    static QCoro::Task<std::shared_ptr<T>> makeReady(std::shared_ptr<T> value) {
        co_return value;
    }

    std::shared_ptr<Entry> addEntry(std::type_index type);
    std::shared_ptr<Entry> find(std::type_index type) const;
    void forget(std::type_index type);
    QCoro::Task<> waitReady(std::type_index type);
    void signalReady(std::type_index type);
    void startEntry(std::shared_ptr<Entry> entry, std::type_index type,
                    std::function<QCoro::Task<std::shared_ptr<void>>()> create, Options options,
                    Factory<void> standIn);

    bool reassignmentAllowed_ = false;
    std::map<std::type_index, std::shared_ptr<Entry>> entries_;
    std::vector<std::type_index> order_;
};

ServiceRegistry& registry();

} // namespace tesk
