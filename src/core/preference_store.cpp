#include "core/preference_store.h"

#include "core/async.h"
#include "core/logging.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include "platform/store_file_thread.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace tesk {
namespace {

// The store made before the registry's entry for it exists (the launch reads preferences
// early); the entry then hands out this same one.
struct EarlyPreferenceStore {
    std::shared_ptr<PreferenceStore> store;
};
std::shared_ptr<PreferenceStore>& instanceSlot() {
    return registry().instance<EarlyPreferenceStore>().store;
}

[[noreturn]] void wrongType(const QString& key, const char* wanted) {
    throw PreferenceTypeError("preference " + key.toStdString() + " is not " + wanted);
}

QCoro::Task<bool> awaitWrite(Completer<bool>::Awaiter outcome) {
    co_return co_await outcome;
}

} // namespace

// What the store's writes share with the writes under way, which may outlive it.
struct PreferenceStore::Writes {
    // Null once the store has gone.
    PreferenceStore* store = nullptr;
    // The callers whose changes no write has taken yet.
    std::optional<Completer<bool>> waiting;
    bool writing = false;
    bool scheduled = false;
};

PreferenceStore::PreferenceStore() : writes_(std::make_shared<Writes>()) {
    writes_->store = this;
}

PreferenceStore::~PreferenceStore() {
    writes_->store = nullptr;
    // Nobody takes them later: they go out now, after any write under way (the write lock keeps
    // the order).
    if (writes_->waiting)
        startWrite();
}

const Json* PreferenceStore::find(const QString& key) const {
    auto it = map_.find(toStd(key));
    return it == map_.end() ? nullptr : &*it;
}

std::optional<bool> PreferenceStore::getBoolPreference(const QString& key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a bool");
    return value->get<bool>();
}

std::optional<QString> PreferenceStore::getStringPreference(const QString& key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return fromStd(value->get<std::string>());
}

std::optional<qint64> PreferenceStore::getIntPreference(const QString& key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        wrongType(key, "a whole number");
    return value->get<qint64>();
}

QStringList PreferenceStore::getStringListPreference(const QString& key) {
    const Json* value = find(key);
    if (!value)
        return {};
    if (!value->is_array())
        wrongType(key, "a list");
    QStringList list;
    Json converted = Json::array();
    bool changed = false;
    for (const auto& element : *value) {
        QString text = jsonValueText(element);
        changed = changed || !element.is_string();
        converted.push_back(toStd(text));
        list.push_back(std::move(text));
    }
    if (changed)
        map_[toStd(key)] = std::move(converted);
    return list;
}

bool PreferenceStore::hasPreference(const QString& key) const {
    return find(key) != nullptr;
}

std::optional<Json> PreferenceStore::getPreference(const QString& key) const {
    const Json* value = find(key);
    return value ? std::optional<Json>(*value) : std::nullopt;
}

QCoro::Task<bool> PreferenceStore::setPreference(QString key, Json value) {
    map_[toStd(key)] = std::move(value);
    return persistPreferences();
}

QCoro::Task<bool> PreferenceStore::setIntPreference(QString key, qint64 value) {
    return setPreference(std::move(key), Json(value));
}

QCoro::Task<bool> PreferenceStore::removePreference(QString key) {
    map_.erase(toStd(key));
    return persistPreferences();
}

QCoro::Task<bool> PreferenceStore::persistPreferences() {
    Writes& writes = *writes_;
    if (!writes.waiting)
        writes.waiting.emplace();
    // Only the outcome is awaited: the write that takes the change holds the completer.
    Completer<bool>::Awaiter outcome = writes.waiting->operator co_await();
    scheduleWrite(writes_);
    return awaitWrite(std::move(outcome));
}

bool PreferenceStore::hasUnwrittenChanges() const {
    return writes_->waiting.has_value();
}

void PreferenceStore::writeWaitingChanges() {
    if (!writes_->writing)
        startWrite();
}

void PreferenceStore::scheduleWrite(const std::shared_ptr<Writes>& writes) {
    if (writes->scheduled || writes->writing)
        return;
    writes->scheduled = true;
    // The changes made until the event loop comes round again go out in one write.
    QTimer::singleShot(0, [weak = std::weak_ptr<Writes>(writes)] {
        const auto shared = weak.lock();
        if (!shared)
            return;
        shared->scheduled = false;
        if (shared->store)
            shared->store->writeWaitingChanges();
    });
}

void PreferenceStore::startWrite() {
    Writes& writes = *writes_;
    if (!writes.waiting)
        return;
    Completer<bool> batch = std::move(*writes.waiting);
    writes.waiting.reset();
    writes.writing = true;
    // The text is taken now, so the write holds every change made before it starts.
    detach(writeBatch(writes_, toJsonText(map_), std::move(batch)));
}

QCoro::Task<> PreferenceStore::writeBatch(std::shared_ptr<Writes> writes, QString text,
                                          Completer<bool> batch) {
    bool written = false;
    try {
        written = co_await secureWrite(std::move(text), keys::preferences);
    } catch (...) {
        logDebug(QStringLiteral("preferences: ") + describeError(std::current_exception()));
    }
    writes->writing = false;
    // The changes made meanwhile follow in the next write.
    if (writes->waiting && writes->store)
        scheduleWrite(writes);
    batch.complete(written);
}

void PreferenceStore::replaceAll(const Json& map) {
    map_ = map.is_object() ? map : Json::object();
}

std::shared_ptr<PreferenceStore> currentPreferences() {
    if (auto store = registry().get<PreferenceStore>())
        return store;
    return preferenceStoreInstance();
}

std::shared_ptr<PreferenceStore> preferenceStoreInstance() {
    auto& slot = instanceSlot();
    if (!slot) {
        slot = std::make_shared<PreferenceStore>();
        detach(reloadPreferences(slot));
    }
    return slot;
}

QCoro::Task<std::shared_ptr<PreferenceStore>> createPreferenceStore() {
    auto store = preferenceStoreInstance();
    // Created before it was registered: its load has already passed the point of signalling.
    if (store->loaded())
        registry().signalReady<PreferenceStore>();
    co_return store;
}

QCoro::Task<> reloadPreferences(std::shared_ptr<PreferenceStore> store) {
    // The SecureStore entry depends on the preferences, so the first load reads through a store
    // with the platform's default options (the same entries).
    std::shared_ptr<SecureStore> source;
    if (registry().isReady<SecureStore>())
        source = registry().get<SecureStore>();
    if (!source)
        source = defaultSecureStore();
    // Changes not written yet go out first, so the read below sees them.
    if (store->hasUnwrittenChanges())
        co_await store->persistPreferences();
    auto stored = co_await secureReadJson(keys::preferences, source);
    if (stored && stored->is_object())
        store->replaceAll(*stored);
    store->markLoaded();
    if (registry().isRegistered<PreferenceStore>() && !registry().isReady<PreferenceStore>())
        registry().signalReady<PreferenceStore>();
}

QCoro::Task<> ensurePreferencesLoaded() {
    if (registry().isRegistered<PreferenceStore>()) {
        co_await registry().waitReady<PreferenceStore>();
        logToFile(QStringLiteral("Ir:S"));
        co_await reloadPreferences(registry().get<PreferenceStore>());
        logToFile(QStringLiteral("Irc:S"));
        co_return;
    }
    registry().registerAsync<PreferenceStore>([] { return createPreferenceStore(); },
                                              ServiceRegistry::Options{{}, true},
                                              [] { return preferenceStoreInstance(); });
}

void finishPreferenceWrites(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    std::shared_ptr<PreferenceStore> store = registry().get<PreferenceStore>();
    if (!store)
        store = instanceSlot();
    // Each round starts what waits and resumes the writes the store thread has finished, which
    // may start the next; it ends when a round finds nothing to resume.
    do {
        if (store)
            store->writeWaitingChanges();
    } while (platform::storeFileThread().finish(deadline) && !deadline.hasExpired());
}

} // namespace tesk
