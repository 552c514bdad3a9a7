#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The remote configuration: one answer of the API whose "config" map (or, in older answers,
// "const"."kv") drives switches, limits, menus, texts and links everywhere. It is fetched,
// stored under "serverConfig", applied, and fetched again on a schedule.

struct ConfigRefreshOptions {
    // Fetch only when the last fetch is older than this (the refresh bookkeeping decides).
    std::optional<std::chrono::milliseconds> maxAge;
    // A host of the caller's (its own API mode); none: the chosen host.
    std::optional<QString> host;
    // Wait until the notifications of the applied configuration are shown.
    bool waitForNotifications = false;
    // Fetch whatever the bookkeeping says (unless a fetch is running).
    bool force = false;
    // Fall back to the stored answer on failure: always (true), never (false), or while no host
    // is chosen (none).
    std::optional<bool> useCache;
    // Sent as "state" when not empty.
    QString state;
    // When no fetch is due, apply the answer kept for the language again.
    bool reapplyCached = false;
};

// What a refresh gave: the error of a failed fetch, none on success (also when none was due).
struct ConfigRefreshOutcome {
    std::exception_ptr error;
    bool succeeded() const { return !error; }
};

// Fetches and applies the configuration when due. Never throws: a failed fetch gives its error
// and the previous configuration stays in force.
QCoro::Task<ConfigRefreshOutcome> refreshRemoteConfig(ConfigRefreshOptions options = {});
// The configuration request; on failure the stored answer (see ConfigRefreshOptions::useCache)
// or an exception (ApiException, ServerReasonException).
QCoro::Task<Json> requestRemoteConfig(std::shared_ptr<ApiClient> client, QString host,
                                      std::optional<bool> useCache, QString state);
// Makes `answer` the configuration in force for `language` (default the current one) and runs
// everything that follows from it. With `waitForNotifications`, completes once the
// notifications are shown.
QCoro::Task<> applyRemoteConfig(Json answer, bool waitForNotifications = false,
                                std::optional<QString> language = std::nullopt);

// Announces each configuration applied, once its switches are in force, so that an open
// screen showing what they switch follows them.
class RemoteConfigNotifier : public QObject {
    Q_OBJECT
signals:
    void applied();
};
RemoteConfigNotifier& remoteConfigNotifier();

// The internet-test settings from "internet_test_status"; undecodable JSON keeps the last ones.
void applyInternetTestConfig();
// The report switches from "new_relic_log_events", and the remote log agent's token from
// "new_relic_token" (started again when the token changed). Errors are swallowed.
QCoro::Task<> configureRemoteLogAgent();
// The refresh schedule from "config_update_interval" (15 minutes when absent, unparsable or
// below 1), the refresh timer, and the preference "nextConfig".
void scheduleNextConfigRefresh();

// "nextConfig" and the other stored times: UTC "yyyy-MM-dd HH:mm:ss.zzzZ".
QString utcTimeText(const QDateTime& time);

// The main worker's refresh check: every 60 seconds a refresh with the schedule as maximum age.
// Not in a background run.
void startConfigRefreshTimer();
void stopConfigRefreshTimer();
bool configRefreshTimerActive();
void configRefreshTick();
// The period of the refresh check; tests shorten it.
std::chrono::milliseconds configRefreshCheckPeriod();
void setConfigRefreshCheckPeriod(std::chrono::milliseconds period);

// A reply's "last_modified" showed a newer configuration: a forced refresh, once this process
// has applied or refreshed a configuration (before that the launch fetches it anyway).
void startConfigRefreshForNewerReply();

} // namespace tesk
