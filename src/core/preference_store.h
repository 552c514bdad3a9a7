#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tesk {

// A preference read with the wrong type: an error of the caller, the getters never convert.
class PreferenceTypeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The preference map of the process, kept whole as one secure-store value under
// "SharedPreferences". The in-memory map is the truth while the client runs.
class PreferenceStore {
public:
    std::optional<bool> getBoolPreference(const QString& key) const;
    std::optional<QString> getStringPreference(const QString& key) const;
    std::optional<qint64> getIntPreference(const QString& key) const;
    // A stored list that is not yet a list of texts is converted element by element, and the
    // converted list replaces it in the map (not persisted by this call).
    QStringList getStringListPreference(const QString& key);
    bool hasPreference(const QString& key) const;
    std::optional<Json> getPreference(const QString& key) const;

    // Each of these changes the map and persists it; most callers do not wait.
    QCoro::Task<bool> setPreference(QString key, Json value);
    QCoro::Task<bool> setIntPreference(QString key, qint64 value);
    QCoro::Task<bool> removePreference(QString key);

    // Writes the map as it is now; the write lock keeps call order, so the last stored copy is
    // always the latest map.
    QCoro::Task<bool> persistPreferences();

    const Json& preferences() const { return map_; }
    // Replaces the whole map in memory (the load at start).
    void replaceAll(const Json& map);

    // Whether a load from the secure store has finished at least once.
    bool loaded() const { return loaded_; }
    void markLoaded() { loaded_ = true; }

private:
    bool loaded_ = false;
    const Json* find(const QString& key) const;
    Json map_ = Json::object();
};

// The one PreferenceStore; created on first use with an empty map, and its load started then.
std::shared_ptr<PreferenceStore> preferenceStoreInstance();
// The store registered in the service registry, else the process's own.
std::shared_ptr<PreferenceStore> currentPreferences();

// The registry's asynchronous factory.
QCoro::Task<std::shared_ptr<PreferenceStore>> createPreferenceStore();

// Replaces the map with the stored one, then signals the registry that the store is ready.
QCoro::Task<> reloadPreferences(std::shared_ptr<PreferenceStore> store);

// Registers the store when absent, or reloads the registered one.
QCoro::Task<> ensurePreferencesLoaded();

} // namespace tesk
