#pragma once

#include "api/host_lists.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tesk {

class ApiClient;

// Host discovery: when the known hosts fail, group after group is probed until a host answers:
// the active hosts ("hub domains"), the hosts of the known backup pages ("hub needles"), the
// channel's built-in hubs, the nine built-in hubs, then the built-in backup pages. After a
// group that gave a host, the failed hosts are reported to the service, whose answer brings
// fresh host and page lists.

using FailureSummaryCallback = std::function<void(std::vector<ProbeResult>)>;

struct DiscoveryOptions {
    // Runs when a batch chose a host.
    ChosenCallback onChosen;
    // The administrator's custom host is in use: chosen hosts are not added to the stored list.
    bool customHost = false;
    // Nothing happens when the last discovery began less than this long ago.
    std::optional<std::chrono::milliseconds> minInterval;
    // Gets the failure summary when discovery ends without a known chosen host.
    FailureSummaryCallback onFailureSummary;
};

// The failures a discovery collected (shared with its deferred re-probe).
using FailureList = std::shared_ptr<std::vector<ProbeResult>>;

// Completes as soon as a group's batch chose a host (the rest of that group and the hub report
// go on in the background), or when every group has ended without one.
QCoro::Task<> discoverHosts(DiscoveryOptions options);

// The built-in candidates (settings "hubDomains", "channelHubDomains", "backupPages").
QStringList builtInHubDomains();
QStringList channelHubDomains(const QString& channel);
// Every channel of the settings' "channelHubDomains" with its hubs, in the table's order.
struct ChannelHubs {
    QString channel;
    QStringList hubs;
};
std::vector<ChannelHubs> hubChannels();
QStringList builtInBackupPages();
// The service's backup web address when the configuration names none (setting
// "backupDomain").
QString defaultBackupDomain();

// The report of the failures: "hub_invalid", "msg", "error_type", "error_code", the session
// token while a screen is up, "device_model", "device_os_version".
Json buildHubReport(const std::vector<ProbeResult>& failures);
// Sends the hub report; gives the answer whose "status" is "ok". Throws ApiException or
// ServerReasonException.
QCoro::Task<Json> reportInvalidHubs(std::shared_ptr<ApiClient> client, Json report);
// Takes a hub report answer: its "needle" and "hub" lists replace the lists in use.
void adoptHubReportAnswer(const Json& answer, bool customHost, FailureList failures);
// Probes the received hosts that did not fail; their failures join `failures`. When the
// received list holds the chosen host by then, it becomes the active and the stored list.
QCoro::Task<> reprobeNewHubs(QStringList received, bool customHost, FailureList failures);
// The error report of a group that gave no host ("domain_error_group").
void reportGroupFailure(const QStringList& candidates, const QString& groupName);

// The kind of a failure by its exception: "error_9408" (time-out), "error_7408" (a client error
// of the HTTP client that timed out), "error_7400" (another client error), "error_9502" (TLS)
// or "error_9500" (anything else).
QString failureKind(const ProbeResult& failure);
// At most two entries, built on copies: the first failure of the leading kinds, its message
// extended with the counts when its kind is not the only one.
std::vector<ProbeResult> buildFailureSummary(const std::vector<ProbeResult>& failures);

// The administrator's custom host at launch: pinged; an answer with "mark" makes it the chosen
// host, runs `onAccepted`, and starts a discovery that keeps it chosen. True when it answered.
QCoro::Task<bool> checkCustomHostAtLaunch(ChosenCallback onAccepted);

} // namespace tesk
