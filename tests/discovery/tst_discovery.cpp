/*
 * Runs whole host discoveries against local services and checks which addresses are asked, in what
 * order, and which one ends up chosen. Stored and built-in hosts come from process-wide state and
 * settings that a test fills before startDiscovery. The scripted hosts write their names to a
 * shared log, while a DiscoveryRun collects what the callbacks report. The end of a run is not the
 * end of all work: the report to the chosen host, and a re-probe that its answer may cause, can
 * follow later, so tests poll for those effects.
 */
#include "api/api_environment.h"
#include "api/discovery.h"
#include "core/localisation.h"

#include "host_fixture.h"

#include "support/fake_hosts.h"
#include "support/test_main.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace tesk;
using namespace tesk::test;

namespace {

using Log = std::shared_ptr<QStringList>;

// A host whose ping answers without "mark"; each ping is logged as `name`.
std::unique_ptr<FakeService> failingHost(const QString& name, Log log) {
    // The answer is valid JSON with status "ok", so the missing "mark" is the only reason for the
    // probe to fail. The log is captured by value as a shared pointer and stays alive as long as
    // the handler does.
    auto service = startHttpService();
    if (service) {
        service->handle(QStringLiteral("/api/v3/ping"), [name, log](const RecordedRequest&) {
            log->append(name);
            return FakeAnswer::json(Json{{"status", "ok"}});
        });
    }
    return service;
}

// A host that answers the ping with "mark"; each ping is logged as `name`.
std::unique_ptr<FakeService> goodHost(const QString& name, Log log) {
    auto service = startHttpService();
    if (service) {
        service->handle(QStringLiteral("/api/v3/ping"), [name, log](const RecordedRequest&) {
            log->append(name);
            return FakeAnswer::json(Json{{"status", "ok"}, {"mark", "pong"}});
        });
        // A host that wins the discovery is sent a hub report afterwards, so it needs an answer
        // for that path too. This one names no hosts or pages and so leaves the lists alone.
        answerHubReport(*service, Json{{"status", "ok"}});
    }
    return service;
}

// What one discovery has handed back so far. The callbacks share ownership of it, so one that
// fires after a test has stopped waiting still writes to live memory. An unset summary means that
// onFailureSummary was not called, which differs from a call with an empty list.
struct DiscoveryRun {
    bool done = false;
    int chosen = 0;
    std::optional<std::vector<ProbeResult>> summary;
};

// Starts a discovery that records what it hands back; the test waits for `done`.
std::shared_ptr<DiscoveryRun> startDiscovery(bool customHost = false) {
    auto run = std::make_shared<DiscoveryRun>();
    DiscoveryOptions options;
    options.customHost = customHost;
    options.onChosen = [run] { ++run->chosen; };
    options.onFailureSummary = [run](std::vector<ProbeResult> summary) {
        run->summary = std::move(summary);
    };
    // The flag is set by the continuation of the whole discovery, whereas onChosen may fire
    // earlier, while other probes or pages are still open.
    discoverHosts(std::move(options)).then([run] { run->done = true; });
    return run;
}

} // namespace

class DiscoveryTest : public QObject {
    Q_OBJECT
    HostFixture fixture;

    void overlay(const Json& values) {
        // The time limits go in first, so the values of a test are laid over them. At 3 s a silent
        // host fails well before the 10 s and 20 s waits run out.
        Settings::overlay(Json{{"hostProbeTimeoutMs", 3000}, {"pingTimeoutMs", 3000}});
        Settings::overlay(values);
    }

private slots:
    void init() {
        fixture.setUp();
        // The built-in hubs, pages and channel hubs are replaced by empty lists, so a discovery
        // asks only the addresses that the test itself supplies.
        overlay(Json{{"hubDomains", Json::array()},
                     {"backupPages", Json::array()},
                     {"channelHubDomains", Json::object()}});
    }
    void cleanup() { fixture.tearDown(); }

    void emptyListsLeadToTheNineHubsThenTheFivePages() {
        auto log = std::make_shared<QStringList>();
        std::vector<std::unique_ptr<FakeService>> hubs;
        QStringList hubAddresses;
        for (int i = 1; i <= 9; ++i) {
            hubs.push_back(failingHost(QStringLiteral("hub"), log));
            // QVERIFY leaves the test function on failure, so the null pointer of a service that
            // did not start is not dereferenced on the next line.
            QVERIFY(hubs.back());
            hubAddresses.push_back(hubs.back()->baseUrl());
        }
        auto good = goodHost(QStringLiteral("page host"), log);
        auto pages = startHttpService();
        QVERIFY(good && pages);
        QStringList pageAddresses;
        for (int i = 1; i <= 5; ++i) {
            const QString path = QStringLiteral("/notes/") + QString::number(i);
            // Only the third page carries addresses: one that refuses the connection and then the
            // good host. The pages before and after it are read but give nothing.
            const QList<QStringList> blocks =
                i == 3 ? QList<QStringList>{{refusedHostAddress(), good->baseUrl()}}
                       : QList<QStringList>{};
            const QByteArray html = backupPageHtml(blocks);
            pages->handle(path, [log, html](const RecordedRequest&) {
                log->append(QStringLiteral("page"));
                return FakeAnswer::text(html, 200, "text/html; charset=utf-8");
            });
            pageAddresses.push_back(pages->baseUrl() + path);
        }
        overlay(
            Json{{"hubDomains", jsonList(hubAddresses)}, {"backupPages", jsonList(pageAddresses)}});

        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));

        QCOMPARE(log->count(QStringLiteral("hub")), 9);
        QCOMPARE(log->count(QStringLiteral("page")), 5);
        // The last hub entry stands before the first page entry, so no page was fetched while hubs
        // were still being asked. The counts checked above make sure that neither index is -1.
        QCOMPARE(log->lastIndexOf(QStringLiteral("hub")) < log->indexOf(QStringLiteral("page")),
                 true);
        QCOMPARE(log->count(QStringLiteral("page host")), 1);
        auto& environment = apiEnvironment();
        QCOMPARE(environment.chosenHost, good->baseUrl());
        QVERIFY(environment.hostChosen);
        QCOMPARE(run->chosen, 1);
        // A failure summary belongs to a discovery that found nothing. The nine failed hubs must
        // not cause one here, because a later stage succeeded.
        QVERIFY(!run->summary);
        QVERIFY(environment.storedHosts.contains(good->baseUrl()));

        // The hub report names every failure so far, with lists of one length.
        QVERIFY(QTest::qWaitFor(
            [&] { return !good->requestsTo(QStringLiteral("/api/v3/hub/report")).isEmpty(); },
            10000));
        const auto reports = good->requestsTo(QStringLiteral("/api/v3/hub/report"));
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().signatureValid);
        const Json report = reports.first().params();
        const QStringList invalid = jsonTexts(report["hub_invalid"]);
        // The list is checked for containing the hubs and not for being equal to them, since the
        // refused address from the third page is a failure too.
        for (const QString& hub : hubAddresses)
            QVERIFY(invalid.contains(hub));
        // The three lists belong together by position, so a different length would attach a
        // message or code to the wrong host.
        QCOMPARE(report["msg"].size(), report["hub_invalid"].size());
        QCOMPARE(report["error_code"].size(), report["hub_invalid"].size());
        QVERIFY(report.contains("device_model"));
        QVERIFY(!report.contains("token"));
    }

    void aHubThatFailedIsNotProbedAgain() {
        auto log = std::make_shared<QStringList>();
        auto stale = failingHost(QStringLiteral("stale"), log);
        auto other = failingHost(QStringLiteral("other"), log);
        auto fresh = goodHost(QStringLiteral("fresh"), log);
        QVERIFY(stale && other && fresh);
        // The same hosts are repeated across the stages on purpose. The stored list asks stale,
        // the channel list then has only other left to ask, and the hub list only fresh, so six
        // entries lead to three pings.
        apiEnvironment().storedHosts = {stale->baseUrl()};
        overlay(
            Json{{"appChannel", "seo"},
                 {"channelHubDomains", {{"seo", jsonList({stale->baseUrl(), other->baseUrl()})}}},
                 {"hubDomains", jsonList({stale->baseUrl(), other->baseUrl(), fresh->baseUrl()})}});

        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        QCOMPARE(*log, QStringList({QStringLiteral("stale"), QStringLiteral("other"),
                                    QStringLiteral("fresh")}));
        QCOMPARE(apiEnvironment().chosenHost, fresh->baseUrl());
        // The active list gathers the hosts of all three stages in the order in which they were
        // first met, each once, and keeps the failed ones.
        QCOMPARE(activeHostList(),
                 QStringList({stale->baseUrl(), other->baseUrl(), fresh->baseUrl()}));
    }

    void aBuiltInPageThatIsAlsoAStoredPageIsReadOnce() {
        auto log = std::make_shared<QStringList>();
        auto good = goodHost(QStringLiteral("good"), log);
        auto pages = startHttpService();
        QVERIFY(good && pages);
        const QByteArray empty = backupPageHtml({});
        const QByteArray carrying = backupPageHtml({{good->baseUrl()}});
        pages->handle(QStringLiteral("/stored"), [log, empty](const RecordedRequest&) {
            log->append(QStringLiteral("stored page"));
            return FakeAnswer::text(empty, 200, "text/html");
        });
        pages->handle(QStringLiteral("/built-in"), [log, carrying](const RecordedRequest&) {
            log->append(QStringLiteral("built-in page"));
            return FakeAnswer::text(carrying, 200, "text/html");
        });
        // The stored page is read first and holds no address, which sends the discovery on to the
        // built-in pages. There the same address turns up again and is skipped, so the log shows
        // it once.
        apiEnvironment().storedBackupPages = {pages->baseUrl() + QStringLiteral("/stored")};
        overlay(Json{{"backupPages", jsonList({pages->baseUrl() + QStringLiteral("/stored"),
                                               pages->baseUrl() + QStringLiteral("/built-in")})}});

        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        QCOMPARE(*log, QStringList({QStringLiteral("stored page"), QStringLiteral("built-in page"),
                                    QStringLiteral("good")}));
        QCOMPARE(apiEnvironment().chosenHost, good->baseUrl());
    }

    void pageHostsAreProbedAsEachPageArrives() {
        auto log = std::make_shared<QStringList>();
        auto good = goodHost(QStringLiteral("good"), log);
        auto pages = startHttpService();
        SilentHost slowPages;
        QVERIFY(good && pages && slowPages.start());
        answerBackupPage(*pages, QStringLiteral("/quick"), {{good->baseUrl()}});
        // The silent page is listed first, so a discovery that handled pages strictly in turn
        // would not reach the quick one until the time-out.
        apiEnvironment().storedBackupPages = {slowPages.baseUrl() + QStringLiteral("/slow"),
                                              pages->baseUrl() + QStringLiteral("/quick")};

        auto run = std::make_shared<DiscoveryRun>();
        DiscoveryOptions options;
        // The quick page's host is chosen while the slow page still keeps the group open.
        bool chosenWhileRunning = false;
        // The run's state is noted at the moment of the choice, since the test looks only later.
        // The flag is a local captured by reference, so the function must not end normally before
        // the discovery is done.
        options.onChosen = [run, &chosenWhileRunning] {
            chosenWhileRunning = !run->done;
            ++run->chosen;
        };
        discoverHosts(std::move(options)).then([run] { run->done = true; });
        QVERIFY(QTest::qWaitFor([&] { return run->chosen > 0; }, 10000));
        QVERIFY(chosenWhileRunning);
        QVERIFY(!run->done);
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        // A single connection shows that the page that never answered was not asked a second time
        // before the run ended.
        QCOMPARE(slowPages.connectionCount(), 1);
        QCOMPARE(apiEnvironment().chosenHost, good->baseUrl());
    }

    void hubReportWithoutTheChosenHostKeepsItAndReprobes() {
        auto log = std::make_shared<QStringList>();
        auto first = goodHost(QStringLiteral("first"), log);
        auto received = goodHost(QStringLiteral("received"), log);
        auto receivedFailing = failingHost(QStringLiteral("received failing"), log);
        QVERIFY(first && received && receivedFailing);
        const QString page = QStringLiteral("https://page.tesk.invalid/notes");
        // The answer mixes two usable hosts with an empty text, a null, a repeated address and a
        // text that is no address. Six entries have to shrink to two, in the order received.
        answerHubReport(*first, Json{{"status", "ok"},
                                     {"hub",
                                      {toStd(received->baseUrl()), "", nullptr,
                                       toStd(receivedFailing->baseUrl()),
                                       toStd(received->baseUrl()), "no address"}},
                                     {"needle", {toStd(page)}}});
        apiEnvironment().storedHosts = {first->baseUrl()};

        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        auto& environment = apiEnvironment();
        // The answer to the report comes after the discovery has ended, so the new page list is
        // waited for.
        QVERIFY(QTest::qWaitFor([&] { return !environment.storedBackupPages.isEmpty(); }, 10000));
        QCOMPARE(environment.storedBackupPages, QStringList{page});
        QCOMPARE(activeBackupPageList(), QStringList{page});
        // The chosen host is kept beside the received list until the re-probe ends.
        QVERIFY(environment.chosenIsKnown);

        QVERIFY(
            QTest::qWaitFor([&] { return environment.chosenHost == received->baseUrl(); }, 10000));
        // The first host answered its ping but is not in the received list, so it leaves both
        // lists once the re-probe has found a received host that works.
        const QStringList expected = {received->baseUrl(), receivedFailing->baseUrl()};
        QVERIFY(QTest::qWaitFor([&] { return environment.storedHosts == expected; }, 10000));
        QCOMPARE(activeHostList(), expected);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto stored = fixture.memory->entries.value(QStringLiteral("hostList"));
                // The store holds the list encrypted, so it is decrypted and compared with the
                // JSON text of the expected list. That catches a wrong order or leftover entries
                // as well.
                return decryptStoredText(stored) == toJsonText(jsonList(expected));
            },
            10000));
        // One ping each shows that the repeated address was not probed twice and that a single
        // re-probe followed the report.
        QCOMPARE(log->count(QStringLiteral("received")), 1);
        QCOMPARE(log->count(QStringLiteral("received failing")), 1);
    }

    void aGoodHostEndsItsGroupBeforeTheSilentOnesTimeOut() {
        auto log = std::make_shared<QStringList>();
        auto good = goodHost(QStringLiteral("good"), log);
        SilentHost silent;
        QVERIFY(good && silent.start());
        // The silent host comes first, so the good one can win early only if the hosts of a group
        // are probed side by side.
        apiEnvironment().storedHosts = {silent.baseUrl(), good->baseUrl()};
        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        QCOMPARE(apiEnvironment().chosenHost, good->baseUrl());
        // The silent host has not timed out yet: the report waits for it and then names it.
        QVERIFY(good->requestsTo(QStringLiteral("/api/v3/hub/report")).isEmpty());
        QVERIFY(QTest::qWaitFor(
            [&] { return !good->requestsTo(QStringLiteral("/api/v3/hub/report")).isEmpty(); },
            10000));
        const Json report = good->requestsTo(QStringLiteral("/api/v3/hub/report")).first().params();
        // The good host must not be named, and the code for a host that never answers is the
        // time-out one.
        QCOMPARE(jsonTexts(report["hub_invalid"]), QStringList{silent.baseUrl()});
        QCOMPARE(jsonTexts(report["error_code"]), QStringList{QStringLiteral("error_9408")});
    }

    void aFailedHubReportLeavesTheLists() {
        auto log = std::make_shared<QStringList>();
        auto first = goodHost(QStringLiteral("first"), log);
        QVERIFY(first);
        // The refusal still carries a hub list. If the status were ignored, that list would
        // replace the stored hosts and drop the chosen one.
        answerHubReport(
            *first,
            Json{{"status", "fail"}, {"reason", "busy"}, {"hub", {"https://other.tesk.invalid"}}});
        apiEnvironment().storedHosts = {first->baseUrl()};
        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        QVERIFY(QTest::qWaitFor(
            [&] { return !first->requestsTo(QStringLiteral("/api/v3/hub/report")).isEmpty(); },
            10000));
        // The report's answer is read right after it comes; the lists must stay as they were.
        QTest::qWait(100);
        QCOMPARE(apiEnvironment().chosenHost, first->baseUrl());
        QCOMPARE(activeHostList(), QStringList{first->baseUrl()});
        QCOMPARE(apiEnvironment().storedHosts, QStringList{first->baseUrl()});
    }

    void failureSummaryOfWholeDiscoveries_data() {
        QTest::addColumn<QString>("layout");
        // The summary's entries: the kind of each, and what its message adds.
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("suffixes");
        // t: silent host (time-out), r: refused connection, s: untrusted certificate; hosts
        // that answer brokenly: c a reset in the middle of the answer, b 503 every time, j a
        // body that is no JSON.
        QTest::newRow("three time-outs and two refused")
            << "trtrt" << QStringList{"error_9408"} << QStringList{"3, 74002"};
        QTest::newRow("only TLS errors") << "ss" << QStringList{"error_9502"} << QStringList{""};
        // Three hosts give two entries: the reset stands alone with the suffix 1, while the body
        // that is no JSON and the 503 share a kind and the suffix 2.
        QTest::newRow("reset, broken answer and 503")
            << "cjb" << QStringList{"error_7400", "error_9500"} << QStringList{"1", "2"};
    }

    void failureSummaryOfWholeDiscoveries() {
        QFETCH(QString, layout);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, suffixes);
        // The services are held in these vectors until the function ends, because a host destroyed
        // inside the loop would be gone before the discovery asks it. A refused address needs no
        // owner.
        std::vector<std::unique_ptr<SilentHost>> silent;
        std::vector<std::unique_ptr<FakeService>> tls;
        std::vector<std::unique_ptr<FakeService>> broken;
        QStringList hosts;
        for (QChar c : layout) {
            if (c == QLatin1Char('t')) {
                silent.push_back(std::make_unique<SilentHost>());
                QVERIFY(silent.back()->start());
                hosts.push_back(silent.back()->baseUrl());
            } else if (c == QLatin1Char('r')) {
                hosts.push_back(refusedHostAddress());
            } else if (c == QLatin1Char('s')) {
                FakeService::Options options;
                options.tls = true;
                options.tcp = false;
                tls.push_back(std::make_unique<FakeService>(options));
                QVERIFY(tls.back()->start());
                // The ping itself would succeed, so the certificate is the only thing left for
                // this host to fail on.
                answerPing(*tls.back());
                hosts.push_back(tls.back()->baseUrl());
            } else {
                broken.push_back(startHttpService());
                QVERIFY(broken.back());
                // The broken hosts start from a good answer that is then spoiled in one way. The
                // reset keeps the good body but cuts the connection after five bytes, and the
                // other two replace the answer altogether.
                FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}, {"mark", "pong"}});
                if (c == QLatin1Char('c')) {
                    answer.resetAfterBytes = 5;
                    answer.resetInBody = true;
                } else if (c == QLatin1Char('b')) {
                    answer = FakeAnswer::empty(503);
                } else {
                    answer = FakeAnswer::text("{\"mark\": pong}", 200, "application/json");
                }
                broken.back()->answer(QStringLiteral("/api/v3/ping"), answer);
                hosts.push_back(broken.back()->baseUrl());
            }
        }
        apiEnvironment().storedHosts = hosts;

        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        // Every host that takes requests was asked, and none of them chosen.
        for (const auto& host : broken)
            QVERIFY(!host->requestsTo(QStringLiteral("/api/v3/ping")).isEmpty());
        QVERIFY(run->summary.has_value());
        // The size is compared before the loop, since at() throws for an index past the end.
        QCOMPARE(qsizetype(run->summary->size()), kinds.size());
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            const ProbeResult& entry = run->summary->at(std::size_t(i));
            QCOMPARE(failureKind(entry), kinds[i]);
            // The message is the translated text of the kind followed by its suffix. For "ss" the
            // suffix is empty, so the translation has to stand alone although two hosts failed.
            QCOMPARE(jsonString(entry.error(), "message"), translate(kinds[i]) + suffixes[i]);
        }
        QCOMPARE(run->summary->front().host(), hosts.first());
        // Nothing answered: the first active host is taken, without the host-chosen flag.
        QCOMPARE(apiEnvironment().chosenHost, hosts.first());
        QVERIFY(!apiEnvironment().hostChosen);
    }

    void recheckHostsKeepsItsMinimumInterval() {
        auto log = std::make_shared<QStringList>();
        auto host = failingHost(QStringLiteral("host"), log);
        QVERIFY(host);
        apiEnvironment().storedHosts = {host->baseUrl()};
        // The clock is set by hand, so the waiting time between checks can be crossed without
        // really waiting.
        Clock::setNow(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        auto run = startDiscovery();
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 20000));
        QCOMPARE(log->size(), 1);

        // The discovery's own probe counts as the latest check, so a recheck right after it ends
        // without a ping.
        QVERIFY(awaitTask(recheckHosts()));
        QCOMPARE(log->size(), 1);
        Clock::advance(std::chrono::seconds(119));
        QVERIFY(awaitTask(recheckHosts()));
        QCOMPARE(log->size(), 1);
        // 119 s were too early and 121 s are enough, so the limit lies between them. It counts
        // from the last real probe: had the two skipped checks restarted it, this one would be
        // skipped as well.
        Clock::advance(std::chrono::seconds(2));
        QVERIFY(awaitTask(recheckHosts(), 20000));
        QCOMPARE(log->size(), 2);
    }

    void theCustomHostAtLaunchStaysChosen() {
        auto log = std::make_shared<QStringList>();
        auto custom = goodHost(QStringLiteral("custom"), log);
        auto known = goodHost(QStringLiteral("known"), log);
        QVERIFY(custom && known);
        apiEnvironment().storedHosts = {known->baseUrl()};
        // The custom address is read from the preference "host", so it has to be written before
        // the launch check runs.
        QVERIFY(awaitTask(preferenceStoreInstance()->setPreference(QStringLiteral("host"),
                                                                   toStd(custom->baseUrl()))));
        int accepted = 0;
        const std::optional<bool> answered =
            awaitTask(checkCustomHostAtLaunch([&accepted] { ++accepted; }));
        // The optional tells a time-out of the wait from an answer: true means that the custom
        // host was accepted, and the callback must have run exactly once.
        QCOMPARE(answered, std::optional<bool>(true));
        QCOMPARE(accepted, 1);
        // The discovery it started probes the known hosts, hands the choice back and reports to
        // the custom host.
        QVERIFY(QTest::qWaitFor([&] { return log->contains(QStringLiteral("known")); }, 10000));
        QVERIFY(QTest::qWaitFor(
            [&] { return !custom->requestsTo(QStringLiteral("/api/v3/hub/report")).isEmpty(); },
            10000));
        // The known host answers its ping correctly and could have been chosen, so the custom host
        // stays by precedence and not for lack of another.
        QCOMPARE(apiEnvironment().chosenHost, custom->baseUrl());
        QVERIFY(apiEnvironment().hostChosen);
        // The custom address lives in its own preference and must not mix with the stored hosts,
        // which a hub report may replace.
        QVERIFY(!apiEnvironment().storedHosts.contains(custom->baseUrl()));
    }

    void aCustomHostThatFailsIsNotChosen() {
        QVERIFY(awaitTask(preferenceStoreInstance()->setPreference(QStringLiteral("host"),
                                                                   toStd(refusedHostAddress()))));
        int accepted = 0;
        // The check must end with false and not with an empty optional, which would mean that it
        // never finished. The callback stays uncalled and the host-chosen flag unset.
        QCOMPARE(awaitTask(checkCustomHostAtLaunch([&accepted] { ++accepted; })),
                 std::optional<bool>(false));
        QCOMPARE(accepted, 0);
        QVERIFY(!apiEnvironment().hostChosen);
    }
};

TESK_TEST(DiscoveryTest)
#include "tst_discovery.moc"
