/*
 * Keeps track of which API hosts answer, and picks the one to use. pingHost() sends a ping,
 * records its duration and status in the environment's host test table and turns any failure into
 * a ProbeResult; probeHosts() starts one such ping per host and lets the first success choose the
 * host. The table then drives the health order in which hosts are stored and the search for the
 * fastest web host. Stored lists come from the secure store and the remote configuration, while
 * the active lists are a copy taken at first use, so loadHostLists() has to finish before that to
 * have an effect on them.
 */
#include "api/host_lists.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/remote_content.h"
#include "api/sending.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/connection_state.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/stored_keys.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace tesk {
namespace {

// A missing, non-integer, zero or negative setting gives the fallback, so a limit read from the
// settings is always above zero.
std::chrono::milliseconds settingMs(const char* key, qint64 fallback) {
    const Json& value = settings().value(key);
    if (value.is_number_integer() && value.get<qint64>() > 0)
        return std::chrono::milliseconds(value.get<qint64>());
    return std::chrono::milliseconds(fallback);
}

void takeCountryFromAnswer(const Json& answer) {
    const QString code = jsonTextOrEmpty(answer, "country_code");
    if (code.isEmpty())
        return;
    // While the connection is tunneled the answer's country is ignored; without a registered
    // ConnectionState it is taken.
    auto context = registry().get<ConnectionState>();
    if (context && context->isTunneled())
        return;
    if (auto country = registry().get<CountryAndRegions>())
        country->takeDetectedCountry(code);
}

// Status is 1 for an answer with "mark", -1 for a failed ping and 0 while a ping is under way. A
// host without a record also gives 0, so both count as untested.
int recordStatus(const QString& host) {
    const Json& table = apiEnvironment().hostTestTable;
    auto it = table.find(toStd(host));
    if (it == table.end() || !it->is_object())
        return 0;
    return it->value("status", 0);
}

qint64 recordDuration(const QString& host) {
    const Json& table = apiEnvironment().hostTestTable;
    auto it = table.find(toStd(host));
    if (it == table.end() || !it->is_object())
        return 0;
    return it->value("duration", qint64(0));
}

// Turns a status into a sort rank: 1 becomes 0, 0 becomes 1 and -1 becomes 2, so lower is
// healthier.
int healthRank(int status) {
    return status == 1 ? 0 : (status == -1 ? 2 : 1);
}

struct BatchState {
    std::optional<QString> chosen;
};

// Runs for every probe of a batch, but `batch->chosen` lets just the first success through. With
// `takeOverChosen` false, a host chosen earlier, even by another batch, also blocks the choice.
void onProbeSucceeded(const QString& host, const ProbeResult& result,
                      const std::shared_ptr<BatchState>& batch, const ChosenCallback& onChosen,
                      bool customHost, bool takeOverChosen) {
    auto& environment = apiEnvironment();
    if (batch->chosen || !result.succeeded() || (!takeOverChosen && environment.hostChosen))
        return;
    batch->chosen = host;
    // The choice has to precede markTestHub(), which checks the environment's chosen host when it
    // is given none.
    chooseHost(host);
    environment.setHostChosen(true);
    markTestHub();
    if (!customHost && !environment.storedHosts.contains(host)) {
        environment.storedHosts.push_back(host);
        detach(storeHostList());
    }
    // Called last, so the callback already sees the new host in the environment.
    if (onChosen)
        onChosen();
}

// Takes its arguments by value because the coroutine outlives the loop pass that starts it.
// pingHost() turns its failures into results, which is what lets `out` be completed in the failure
// case too.
QCoro::Task<> forwardPing(QString host, ProbeCallback callback,
                          std::optional<std::chrono::milliseconds> timeout, PendingProbe out) {
    out.complete(co_await pingHost(host, std::move(callback), timeout));
}

} // namespace

// The reference points into `map` or to a shared null, so it must not be used after `map` is
// replaced.
const Json& ProbeResult::error() const {
    static const Json null;
    if (!map.is_object())
        return null;
    auto it = map.find("error");
    return it == map.end() ? null : *it;
}

QString ProbeResult::errorCode() const {
    return jsonTextOrEmpty(error(), "error_code");
}

std::optional<QString> ProbeResult::errorText() const {
    if (!raw)
        return std::nullopt;
    return tesk::errorText(raw);
}

std::optional<QString> ProbeResult::errorType() const {
    if (!raw)
        return std::nullopt;
    return errorKindName(raw);
}

std::chrono::milliseconds groupProbeTimeout() {
    return settingMs("hostProbeTimeoutMs", 30000);
}

std::chrono::milliseconds defaultPingTimeout() {
    return settingMs("pingTimeoutMs", 60000);
}

std::chrono::milliseconds effectiveProbeTimeout(std::optional<std::chrono::milliseconds> asked) {
    if (apiEnvironment().hostChosen || !asked)
        return defaultPingTimeout();
    return *asked;
}

bool isUsableHostAddress(const QString& text) {
    if (text.trimmed() != text || text.isEmpty())
        return false;
    // Strict mode refuses malformed text instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // The prefix test is case-sensitive: an address with its scheme in capitals is refused, in
    // line with fastestWebHost(), which looks for the same lower-case prefix.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return text.startsWith(QLatin1String("http"));
    // Anything else goes to the TCP transport, which needs a port.
    return url.port() > 0;
}

QStringList usableHosts(const QStringList& hosts) {
    QStringList out;
    for (const QString& host : hosts) {
        if (isUsableHostAddress(host) && !out.contains(host))
            out.push_back(host);
    }
    return out;
}

// The registry is asked on every call, so a client registered later replaces the fallback from
// then on.
std::shared_ptr<ApiClient> hostLayerClient() {
    if (auto client = registry().get<ApiClient>())
        return client;
    // The request layer's own client while the root has registered none (a part used alone).
    struct FallbackClient {
        std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>();
    };
    return registry().instance<FallbackClient>().client;
}

HostState& hostState() {
    return registry().instance<HostState>();
}

namespace {
void initialiseActiveLists() {
    auto& state = hostState();
    if (state.activeListsInitialised)
        return;
    // The flag, not an empty list, marks the copy as done. Later changes to the stored lists
    // therefore do not reach the active ones, and an active list that was emptied stays empty.
    state.activeListsInitialised = true;
    auto& environment = apiEnvironment();
    environment.activeHosts = environment.storedHosts;
    environment.activeBackupPages = environment.storedBackupPages;
}
} // namespace

QStringList& activeHostList() {
    initialiseActiveLists();
    return apiEnvironment().activeHosts;
}

QStringList& activeBackupPageList() {
    initialiseActiveLists();
    return apiEnvironment().activeBackupPages;
}

QCoro::Task<Json> pingEndpoint(std::shared_ptr<ApiClient> client, std::chrono::milliseconds timeout,
                               QString host) {
    const QString mode = apiModeForHost(host);
    const QString path = host + (mode == QLatin1String("1") ? QStringLiteral("/light/link")
                                                            : QStringLiteral("/api/v3/ping"));
    RequestOptions options;
    options.method = mode;
    options.useGivenHost = true;
    options.host = host;
    options.addCommon = false;
    options.sign = true;
    options.timeout = timeout;
    ReplyMap reply = co_await sendApiRequest(std::move(client), path, std::move(options));
    Json answer = replyDataOrThrow(reply);
    // A request can succeed while its answer reports a failure. Such an answer is thrown like a
    // failed request, with "reason" standing in for a missing "message", so pingHost() handles
    // both in one place.
    if (answer.is_object() && answer.contains("ok") && answer["ok"] == "fail") {
        if (!answer.contains("message") && answer.contains("reason"))
            answer["message"] = answer["reason"];
        throw ApiException(answer);
    }
    co_return answer;
}

QCoro::Task<std::optional<ProbeResult>> pingHost(QString host, ProbeCallback callback,
                                                 std::optional<std::chrono::milliseconds> timeout) {
    auto& state = hostState();
    // Tells apart overlapping pings of one host. If ping 4 is still waiting when ping 5 starts,
    // the record holds serial 5; ping 4 then finds a serial that is not its own and leaves the
    // record alone, though it still gives its result to its caller.
    const quint64 serial = ++state.pingSerial;
    const qint64 start = Clock::nowMs();
    apiEnvironment().hostTestTable[toStd(host)] =
        Json{{"start", start}, {"duration", 0}, {"status", 0}, {"serial", serial}};
    // Fixed when the ping starts: a host chosen while it waits does not change its limit.
    const std::chrono::milliseconds limit = effectiveProbeTimeout(timeout);

    ProbeResult result;
    try {
        Json answer = co_await pingEndpoint(hostLayerClient(), limit, host);
        // Has its own try block so that trouble with the country is logged and does not turn an
        // answered ping into a failed one.
        try {
            takeCountryFromAnswer(answer);
        } catch (...) {
            logDebug(QStringLiteral("Ping country: ") + describeError(std::current_exception()));
        }
        result.map = std::move(answer);
    } catch (const ApiException& error) {
        result.map = Json{{"error", error.errorMap()}};
        result.raw = error.raw();
    } catch (...) {
        logDebug(QStringLiteral("Ping failed: ") + describeError(std::current_exception()));
        result.map = Json::object();
    }

    // Looked up again after the wait, since other pings may have changed the table meanwhile. If
    // the record has gone, the lookup creates a null entry, which does not count as current.
    Json& table = apiEnvironment().hostTestTable;
    Json& record = table[toStd(host)];
    const bool current = record.is_object() && record.value("serial", quint64(0)) == serial;
    if (current) {
        record["duration"] = Clock::nowMs() - start;
        // Provisional: an answer without "mark" or an error sets it to -1 below. Nothing suspends
        // in between, so no other coroutine sees the interim value.
        record["status"] = 1;
    }

    if (!result.succeeded()) {
        Json failure = Json{{"host", toStd(host)}};
        if (result.map.is_object()) {
            for (auto it = result.map.begin(); it != result.map.end(); ++it) {
                // The host that was pinged wins over a "host" field in the answer.
                if (it.key() != "host")
                    failure[it.key()] = it.value();
            }
        }
        if (failure.contains("error") && failure["error"].is_object() &&
            !failure["error"].contains("message"))
            failure["error"]["message"] = toStd(translate(QStringLiteral("error_9500")));
        result.map = std::move(failure);
        if (current)
            record["status"] = -1;
        if (shouldReport("domain_error_single")) {
            const Json& error = result.error();
            reportErrorEvent(
                Json{{"message", toStd(QStringLiteral("Single Domain Failed: ") + host)},
                     {"reason",
                      error.is_object() && error.contains("reason") ? error["reason"] : Json()}});
        }
    }

    // The table is already up to date here, so a callback that throws costs the caller the result
    // but not the record.
    if (callback) {
        try {
            callback(result);
        } catch (...) {
            logDebug(QStringLiteral("Ping callback failed: ") +
                     describeError(std::current_exception()));
            co_return std::nullopt;
        }
    }
    co_return result;
}

std::vector<PendingProbe> probeHosts(ChosenCallback onChosen, bool customHost,
                                     std::optional<QStringList> hosts, bool takeOverChosen,
                                     std::optional<std::chrono::milliseconds> timeout) {
    // Works on its own copy of the list, because the pings start inside the loop and may run code
    // that changes the active list.
    const QStringList list = hosts ? *hosts : activeHostList();
    auto batch = std::make_shared<BatchState>();
    std::vector<PendingProbe> pending;
    pending.reserve(list.size());
    for (const QString& host : list) {
        PendingProbe probe;
        // Copies of a probe share one completion, so the copy stored here receives what
        // forwardPing() delivers. Storing it in loop order keeps the results in the order of the
        // hosts, whichever answers first.
        pending.push_back(probe);
        forwardPing(
            host,
            [host, batch, onChosen, customHost, takeOverChosen](const ProbeResult& result) {
                onProbeSucceeded(host, result, batch, onChosen, customHost, takeOverChosen);
            },
            timeout, probe);
    }
    return pending;
}

// Waits for the probes one after another, but they run side by side, so the total is about that of
// the slowest. Probes without a result are skipped, so positions in the output need not match
// those of the hosts.
QCoro::Task<std::vector<ProbeResult>> awaitProbes(std::vector<PendingProbe> probes) {
    std::vector<ProbeResult> results;
    for (auto& probe : probes) {
        std::optional<ProbeResult> result = co_await probe;
        if (result)
            results.push_back(std::move(*result));
    }
    co_return results;
}

void chooseHost(const QString& host) {
    auto& environment = apiEnvironment();
    // An unchanged host ends here, which keeps the analytics event to real changes.
    if (environment.chosenHost == host)
        return;
    environment.setChosenHost(host);
    environment.recomputeApiMode();
    setLogAttributes(Json{{"chosen_domain", toStd(host)}});
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(QStringLiteral("host"), Json{{"host", toStd(host)}}));
}

void markTestHub(std::optional<QString> host) {
    auto& environment = apiEnvironment();
    const QString tested = host.value_or(environment.chosenHost);
    // Must be set before the analytics call below, which sends an empty property for a known host
    // and the custom host otherwise.
    environment.setChosenIsKnown(activeHostList().contains(tested));
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->setUserProperty(QStringLiteral("test_hub"),
                                          environment.chosenIsKnown ? QString() : customApiHost()));
}

// With A answered in 200 ms, B answered in 80 ms, C untested and D failed after 50 ms, the order
// is B, A, C, D: the rank decides first and the duration only within a rank.
bool compareHostsByHealth(const QString& a, const QString& b) {
    const int statusA = recordStatus(a);
    const int statusB = recordStatus(b);
    if (healthRank(statusA) != healthRank(statusB))
        return healthRank(statusA) < healthRank(statusB);
    // Untested hosts compare as equal, and the stable sort then keeps their given order.
    if (statusA == 0)
        return false;
    return recordDuration(a) < recordDuration(b);
}

void sortHostsByHealth(QStringList& hosts) {
    std::stable_sort(hosts.begin(), hosts.end(), compareHostsByHealth);
}

// Sorts the environment's own list in place, so its order in memory changes together with the
// stored one.
QCoro::Task<bool> storeHostList() {
    auto& environment = apiEnvironment();
    sortHostsByHealth(environment.storedHosts);
    co_return co_await secureWrite(toJsonText(jsonList(environment.storedHosts)), keys::hostList);
}

QCoro::Task<bool> storeBackupPageList() {
    co_return co_await secureWrite(toJsonText(jsonList(apiEnvironment().storedBackupPages)),
                                   keys::backupPageList);
}

QCoro::Task<> loadHostLists() {
    // Both reads are started before the first wait, so they can overlap.
    auto hostsRead = secureReadJson(keys::hostList);
    auto pagesRead = secureReadJson(keys::backupPageList);
    const std::optional<Json> hosts = co_await hostsRead;
    const std::optional<Json> pages = co_await pagesRead;

    auto listOf = [](const std::optional<Json>& stored, const QString& key) {
        // A stored array counts even when empty: the older preference is then not consulted, and
        // the list in memory stays as it is.
        if (stored && stored->is_array())
            return jsonTexts(*stored);
        try {
            return currentPreferences()->getStringListPreference(key);
        } catch (const PreferenceTypeError&) {
            return QStringList();
        }
    };
    auto& environment = apiEnvironment();
    const QStringList hostList = listOf(hosts, keys::legacyHostList);
    if (!hostList.isEmpty())
        environment.storedHosts = hostList;
    const QStringList pageList = listOf(pages, keys::legacyBackupPageList);
    if (!pageList.isEmpty())
        environment.storedBackupPages = pageList;
}

// Puts the configured entries first and the existing ones after them, dropping repeats and
// unusable addresses. With usable hosts A, B and C, the value "B|A|B" and a stored list of A, C
// give B, A, C. An absent or wholly unusable value changes nothing.
void applyHubConfig() {
    auto& environment = apiEnvironment();
    auto merge = [](const char* key, QStringList& stored) {
        const std::optional<QString> value = remoteConfigValue(key);
        if (!value || value->isEmpty())
            return false;
        QStringList merged;
        for (const QString& part : value->split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString host = part.trimmed();
            if (isUsableHostAddress(host) && !merged.contains(host))
                merged.push_back(host);
        }
        if (merged.isEmpty())
            return false;
        for (const QString& entry : stored) {
            if (!merged.contains(entry))
                merged.push_back(entry);
        }
        // Compared as sets, so a mere difference in order causes no write and leaves the health
        // order in place.
        if (QSet<QString>(merged.begin(), merged.end()) ==
            QSet<QString>(stored.begin(), stored.end()))
            return false;
        stored = merged;
        return true;
    };
    if (merge("hub_domains", environment.storedHosts))
        detach(storeHostList());
    if (merge("hub_needles", environment.storedBackupPages))
        detach(storeBackupPageList());
}

std::optional<QString> fastestWebHost() {
    auto& state = hostState();
    if (state.fastestWebHost)
        return state.fastestWebHost;
    const Json& table = apiEnvironment().hostTestTable;
    std::optional<QString> best;
    qint64 bestDuration = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString host = fromStd(it.key());
        if (!it->is_object() || it->value("status", 0) != 1 ||
            !host.startsWith(QLatin1String("http")))
            continue;
        const qint64 duration = it->value("duration", qint64(0));
        // The strict comparison lets the first host in table order win a tie.
        if (!best || duration < bestDuration) {
            best = host;
            bestDuration = duration;
        }
    }
    // An empty search is not remembered, so later calls look again until some web host has
    // answered.
    if (best)
        state.fastestWebHost = best;
    return state.fastestWebHost;
}

QCoro::Task<HostRetest> retestChosenHost() {
    // Without a limit of its own the ping uses the default one, and it updates the chosen host's
    // health record as any ping does.
    const std::optional<ProbeResult> result = co_await pingHost(apiEnvironment().chosenHost);
    if (result && result->succeeded())
        co_return HostRetest::Answered;
    if (result && isHttpClientError(result->raw))
        co_return HostRetest::TryAgain;
    co_return HostRetest::NoAnswer;
}

} // namespace tesk
