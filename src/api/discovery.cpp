/*
 * Looks for a host that answers by probing groups of candidates in a fixed order, and reports the
 * hosts that failed. One run gathers its failures in a shared list, which later groups use to skip
 * hosts that already failed. When a host is chosen, the failures go to the service, and the lists
 * in its answer replace the active and stored ones, sometimes followed by a second probe round. If
 * no group succeeds, a fallback host is set, the failure is logged and the caller can get a
 * summary. The periodic recheck and the launch check of the custom host both lead into the same
 * discovery.
 */
#include "api/discovery.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/backup_pages.h"
#include "api/request_paths.h"
#include "api/sending.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "core/session_source.h"
#include "core/settings.h"

#include <QSet>
#include <QTimer>

namespace tesk {
namespace {

// An answer's list as hosts: each entry as text (null as ""), empty ones dropped, each once,
// and only addresses the client can use.
QStringList answerHostList(const Json& answer, const char* key) {
    QStringList list;
    // A missing or malformed list reads as empty, which `adoptHubReportAnswer` takes to mean that
    // the current list stays.
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_array())
        return list;
    for (const auto& element : answer[key]) {
        const QString text = element.is_null() ? QString() : jsonValueText(element);
        if (!text.isEmpty() && isUsableHostAddress(text) && !list.contains(text))
            list.push_back(text);
    }
    return list;
}

QSet<QString> failedHosts(const std::vector<ProbeResult>& failures) {
    QSet<QString> hosts;
    for (const auto& failure : failures)
        hosts.insert(failure.host());
    return hosts;
}

// The four arrays run in parallel: each failure adds one entry to each, with null for a missing
// text or code, so index 1 in all four describes the second failure.
Json invalidHostLists(const std::vector<ProbeResult>& failures) {
    Json hosts = Json::array();
    Json messages = Json::array();
    Json types = Json::array();
    Json codes = Json::array();
    for (const auto& failure : failures) {
        hosts.push_back(toStd(failure.host()));
        messages.push_back(textOrNull(failure.errorText()));
        types.push_back(textOrNull(failure.errorType()));
        const QString code = failure.errorCode();
        codes.push_back(code.isEmpty() ? Json() : Json(toStd(code)));
    }
    return Json{
        {"hub_invalid", hosts}, {"msg", messages}, {"error_type", types}, {"error_code", codes}};
}

// Existing entries keep their places and new ones go to the end, so the order of the list is
// stable.
void appendUnique(QStringList& list, const QStringList& more) {
    for (const QString& entry : more) {
        if (!list.contains(entry))
            list.push_back(entry);
    }
}

// `ActiveHosts` has no branch of its own in `discoverHosts`: that group gives no candidates and is
// handled by the branch for an empty list.
enum class GroupKind { ActiveHosts, Hubs, Pages };

struct Group {
    const char* name;
    GroupKind kind;
    // A function instead of a list, so the candidates are read when the group's turn comes, not
    // when the run starts.
    std::function<QStringList()> candidates;
};

// Only failures with a message can take part in the summary, since the counts are appended to that
// message.
bool hasMessage(const ProbeResult& failure) {
    const Json& error = failure.error();
    return error.is_object() && error.contains("message");
}

void appendToMessage(ProbeResult& entry, const QString& text) {
    Json& error = entry.map["error"];
    error["message"] = toStd(jsonValueText(error["message"]) + text);
}

} // namespace

QStringList builtInHubDomains() {
    return jsonStrings(settings().value("hubDomains"));
}

// An unknown channel gives an empty list, which makes discovery pass over the channel group once
// any failure has been collected.
QStringList channelHubDomains(const QString& channel) {
    const Json& table = settings().value("channelHubDomains");
    if (!table.is_object() || !table.contains(toStd(channel)))
        return {};
    return jsonStrings(table[toStd(channel)]);
}

std::vector<ChannelHubs> hubChannels() {
    std::vector<ChannelHubs> channels;
    const Json& table = settings().value("channelHubDomains");
    if (!table.is_object())
        return channels;
    for (auto it = table.begin(); it != table.end(); ++it)
        channels.push_back({fromStd(it.key()), jsonStrings(it.value())});
    return channels;
}

QStringList builtInBackupPages() {
    return jsonStrings(settings().value("backupPages"));
}

QString defaultBackupDomain() {
    return settings().text("backupDomain");
}

// The report starts as the parallel failure lists, and the other keys join the same object.
// Without a token the "token" key is left out, not set to null.
Json buildHubReport(const std::vector<ProbeResult>& failures) {
    Json report = invalidHostLists(failures);
    // The session's token only goes out while a screen is up: a background run reports
    // anonymously.
    if (const auto session = currentSession(); session && hasScreen() && !session->token.isEmpty())
        report["token"] = toStd(session->token);
    report["device_model"] = toStd(deviceIdentity().deviceModel);
    report["device_os_version"] = toStd(appGlobals().osVersionText());
    return report;
}

QCoro::Task<Json> reportInvalidHubs(std::shared_ptr<ApiClient> client, Json report) {
    RequestOptions options;
    options.params = std::move(report);
    options.method = QStringLiteral("post");
    ReplyMap reply = co_await sendApiRequest(
        std::move(client),
        choosePath(QStringLiteral("/api/v3/hub/report"), QStringLiteral("/api/v2/domain/report")),
        std::move(options));
    const Json answer = replyDataOrThrow(reply);
    // The key is tested for presence before it is indexed. An answer that arrived but whose status
    // is not "ok" is thrown as a failure carrying the service's reason, so no list from it is
    // adopted.
    if (!answer.is_object() || !answer.contains("status") || answer["status"] != "ok") {
        throw ServerReasonException(jsonText(answer, "reason"));
    }
    co_return answer;
}

void adoptHubReportAnswer(const Json& answer, bool customHost, FailureList failures) {
    auto& environment = apiEnvironment();
    const QStringList pages = answerHostList(answer, "needle");
    // Pages are handled before hubs and independently of them: an answer with pages but no hubs
    // still updates the page list.
    if (!pages.isEmpty()) {
        activeBackupPageList() = pages;
        environment.storedBackupPages = pages;
        detach(storeBackupPageList());
    }
    const QStringList hubs = answerHostList(answer, "hub");
    if (hubs.isEmpty())
        return;
    activeHostList() = hubs;
    markTestHub();
    // The received list can stand as it is when it already holds the chosen host. With a custom
    // host it is also stored unchanged, so the custom host does not slip into the stored list.
    if (hubs.contains(environment.chosenHost) || customHost) {
        environment.storedHosts = hubs;
        detach(storeHostList());
        return;
    }
    // The chosen host works although the service did not name it, so it is kept at the end. With
    // received hosts a and b and chosen host c, the active and stored lists become a, b, c.
    activeHostList().push_back(environment.chosenHost);
    environment.setChosenIsKnown(true);
    environment.storedHosts = activeHostList();
    detach(storeHostList());
    // Deferred to the next turn of the event loop, so the adoption finishes first. `hubs` is
    // captured as received, without the chosen host added above, and the copies outlive this call.
    QTimer::singleShot(
        0, [hubs, customHost, failures] { detach(reprobeNewHubs(hubs, customHost, failures)); });
}

QCoro::Task<> reprobeNewHubs(QStringList received, bool customHost, FailureList failures) {
    if (!failures)
        failures = std::make_shared<std::vector<ProbeResult>>();
    const QSet<QString> failed = failedHosts(*failures);
    QStringList hosts;
    for (const QString& host : received) {
        if (!failed.contains(host))
            hosts.push_back(host);
    }
    // The empty callback keeps this second round from running the discovery caller's `onChosen`
    // again.
    std::vector<PendingProbe> probes = probeHosts(ChosenCallback(), customHost, hosts, true);
    const std::vector<ProbeResult> results = co_await awaitProbes(std::move(probes));
    for (const auto& result : results) {
        if (!result.succeeded())
            failures->push_back(result);
    }
    auto& environment = apiEnvironment();
    // If a received host is the chosen one by now, the earlier host that was kept at the end is no
    // longer needed and the plain received list takes over. Continuing with a, b, c: once a is
    // chosen, the lists become a, b. Otherwise they stay a, b, c.
    if (received.contains(environment.chosenHost)) {
        activeHostList() = received;
        environment.storedHosts = received;
        co_await storeHostList();
    }
}

void reportGroupFailure(const QStringList& candidates, const QString& groupName) {
    if (!shouldReport("domain_error_group"))
        return;
    reportErrorEvent(Json{{"message", toStd(QStringLiteral("Group domains failed: ") + groupName)},
                          {"invalid_hosts", jsonList(candidates)}});
}

QString failureKind(const ProbeResult& failure) {
    if (!failure.raw)
        return QStringLiteral("error_9500");
    QString code = transportErrorCode(failure.raw);
    // The phrase is searched in the whole failure map as lower-case text, so its position and
    // capitals do not matter.
    if (code == QLatin1String("error_7400") &&
        toJsonText(failure.map).toLower().contains(QLatin1String("timed out")))
        return QStringLiteral("error_7408");
    return code;
}

// The kinds form two families, each ranked: 9408, 7408, 7400, and then 9502, 9500. Each family
// gives at most one entry, for its highest kind that occurred. `total` counts both families, so
// three 9408 failures and one 9502 give two entries, with "3" appended to the first message and
// "1" to the second.
std::vector<ProbeResult> buildFailureSummary(const std::vector<ProbeResult>& failures) {
    QHash<QString, int> counts;
    QHash<QString, ProbeResult> first;
    int total = 0;
    for (const auto& failure : failures) {
        if (!hasMessage(failure))
            continue;
        ++total;
        const QString kind = failureKind(failure);
        // Keeps the earliest failure of a kind as its sample; later ones raise the count only.
        if (!first.contains(kind))
            first.insert(kind, failure);
        counts[kind] += 1;
    }
    // `value` gives 0 for a kind that did not occur and does not insert it.
    auto n = [&counts](const char* kind) { return counts.value(QLatin1String(kind)); };
    auto count = [](int value) { return QString::number(value); };
    std::vector<ProbeResult> summary;

    if (n("error_9408") > 0) {
        ProbeResult entry = first.value(QStringLiteral("error_9408"));
        // When all failures are of one kind the message stays untouched. Otherwise the number
        // follows the code directly: three 9408, two 7408 and one 7400 append "3, 74082, 74001".
        if (n("error_9408") != total) {
            QString text = count(n("error_9408"));
            if (n("error_7408") > 0)
                text += QStringLiteral(", 7408") + count(n("error_7408"));
            if (n("error_7400") > 0)
                text += QStringLiteral(", 7400") + count(n("error_7400"));
            appendToMessage(entry, text);
        }
        summary.push_back(entry);
    } else if (n("error_7408") > 0) {
        ProbeResult entry = first.value(QStringLiteral("error_7408"));
        if (n("error_7408") != total) {
            QString text = count(n("error_7408"));
            if (n("error_7400") > 0)
                text += QStringLiteral(", 7400") + count(n("error_7400"));
            appendToMessage(entry, text);
        }
        summary.push_back(entry);
    } else if (n("error_7400") > 0) {
        ProbeResult entry = first.value(QStringLiteral("error_7400"));
        if (n("error_7400") != total)
            appendToMessage(entry, count(n("error_7400")));
        summary.push_back(entry);
    }

    if (n("error_9502") > 0) {
        ProbeResult entry = first.value(QStringLiteral("error_9502"));
        if (n("error_9502") != total) {
            QString text = count(n("error_9502"));
            if (n("error_9500") > 0)
                text += QStringLiteral(", 9500") + count(n("error_9500"));
            appendToMessage(entry, text);
        }
        summary.push_back(entry);
    } else if (n("error_9500") > 0) {
        ProbeResult entry = first.value(QStringLiteral("error_9500"));
        if (n("error_9500") != total)
            appendToMessage(entry, count(n("error_9500")));
        summary.push_back(entry);
    }
    return summary;
}

namespace {

void collectFailures(const std::vector<ProbeResult>& results, std::vector<ProbeResult>& failures) {
    auto& environment = apiEnvironment();
    for (const auto& result : results) {
        if (result.succeeded())
            continue;
        failures.push_back(result);
        // A chosen host that fails its probe loses its status. Callers therefore read `hostChosen`
        // again after this function, before they decide to report or stop.
        if (result.host() == environment.chosenHost)
            environment.setHostChosen(false);
    }
}

// Catches everything, because discovery has its host by now and a failed report must not undo that
// or escape from the detached run.
QCoro::Task<> sendHubReport(FailureList failures, bool customHost) {
    try {
        const Json answer =
            co_await reportInvalidHubs(hostLayerClient(), buildHubReport(*failures));
        adoptHubReportAnswer(answer, customHost, failures);
    } catch (...) {
        logDebug(QStringLiteral("Hub report failed: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<> noteSettled(PendingProbe probe, std::shared_ptr<int> left,
                          std::shared_ptr<bool> chose, Completer<> settled) {
    co_await probe;
    // The decrement comes first, so every finished probe is counted even after a host was chosen.
    // `complete` can run more than once: if the second of three probes chooses, the second and the
    // third both reach it. The counter is a plain int, so the probes must finish on one thread.
    if (--*left == 0 || *chose)
        settled.complete();
}

// Waits until every probe has ended, or until one of them chose a host for the group.
QCoro::Task<> settleGroup(std::vector<PendingProbe> probes, std::shared_ptr<bool> chose) {
    // Without probes nothing would complete `settled`, and the wait below would not end.
    if (probes.empty())
        co_return;
    Completer<> settled;
    // Set to the full count before any watcher starts, so a probe that has already ended cannot
    // bring it to zero early.
    auto left = std::make_shared<int>(int(probes.size()));
    for (const auto& probe : probes)
        noteSettled(probe, left, chose, settled);
    co_await settled;
}

// The rest of a group whose host was chosen: its failures, then the hub report.
QCoro::Task<> finishChosenGroup(std::vector<PendingProbe> probes, FailureList failures,
                                bool customHost) {
    collectFailures(co_await awaitProbes(std::move(probes)), *failures);
    if (apiEnvironment().hostChosen)
        co_await sendHubReport(failures, customHost);
}

} // namespace

QCoro::Task<> discoverHosts(DiscoveryOptions options) {
    // The process values are read anew after every suspension: a test may replace them meanwhile.
    auto& state = hostState();
    const QDateTime now = Clock::now();
    // A first call with an interval starts the clock and returns, because now plus the interval
    // lies after now.
    if (!state.lastDiscoveryStart)
        state.lastDiscoveryStart = now;
    // With a 2-minute interval and a last start at 12:00:00, a call at 12:01:30 returns and one at
    // 12:02:00 goes on. A call that returns here leaves the start time alone, so frequent calls
    // cannot postpone discovery without end.
    if (options.minInterval &&
        state.lastDiscoveryStart->addMSecs(options.minInterval->count()) > now)
        co_return;
    state.lastDiscoveryStart = now;

    FailureList failures = std::make_shared<std::vector<ProbeResult>>();
    const ChosenCallback onChosen = options.onChosen;
    const bool customHost = options.customHost;

    const std::vector<Group> groups = {
        {"hub domains", GroupKind::ActiveHosts, [] { return QStringList(); }},
        {"hub needles", GroupKind::Pages, [] { return activeBackupPageList(); }},
        {"channel default app hub domains", GroupKind::Hubs,
         [] { return channelHubDomains(appGlobals().appChannel()); }},
        {"default app hub domains", GroupKind::Hubs, [] { return builtInHubDomains(); }},
        {"default app needles", GroupKind::Pages, [] { return builtInBackupPages(); }},
    };

    bool pageGroupRead = false;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const Group& group = groups[index];
        const QString name = QString::fromLatin1(group.name);
        // With five groups, indexes 0 to 3 get the group time-out. The last passes none, which
        // leaves the choice to the probing code.
        const std::optional<std::chrono::milliseconds> timeout =
            index + 1 < groups.size() ? std::optional(groupProbeTimeout()) : std::nullopt;
        const QStringList candidates = group.candidates();
        std::vector<PendingProbe> probes;
        // Whether a batch of this group chose a host.
        auto groupChose = std::make_shared<bool>(false);
        // The flag is shared with the probes, which can outlive this loop pass. It tells a choice
        // made by this group from `hostChosen`, which other code can set as well.
        const ChosenCallback groupOnChosen = [groupChose, onChosen] {
            *groupChose = true;
            if (onChosen)
                onChosen();
        };

        if (candidates.isEmpty()) {
            // The first group gets past this test, as no failure exists yet. A later group without
            // candidates is skipped once something has failed; until then it starts a probe
            // without naming hosts.
            if (!failures->empty())
                continue;
            probes = probeHosts(groupOnChosen, customHost, std::nullopt, true, timeout);
        } else if (group.kind == GroupKind::Hubs) {
            const QSet<QString> failed = failedHosts(*failures);
            QStringList remaining;
            // Drops hosts that failed in an earlier group as well as duplicates: candidates a, b,
            // b with a failed leave b.
            for (const QString& host : candidates) {
                if (!failed.contains(host) && !remaining.contains(host))
                    remaining.push_back(host);
            }
            if (remaining.isEmpty()) {
                reportGroupFailure(candidates, name);
                continue;
            }
            // The hosts join the active list before they are probed and stay there even if they
            // fail.
            appendUnique(activeHostList(), remaining);
            probes = probeHosts(groupOnChosen, customHost, remaining, false, timeout);
        } else {
            QStringList pages;
            if (!pageGroupRead) {
                pages = candidates;
            } else {
                // An earlier page group has already read the active pages, so only the others are
                // left: active p1 and p2 with built-in p2 and p3 leave p3.
                const QStringList& known = activeBackupPageList();
                for (const QString& page : candidates) {
                    if (!known.contains(page))
                        pages.push_back(page);
                }
            }
            if (pages.isEmpty()) {
                reportGroupFailure(candidates, name);
                continue;
            }
            pageGroupRead = true;
            const QSet<QString> failed = failedHosts(*failures);
            // Starting with the failed hosts keeps a page from bringing them back for another
            // probe.
            auto tried = std::make_shared<QSet<QString>>(failed);
            probes = co_await probeNeedlePages(pages, groupOnChosen, customHost, tried, timeout);
            if (probes.empty()) {
                reportGroupFailure(candidates, name);
                continue;
            }
        }

        // Noted now because the vector is moved from below. The first group has no candidates, so
        // this flag alone decides whether its failure is reported.
        const bool probed = !probes.empty();
        // Passes a copy, since the same probes are needed again to collect their results.
        co_await settleGroup(probes, groupChose);
        if (*groupChose) {
            // A host of this group answered: the caller goes on now, while the group's other
            // probes end and the hub report follows in the background.
            detach(finishChosenGroup(std::move(probes), failures, customHost));
            co_return;
        }
        collectFailures(co_await awaitProbes(std::move(probes)), *failures);
        // No batch of this group chose a host, yet one may have been chosen elsewhere during the
        // waits. Discovery then ends here as well, after the report.
        if (apiEnvironment().hostChosen) {
            co_await sendHubReport(failures, customHost);
            co_return;
        }
        if (!candidates.isEmpty() || probed)
            reportGroupFailure(candidates, name);
    }

    // Gives later requests an address to try although nothing answered. `hostChosen` is not set
    // here, so the host does not count as confirmed.
    if (apiEnvironment().chosenHost.isEmpty() && !activeHostList().isEmpty())
        chooseHost(activeHostList().first());
    const QString custom = customApiHost();
    if (!custom.isEmpty()) {
        // Runs in the background and may end after this function, so the callback holds its own
        // copy of the address.
        detach(pingHost(custom, [custom](const ProbeResult& result) {
            if (!result.succeeded())
                return;
            chooseHost(custom);
            apiEnvironment().setHostChosen(true);
            markTestHub();
        }));
    }
    Json event =
        Json{{"invalid_hosts", invalidHostLists(*failures)}, {"message", "All Domains failed"}};
    reportErrorEvent(event);
    logDebug(QStringLiteral("No valid host, all heartbeat failed"));

    const auto& environment = apiEnvironment();
    if (options.onFailureSummary && (!environment.hostChosen || !environment.chosenIsKnown))
        options.onFailureSummary(buildFailureSummary(*failures));
}

QCoro::Task<> recheckHosts() {
    const int minutes = remoteConfigInt("domain_check_period", 2);
    DiscoveryOptions options;
    // The minutes convert implicitly to the milliseconds of `minInterval`: 2 becomes 120000.
    options.minInterval = std::chrono::minutes(minutes);
    const QString custom = customApiHost();
    if (!custom.isEmpty() && custom == apiEnvironment().chosenHost) {
        options.customHost = true;
        // When discovery chooses some other host, this callback switches back to the custom one,
        // so a recheck does not move the user away from it.
        options.onChosen = [custom] { chooseHost(custom); };
    }
    co_await discoverHosts(std::move(options));
}

QCoro::Task<bool> checkCustomHostAtLaunch(ChosenCallback onAccepted) {
    const QString custom = customApiHost();
    if (custom.isEmpty())
        co_return false;
    // The callback writes to this local by reference. That works because the variable lives in the
    // coroutine frame, which stays alive while the ping is awaited.
    bool accepted = false;
    // Named, not written inside the co_await: g++ 12 destroys a lambda temporary of a co_await
    // expression twice, which corrupts what it captured by value.
    ProbeCallback onAnswer = [custom, &accepted, onAccepted](const ProbeResult& result) {
        if (!result.succeeded())
            return;
        accepted = true;
        chooseHost(custom);
        apiEnvironment().setHostChosen(true);
        markTestHub();
        if (onAccepted)
            onAccepted();
        // No interval is set, so this discovery is not held back by a recent one. It is detached,
        // so the launch check does not wait for it, and its callback captures the address by
        // value.
        DiscoveryOptions options;
        options.customHost = true;
        options.onChosen = [custom] {
            chooseHost(custom);
            markTestHub();
        };
        detach(discoverHosts(std::move(options)));
    };
    co_await pingHost(custom, std::move(onAnswer));
    co_return accepted;
}

} // namespace tesk
