#include "core/reporting.h"

#include "core/connection_state.h"
#include "core/flags.h"
#include "core/logging.h"
#include "core/service_registry.h"
#include "core/settings.h"

namespace tesk {
namespace {

// The one empty body behind every analytics and report call on this platform.
QCoro::Task<> doNothing() {
    co_return;
}

QCoro::Task<QString> lookUpAgentToken() {
    co_return QString();
}

// What this process reports with: the log attributes, the report switches, and whether the
// platform's reporting was set up.
struct ReportingState {
    bool platformInitialised = false;
    Json logAttributes = Json::object();
    Json reportSwitches = Json::object();
};
ReportingState& reportingState() {
    return registry().instance<ReportingState>();
}

bool& platformInitialised() {
    return reportingState().platformInitialised;
}

} // namespace

Json& logAttributes() {
    return reportingState().logAttributes;
}

void setLogAttributes(const Json& pairs) {
    if (!pairs.is_object())
        return;
    for (auto it = pairs.begin(); it != pairs.end(); ++it)
        logAttributes()[it.key()] = it.value();
}

Json& reportSwitches() {
    return reportingState().reportSwitches;
}

void setReportSwitches(const Json& switches) {
    reportSwitches() = switches.is_object() ? switches : Json::object();
}

bool shouldReport(const char* kind) {
    const Json& switches = reportSwitches();
    auto it = switches.find(kind);
    return it == switches.end() || parseFlag(*it);
}

void reportErrorEvent(const Json&) {}

QCoro::Task<> startRemoteLogAgent(std::optional<QString> token) {
    if (!token)
        token = co_await lookUpAgentToken();
    co_await doNothing();
}

void beforeGlobalParametersChange() {}
void afterGlobalParametersChange() {}
void onConfigRefreshIntervalChanged(int) {}

bool canShowNotifications() {
    return true;
}

AnalyticsService::~AnalyticsService() = default;

QCoro::Task<> AnalyticsService::logEvent(QString, Json) {
    return doNothing();
}

QCoro::Task<> AnalyticsService::setUserProperty(QString, QString) {
    return doNothing();
}

QCoro::Task<> AnalyticsService::logScreenView(QString) {
    return doNothing();
}

QCoro::Task<std::shared_ptr<AnalyticsService>> createAnalyticsService() {
    if (!platformInitialised()) {
        platformInitialised() = true;
        try {
            // The cloud project's options are deployment settings; this platform has no push
            // or analytics client to hand them to, so reading them is all there is to do.
            const Json& options = settings().value("cloudProject");
            if (!options.is_object())
                logDebug(QStringLiteral("analytics: no cloud project options"));
        } catch (...) {
            logDebug(QStringLiteral("analytics: platform initialisation failed"));
        }
    }
    co_return std::make_shared<AnalyticsService>();
}

RemoteLogAgent::RemoteLogAgent() {
    if (auto context = registry().get<ConnectionState>())
        connectionState_ = context.get();
}

QCoro::Task<std::shared_ptr<RemoteLogAgent>> createRemoteLogAgent() {
    try {
        co_await startRemoteLogAgent();
    } catch (...) {
        logDebug(QStringLiteral("remote log agent: start failed"));
    }
    co_return std::make_shared<RemoteLogAgent>();
}

} // namespace tesk
