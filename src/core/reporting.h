#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tesk {

// Reporting sinks that another platform implements. Callers still build their events; on this
// platform the sinks keep nothing and send nothing.

// Attributes the remote log agent would attach to every report.
Json& logAttributes();
void setLogAttributes(const Json& pairs);

// Which kinds of report are built at all; replaced from the remote configuration.
Json& reportSwitches();
void setReportSwitches(const Json& switches);
// Whether a report of `kind` should be built (an absent switch counts as on).
bool shouldReport(const char* kind);

// The remote log agent's error report.
void reportErrorEvent(const Json& event);

// Starts the remote log agent. Without a token it looks its token up first, which gives ""
// here.
QCoro::Task<> startRemoteLogAgent(std::optional<QString> token = std::nullopt);

// Hooks around every change of the language or the app identity.
void beforeGlobalParametersChange();
void afterGlobalParametersChange();
// Called when the configuration refresh interval changes.
void onConfigRefreshIntervalChanged(int minutes);

// Whether desktop notifications can be shown.
bool canShowNotifications();

class ConnectionState;

// The analytics sink. Every call runs one shared empty body: nothing is sent or recorded. Tests
// register a service of their own to see the events.
class AnalyticsService {
public:
    virtual ~AnalyticsService();
    virtual QCoro::Task<> logEvent(QString name, Json parameters = Json::object());
    QCoro::Task<> setUserProperty(QString name, QString value);
    QCoro::Task<> logScreenView(QString screen);

    const Json& userProperties() const { return userProperties_; }
    const Json& textProperties() const { return textProperties_; }

private:
    Json userProperties_ = Json::object();
    Json textProperties_ = Json::object();
};

// Initialises the push and analytics platform once per process (a failure is swallowed) and
// creates the service.
QCoro::Task<std::shared_ptr<AnalyticsService>> createAnalyticsService();

// The remote log agent: no state of its own.
class RemoteLogAgent {
public:
    RemoteLogAgent();
    ConnectionState* connectionState() const { return connectionState_; }

private:
    ConnectionState* connectionState_ = nullptr;
};

// Awaits the agent's start without a token, swallowing failures, then creates the agent.
QCoro::Task<std::shared_ptr<RemoteLogAgent>> createRemoteLogAgent();

} // namespace tesk
