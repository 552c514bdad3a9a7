#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// Whether a kept server resource ("config", "translation", "node_list", "node_regions", "tour",
// "ads", "faq", "top_sites", "plans") must be fetched again. The calling pattern of an endpoint:
// when needsRefresh, set the loading flag, fetch, keep the resource, markRefreshed, clear the
// loading flag (also on failure).

struct RefreshQuery {
    // Appended to the key for the fetch time and the loading flag ("node_regions" + "_misc").
    QString suffix = {};
    std::optional<std::chrono::milliseconds> maxAge = {};
    bool compareServerTime = true;
    // Without a server time, a fetched resource is kept.
    bool keepWhenUnknown = true;
    // A language code or a caller's scope name; none is the current language.
    std::optional<QString> scope = {};
};

struct RefreshMark {
    QString suffix = {};
    std::optional<QString> scope = {};
    // Forget the key in every scope instead of recording a fetch.
    bool invalidate = false;
};

bool needsRefresh(ApiClient& client, const QString& key, const RefreshQuery& query = {});
// Records a fetch now (nothing while no host is chosen), or forgets the key.
void markRefreshed(ApiClient& client, const QString& key, const RefreshMark& mark = {});
// Takes a "last_modified" object: each entry an integer of milliseconds since the epoch or a
// date-time text; a later time replaces an earlier one, never the other way round, except after
// `clearFirst`. Anything but a map changes nothing.
void recordLastModified(ApiClient& client, const Json& value, bool clearFirst = false);
// Empties the fetch times, the server times and the loading flags.
void clearRefreshTable(ApiClient& client);

void setLoading(ApiClient& client, const QString& key, bool loading);
bool isLoading(const ApiClient& client, const QString& key);

// Announces every change of a loading flag.
class LoadingNotifier : public QObject {
    Q_OBJECT
signals:
    void changed(const QString& key, bool loading);
};
LoadingNotifier& loadingNotifier();

// Completes once the flag of `key` is known and off (true), or at `limit` (false).
QCoro::Task<bool> loadingSettled(std::shared_ptr<ApiClient> client, QString key,
                                 std::chrono::milliseconds limit);

// A date-time text ("T" or a blank between date and time, optional fraction, "Z" or an offset)
// read as UTC when it names no zone; none when it does not parse.
std::optional<QDateTime> parseUtcTime(const QString& text);

} // namespace tesk
