#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>

namespace tesk {

// The headless entry of the client: the same executable started with --background-refresh (by
// a timer of the user's), in a process of its own with its own copies of every process-wide
// value. It refreshes the remote configuration, shows nothing and ends.

// One task of a background-fetch scheduler.
struct BackgroundTask {
    QString taskId;
    bool timedOut = false;
};

// The scheduler's entry: one background run unless the task timed out.
QCoro::Task<> backgroundFetchHeadlessTask(BackgroundTask task);

// A push message that reached the client without a window: its notification id counts as
// shown, and the configuration is refreshed. A message without a notification part does
// nothing.
QCoro::Task<> firebaseMessagingBackgroundHandler(Json message);

// The shared run: sets up the services, the device identity, the user, the stored hosts and
// the texts, then, unless "nextConfig" lies ahead, fetches the configuration from the first of
// the candidate hosts that answers. `source` names the run ("background", "foreground").
QCoro::Task<> runBackgroundConfigRefresh(QString source, bool applyDefaultSchedule = true);

// The run's bookkeeping: the preference <source>LastRun and an analytics event.
QCoro::Task<> recordBackgroundRun(QString source, QString stateText);

// The hosts a background run tries, in order, each once: the chosen host, the custom host of an
// administrator, the stored hosts.
QStringList backgroundCandidateHosts(const QString& chosenHost, const QString& customHost,
                                     bool admin, const QStringList& storedHosts);

// The state code sent with the configuration request: the first letters of the source and the
// state, in upper case ("BH": a background run without a main client).
QString backgroundStateCode(const QString& source, const QString& stateText);

// How long a whole background run may take: the "backgroundRefreshLimitSeconds" setting, 2
// minutes without one. A run still waiting then ends without a configuration.
std::chrono::milliseconds backgroundRunLimit();

// The process of --background-refresh: ends at once, touching nothing, while the client runs
// (its single-instance socket answers, its lock is held, or another process holds the store's
// folder); otherwise runs once, within backgroundRunLimit(), and ends with 0. A start of the
// client meanwhile, or a termination signal, ends the run at once: its requests fail, the writes
// under way finish, and the lock goes to the start.
int runBackgroundProcess(int argc, char** argv);

} // namespace tesk
