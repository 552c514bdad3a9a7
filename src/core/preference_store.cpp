#include "core/preference_store.h"

#include "core/async.h"
#include "core/logging.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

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

} // namespace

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
    // The text is taken now, before any wait, so a later change cannot overtake this write.
    return secureWrite(toJsonText(map_), keys::preferences);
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

} // namespace tesk
