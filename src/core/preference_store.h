#pragma once

#include "core/json.h"

#include "core/completer.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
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
//
// Writes are coalesced: the changes made before the event loop comes round again, or while a
// write is under way, go out together in one write of the map as it is when that write starts
// (on the store's own thread, atomically replacing the file). A crash loses at most the changes
// not yet written, never the stored copy; a clean exit writes them (finishPreferenceWrites), and
// a store that goes hands its last changes to a write of their own.
class PreferenceStore {
public:
    PreferenceStore();
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    std::optional<bool> getBoolPreference(const QString& key) const;
    std::optional<QString> getStringPreference(const QString& key) const;
    std::optional<qint64> getIntPreference(const QString& key) const;
    // A stored list that is not yet a list of texts is converted element by element, and the
    // converted list replaces it in the map (not persisted by this call).
    QStringList getStringListPreference(const QString& key);
    bool hasPreference(const QString& key) const;
    std::optional<Json> getPreference(const QString& key) const;

    // Each of these changes the map and persists it; most callers do not wait. The task ends
    // once a write that holds the change has ended, with its outcome.
    QCoro::Task<bool> setPreference(QString key, Json value);
    QCoro::Task<bool> setIntPreference(QString key, qint64 value);
    QCoro::Task<bool> removePreference(QString key);

    // Persists the map with the next coalesced write; each write takes the map as it is when it
    // starts and the write lock keeps their order, so the last stored copy is always the latest
    // map.
    QCoro::Task<bool> persistPreferences();
    // Whether changes wait for a write that has not started yet.
    bool hasUnwrittenChanges() const;
    // Starts the write of the waiting changes now instead of on the next pass of the event loop
    // (a clean exit); nothing while a write is under way, which starts the next when it ends.
    void writeWaitingChanges();

    const Json& preferences() const { return map_; }
    // Replaces the whole map in memory (the load at start).
    void replaceAll(const Json& map);

    // Whether a load from the secure store has finished at least once.
    bool loaded() const { return loaded_; }
    void markLoaded() { loaded_ = true; }

private:
    struct Writes;
    static void scheduleWrite(const std::shared_ptr<Writes>& writes);
    static QCoro::Task<> writeBatch(std::shared_ptr<Writes> writes, QString text,
                                    Completer<bool> batch);
    void startWrite();

    bool loaded_ = false;
    const Json* find(const QString& key) const;
    Json map_ = Json::object();
    std::shared_ptr<Writes> writes_;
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

// For a clean exit, after the event loop has ended: writes the preference changes still waiting
// and drives the store's writes to their end (at most `limit`).
void finishPreferenceWrites(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace tesk
