#pragma once

#include "core/completer.h"
#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tesk {

class ApiClient;

// The host layer: the host test table, the stored and active host and backup-page lists of
// `apiEnvironment()`, the ping, the probe batches and the host choice.

// The outcome of one ping. A success is the answer, which holds "mark". A failure is
// {"host": host} followed by what the ping gave: the answer without "mark", {"error": the error
// map} (its "message" always filled), or nothing. The transport's exception rides beside the
// map, as in a reply map.
struct ProbeResult {
    Json map = Json::object();
    std::exception_ptr raw;

    bool succeeded() const { return map.is_object() && map.contains("mark"); }
    // The host of a failure.
    QString host() const { return jsonString(map, "host"); }
    const Json& error() const;
    // "error_code" of the error, "" when none.
    QString errorCode() const;
    // The text and kind name of the transport's exception, none without one.
    std::optional<QString> errorText() const;
    std::optional<QString> errorType() const;
};

// A probe still under way; none when the ping's callback failed.
using PendingProbe = Completer<std::optional<ProbeResult>>;
using ProbeCallback = std::function<void(const ProbeResult&)>;
using ChosenCallback = std::function<void()>;

// How long probes wait: the discovery groups' probe limit (setting "hostProbeTimeoutMs",
// 30 s) and the ping's default, which also holds whenever a host is chosen (setting
// "pingTimeoutMs", 60 s).
std::chrono::milliseconds groupProbeTimeout();
std::chrono::milliseconds defaultPingTimeout();
// The limit a ping or page read really uses: the default while a host is chosen, else the
// given one (the default when none).
std::chrono::milliseconds effectiveProbeTimeout(std::optional<std::chrono::milliseconds> asked);

// Whether a host taken from outside (a page, a hub report, the configuration) can be used: an
// http or https address with a host name, or a TCP host's address with a host name and a port.
bool isUsableHostAddress(const QString& text);
// The usable entries, each once, in their first order.
QStringList usableHosts(const QStringList& hosts);

// The registry's ApiClient; one process-wide stand-in while none is registered.
std::shared_ptr<ApiClient> hostLayerClient();

// The host layer's own state beside the environment.
struct HostState {
    bool activeListsInitialised = false;
    std::optional<QDateTime> lastDiscoveryStart;
    std::optional<QString> fastestWebHost;
    quint64 pingSerial = 0;
};
HostState& hostState();

// The active lists, copied from the stored lists at their first use.
QStringList& activeHostList();
QStringList& activeBackupPageList();

// One ping of `host`; never throws. Gives the probe result (also handed to the callback);
// none when the callback threw.
QCoro::Task<std::optional<ProbeResult>>
pingHost(QString host, ProbeCallback callback = {},
         std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// The ping request itself; throws ApiException for a failed request or a "fail" answer.
QCoro::Task<Json> pingEndpoint(std::shared_ptr<ApiClient> client, std::chrono::milliseconds timeout,
                               QString host);

// Pings every host at once; the first answer with "mark" chooses its host (see
// onProbeSucceeded). Gives the pending results in the hosts' order.
std::vector<PendingProbe>
probeHosts(ChosenCallback onChosen, bool customHost,
           std::optional<QStringList> hosts = std::nullopt, bool takeOverChosen = true,
           std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// Waits for every pending probe and gives the results that arrived.
QCoro::Task<std::vector<ProbeResult>> awaitProbes(std::vector<PendingProbe> probes);

// Makes `host` the chosen host (nothing when it already is): the API mode follows it.
void chooseHost(const QString& host);
// Whether the active host list holds `host` (default the chosen host).
void markTestHub(std::optional<QString> host = std::nullopt);

// Health order: answered hosts first (shorter pings first), then untested, then failed hosts
// (shorter first). Hosts without a record count as untested.
bool compareHostsByHealth(const QString& a, const QString& b);
void sortHostsByHealth(QStringList& hosts);

// Writes the stored host list (sorted by health) or backup-page list to the secure store.
QCoro::Task<bool> storeHostList();
QCoro::Task<bool> storeBackupPageList();

// Reads "hostList" and "needleList" from the secure store (the preference of the same name when
// a value is absent or unreadable); a non-empty list replaces the stored list.
QCoro::Task<> loadHostLists();
// Merges the configuration's "hub_domains" and "hub_needles" into the stored lists.
void applyHubConfig();
// Discovery again on resume, at most every "domain_check_period" minutes.
QCoro::Task<> recheckHosts();
// The answered web host with the shortest ping, found once per process.
std::optional<QString> fastestWebHost();

// What one ping of the chosen host tells a retest.
enum class HostRetest {
    // The host answered.
    Answered,
    // No answer, and none worth waiting for (a time-out, a failure other than the HTTP
    // client's own).
    NoAnswer,
    // The HTTP client failed on its side (for example a connection closed before the answer):
    // worth another try.
    TryAgain,
};
QCoro::Task<HostRetest> retestChosenHost();

} // namespace tesk
