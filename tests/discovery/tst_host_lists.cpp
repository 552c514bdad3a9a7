/*
 * Exercises the discovery of API hosts against local fake services: which addresses are usable,
 * how hosts are ranked, what a ping records and how failures are reported. The tests meet in
 * apiEnvironment(), whose hostTestTable is filled by setRecord or by real pings and then read by
 * the ranking checks and assertions. Later tests go from single pings to batches that choose a
 * host, to loading the stored lists and to retesting the chosen host. Settings and environment are
 * global, so each test starts by preparing them through the fixture.
 */
#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/discovery.h"
#include "core/localisation.h"

#include "host_fixture.h"
#include "support/recording_parts.h"

#include "support/fake_hosts.h"
#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

// Gives a running service or null when start() fails, so callers verify the pointer before they
// use it. With tcp set, the same service is reached through tcpHost() as well as baseUrl().
std::unique_ptr<FakeService> startService(bool tcp = false) {
    FakeService::Options options;
    options.tcp = tcp;
    auto service = std::make_unique<FakeService>(options);
    return service->start() ? std::move(service) : nullptr;
}

// Writes the record a finished probe would leave. In these tests status 1 means answered, -1
// failed and 0 untested; duration is what ranks hosts of equal status. An existing record of the
// same host is replaced.
void setRecord(const QString& host, int status, qint64 duration) {
    apiEnvironment().hostTestTable[toStd(host)] =
        Json{{"start", 0}, {"duration", duration}, {"status", status}};
}

ProbeResult failure(int index, char kind) {
    ProbeResult result;
    const std::string host = "https://h" + std::to_string(index) + ".tesk.invalid";
    // Appended, not `"m" + std::to_string(index)`: g++ 12 at -O3 reports a false overlap
    // (-Wrestrict) inside the library's operator+ for a literal and a temporary string.
    std::string message = "m";
    message += std::to_string(index);
    switch (kind) {
    case 't':
        result.raw =
            std::make_exception_ptr(RequestTimeoutError("TimeoutException after 30000 ms"));
        break;
    case 'T':
        result.raw =
            std::make_exception_ptr(HttpClientError("ClientException: Connection timed out"));
        break;
    case 'r':
        result.raw =
            std::make_exception_ptr(HttpClientError("ClientException: Connection refused"));
        break;
    case 's':
        result.raw = std::make_exception_ptr(TlsError("HandshakeException: certificate"));
        break;
    default:
        break;
    }
    // Kind 'n' stands for an answer that came but lacked "mark": it has neither a raw exception
    // nor an "error" entry, and that absence is what the summary test relies on.
    if (kind == 'n')
        result.map = Json{{"host", host}, {"status", "ok"}};
    else
        result.map = Json{{"host", host}, {"error", {{"message", message}}}};
    return result;
}

} // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The fixture is a member, so one object serves the whole run and has to be set up
// and torn down around each test.
class HostListsTest : public QObject {
    Q_OBJECT
    HostFixture fixture;

private slots:
    // Runs before each test and each data row. The overlay has to come after setUp and shortens
    // both limits to 3000 ms, so a probe of a silent host ends in seconds; probeLimits relies on
    // the same number.
    void init() {
        fixture.setUp();
        Settings::overlay(Json{{"hostProbeTimeoutMs", 3000}, {"pingTimeoutMs", 3000}});
    }
    void cleanup() { fixture.tearDown(); }

    // The rows fix two rules that are easy to miss: a "vel" address needs an explicit port while
    // an http or https address does not, and a blank makes an address unusable even at its start,
    // so the text is not trimmed first.
    void usableHostAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https") << "https://api.tesk.invalid" << true;
        QTest::newRow("http with port") << "http://127.0.0.1:8080" << true;
        QTest::newRow("tcp host with port") << "vel://10.0.0.1:9000" << true;
        QTest::newRow("tcp host without port") << "vel://10.0.0.1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no scheme") << "api.tesk.invalid" << false;
        QTest::newRow("blank inside") << "https://api tesk.invalid" << false;
        QTest::newRow("blank around") << " https://api.tesk.invalid" << false;
        QTest::newRow("scheme only") << "https://" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
    }

    void usableHostAddresses() {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        QCOMPARE(isUsableHostAddress(text), usable);
    }

    // Expected order is answered, then untested, then failed, with the shorter duration first
    // among the answered and among the failed. In the first row d (20 ms) precedes a (50 ms), c is
    // untested, and b comes last although its 10 ms is the shortest time of all.
    void healthOrder_data() {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        // Records as "host:status:duration".
        QTest::newRow("answered, untested, failed")
            << QStringList{"a:1:50", "b:-1:10", "c:0:0", "d:1:20"}
            << QStringList{"a", "b", "c", "d"} << QStringList{"d", "a", "c", "b"};
        QTest::newRow("no record counts as untested")
            << QStringList{"y:-1:5", "z:1:100"} << QStringList{"x", "y", "z"}
            << QStringList{"z", "x", "y"};
        QTest::newRow("untested keep their order")
            << QStringList{"p:0:0", "r:0:0"} << QStringList{"r", "q", "p"}
            << QStringList{"r", "q", "p"};
        QTest::newRow("failed, shorter first")
            << QStringList{"f1:-1:30", "f2:-1:10"} << QStringList{"f1", "f2"}
            << QStringList{"f2", "f1"};
    }

    // Fills the table before sorting, because sortHostsByHealth takes only the list and looks the
    // records up itself. It sorts in place, so input is compared afterwards. Records are split at
    // colons, which works as long as the host names in the rows contain none.
    void healthOrder() {
        QFETCH(QStringList, records);
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        for (const QString& record : records) {
            const QStringList parts = record.split(QLatin1Char(':'));
            setRecord(parts[0], parts[1].toInt(), parts[2].toLongLong());
        }
        sortHostsByHealth(input);
        QCOMPARE(input, expected);
    }

    // Of five records only a and b qualify: the 5 ms host is no web address, c failed and d is
    // untested, so its duration of 0 does not count. Between 50 ms and 20 ms, b wins.
    void fastestWebHostIsFoundOnce() {
        setRecord(QStringLiteral("vel://10.0.0.1:9000"), 1, 5);
        setRecord(QStringLiteral("https://a.tesk.invalid"), 1, 50);
        setRecord(QStringLiteral("https://b.tesk.invalid"), 1, 20);
        setRecord(QStringLiteral("https://c.tesk.invalid"), -1, 1);
        setRecord(QStringLiteral("https://d.tesk.invalid"), 0, 0);
        QCOMPARE(fastestWebHost(),
                 std::optional<QString>(QStringLiteral("https://b.tesk.invalid")));
        // A faster host that turns up later changes nothing: the first result is remembered, so e
        // with 1 ms does not replace b with 20 ms.
        setRecord(QStringLiteral("https://e.tesk.invalid"), 1, 1);
        QCOMPARE(fastestWebHost(),
                 std::optional<QString>(QStringLiteral("https://b.tesk.invalid")));
    }

    // A failed host is no candidate even when it is the sole record. The test also needs a state
    // without a remembered host, although the test before it found one.
    void noFastestWebHostWithoutAnAnswer() {
        setRecord(QStringLiteral("https://c.tesk.invalid"), -1, 1);
        QCOMPARE(fastestWebHost(), std::nullopt);
    }

    // A requested limit of 700 ms is honoured and a missing one becomes the default of 3000 ms
    // from init. Once hostChosen is set, the same request for 700 ms gives 3000 ms.
    void probeLimits() {
        using std::chrono::milliseconds;
        QCOMPARE(effectiveProbeTimeout(milliseconds(700)), milliseconds(700));
        QCOMPARE(effectiveProbeTimeout(std::nullopt), milliseconds(3000));
        // While a host is chosen every ping and page read waits the full default.
        apiEnvironment().hostChosen = true;
        QCOMPARE(effectiveProbeTimeout(milliseconds(700)), milliseconds(3000));
        // Loading the settings again drops the overlay made in init, so the two comparisons below
        // see the regular limits instead of 3000 ms.
        Settings::load();
        QCOMPARE(groupProbeTimeout(), milliseconds(30000));
        QCOMPARE(defaultPingTimeout(), milliseconds(60000));
    }

    // Entries read "index:message". Time-outs and refusals share one entry, TLS and other failures
    // another, each led by its first probe. In "trtrt" probe 0 leads: "m0" is followed by 3 for
    // the time-outs, then by 7400 with 2 appended for the refusals. A group of a single kind keeps
    // its message without counts, as "ss" shows.
    void failureSummary_data() {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QStringList>("entries");
        // t: time-out, T: client error that timed out, r: refused, s: TLS, o: other (HTTP
        // failure), n: answer without "mark" (no error, not counted).
        QTest::newRow("three time-outs and two refused") << "trtrt" << QStringList{"0:m03, 74002"};
        QTest::newRow("only TLS") << "ss" << QStringList{"0:m0"};
        QTest::newRow("client time-outs and refused") << "TTr" << QStringList{"0:m02, 74001"};
        QTest::newRow("refused, TLS and other") << "rso" << QStringList{"0:m01", "1:m11, 95001"};
        QTest::newRow("only other") << "oo" << QStringList{"0:m0"};
        QTest::newRow("answers without mark are not counted") << "ntn" << QStringList{"1:m1"};
        QTest::newRow("every kind") << "tTrs" << QStringList{"0:m01, 74081, 74001", "3:m31"};
        QTest::newRow("nothing") << "" << QStringList{};
    }

    // The position of each letter in kinds becomes the index of its probe, so the expected entries
    // can name the probe that leads a group. For "ntn" that is 1, since the answer at position 0
    // is skipped.
    void failureSummary() {
        QFETCH(QString, kinds);
        QFETCH(QStringList, entries);
        std::vector<ProbeResult> failures;
        for (int i = 0; i < kinds.size(); ++i)
            failures.push_back(failure(i, kinds[i].toLatin1()));
        const std::vector<ProbeResult> summary = buildFailureSummary(failures);
        QStringList got;
        for (const auto& entry : summary) {
            const QString host = entry.host();
            got.push_back(host.mid(9, host.indexOf(QLatin1Char('.')) - 9) + QLatin1Char(':') +
                          jsonString(entry.error(), "message"));
        }
        QCOMPARE(got, entries);
        // The summary works on copies: the collected failures keep their messages.
        for (int i = 0; i < kinds.size(); ++i) {
            // An 'n' probe was built without an error map, so it has no message to compare.
            if (kinds[i] != QLatin1Char('n'))
                QCOMPARE(jsonString(failures[i].error(), "message"),
                         QStringLiteral("m") + QString::number(i));
        }
    }

    // Unlike the summary, the report also names the host that answered without "mark". The lists
    // run in parallel: position 1 of hub_invalid is h1, and position 1 of msg is null because that
    // probe has no exception.
    void hubReportListsEveryFailure() {
        pretendScreenUp();
        install<FixedSession>()->session = SessionFacts{QStringLiteral("tok"), {}, {}};
        const Json report = buildHubReport({failure(0, 't'), failure(1, 'n')});
        QCOMPARE(toJsonText(report["hub_invalid"]),
                 QStringLiteral("[\"https://h0.tesk.invalid\",\"https://h1.tesk.invalid\"]"));
        // The text comes from the raw exception, not from the error map, which would have given
        // "m0".
        QCOMPARE(fromStd(report["msg"][0].get<std::string>()),
                 QStringLiteral("TimeoutException after 30000 ms"));
        QVERIFY(report["msg"][1].is_null());
        QCOMPARE(fromStd(report["error_type"][0].get<std::string>()),
                 QStringLiteral("RequestTimeoutError"));
        QCOMPARE(fromStd(report["token"].get<std::string>()), QStringLiteral("tok"));
        QVERIFY(report.contains("device_os_version"));
    }

    // The API mode picks the path, "1" leading to the legacy link and "3" to the ping path, while
    // the form of the host address picks the transport. The TCP row therefore keeps the path of
    // the signed POST.
    void pingSendsNoCommonParameters_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("path");
        QTest::newRow("signed POST") << "3"
                                     << "http"
                                     << "/api/v3/ping";
        QTest::newRow("legacy GET") << "1"
                                    << "http"
                                    << "/light/link";
        QTest::newRow("TCP host") << "3"
                                  << "tcp"
                                  << "/api/v3/ping";
    }

    void pingSendsNoCommonParameters() {
        QFETCH(QString, mode);
        QFETCH(QString, transport);
        QFETCH(QString, path);
        // TCP is enabled for all rows, so the same service can answer on either transport and the
        // address passed to pingHost decides which one is used.
        auto service = startService(true);
        QVERIFY(service);
        answerPing(*service);
        apiEnvironment().apiVersion = mode;
        const QString host =
            transport == QLatin1String("tcp") ? service->tcpHost() : service->baseUrl();
        const auto result = awaitTask(pingHost(host));
        // There are two layers of optional: awaitTask adds the outer one, while the inner one is
        // the result of pingHost itself, which is empty when its callback throws.
        QVERIFY(result.has_value() && result->has_value());
        QVERIFY((*result)->succeeded());
        const auto requests = service->requests();
        // Exactly one request may arrive; a retry or a second attempt over another transport would
        // fail here.
        QCOMPARE(requests.size(), 1);
        const RecordedRequest& request = requests.first();
        QCOMPARE(request.transport, transport);
        QCOMPARE(QString::fromLatin1(request.path), path);
        QVERIFY(request.signatureValid);
        QStringList keys;
        const Json params = request.params();
        for (auto it = params.begin(); it != params.end(); ++it)
            keys.push_back(fromStd(it.key()));
        // Sorted so that the comparison does not depend on the order in which parameters were
        // sent. The two names left are those of the signature; any common parameter would show up
        // as a third.
        keys.sort();
        QCOMPARE(keys, QStringList({QStringLiteral("sign"), QStringLiteral("timestamp")}));
        const Json& record = apiEnvironment().hostTestTable[toStd(host)];
        QCOMPARE(record["status"].get<int>(), 1);
    }

    void pingTakesTheCountryOfItsAnswer_data() {
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<QStringList>("detected");
        QTest::newRow("direct") << false << QStringList{QStringLiteral("de")};
        // Through the tunnel the answer names the node's country, not the user's.
        QTest::newRow("tunnel running") << true << QStringList();
    }

    // Both rows get the same answer naming "de", and just the tunnel flag differs. The context has
    // to be registered and the recorder installed before the ping, since the country is reported
    // while the answer is handled.
    void pingTakesTheCountryOfItsAnswer() {
        QFETCH(bool, tunneled);
        QFETCH(QStringList, detected);
        auto context = std::make_shared<AppContext>();
        context->setTunneled(tunneled);
        registerAppContext(context);
        auto country = install<RecordingCountry>();
        auto service = startPingHost(Json{{"country_code", "de"}});
        QVERIFY(service);
        QVERIFY(awaitTask(pingHost(service->baseUrl())).has_value());
        QCOMPARE(country->detected, detected);
    }

    // Status 0 is no HTTP status but asks for an address that refuses connections. In the message
    // column "<http>" accepts any text that is not empty, and a text starting with "error_" is
    // compared in its translation. An answer of status 200 without "mark" is a failure without an
    // error, even if its body is not JSON.
    void pingFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::newRow("ok without mark") << 200 << "{\"status\":\"ok\"}" << false << ""
                                         << "";
        QTest::newRow("ok is fail")
            << 200 << "{\"ok\":\"fail\",\"reason\":\"maintenance\"}" << true << "maintenance"
            << "";
        QTest::newRow("not json") << 200 << "pong" << false << ""
                                  << "";
        QTest::newRow("HTTP failure") << 502 << "" << true << "<http>"
                                      << "";
        QTest::newRow("refused") << 0 << "" << true << "error_7400"
                                 << "error_7400";
    }

    void pingFailures() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, hasError);
        QFETCH(QString, message);
        QFETCH(QString, code);
        auto service = startService();
        QVERIFY(service);
        QString host = service->baseUrl();
        // The service runs in this case too but is never asked, because host now points elsewhere.
        if (status == 0)
            host = refusedHostAddress();
        else
            service->answer(QStringLiteral("/api/v3/ping"),
                            FakeAnswer::text(body.toUtf8(), status, "application/json"));
        // Filled by the callback, which has to run for failed probes as well as for successful
        // ones.
        std::optional<ProbeResult> seen;
        const auto result =
            awaitTask(pingHost(host, [&seen](const ProbeResult& probe) { seen = probe; }));
        QVERIFY(result.has_value() && result->has_value());
        const ProbeResult& probe = **result;
        QVERIFY(!probe.succeeded());
        QVERIFY(seen.has_value());
        QCOMPARE(probe.host(), host);
        QCOMPARE(probe.error().is_object(), hasError);
        if (hasError) {
            const QString got = jsonString(probe.error(), "message");
            if (message == QLatin1String("<http>"))
                QVERIFY(!got.isEmpty());
            else if (message.startsWith(QLatin1String("error_")))
                QCOMPARE(got, translate(message));
            else
                QCOMPARE(got, message);
            QCOMPARE(probe.errorCode(), code);
        }
        // Each failure is recorded as -1, including the rows without an error, so a host that
        // answers without "mark" ranks with the unreachable ones.
        QCOMPARE(apiEnvironment().hostTestTable[toStd(host)]["status"].get<int>(), -1);
    }

    // An exception from the caller's callback does not escape the task: it completes, but with an
    // empty inner result, although the host itself answered well.
    void aFailingCallbackGivesNothing() {
        auto service = startPingHost();
        QVERIFY(service);
        const auto result = awaitTask(pingHost(
            service->baseUrl(), [](const ProbeResult&) { throw std::runtime_error("boom"); }));
        QVERIFY(result.has_value());
        QVERIFY(!result->has_value());
    }

    // Two pings of one host overlap. The first is answered after 800 ms without "mark", which
    // counts as a failure; the second gets a good answer at once. When the first ends last, its -1
    // must not replace the 1 of the newer ping. The 800 ms stay below the 3000 ms limit, so the
    // late ping ends by its answer and not by a time-out.
    void aLatePingLeavesTheNewerRecord() {
        auto service = startService();
        QVERIFY(service);
        auto calls = std::make_shared<int>(0);
        service->handle(QStringLiteral("/api/v3/ping"), [calls](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}});
            if (++*calls == 1)
                answer.delayMs = 800;
            else
                answer = FakeAnswer::json(Json{{"status", "ok"}, {"mark", "pong"}});
            return answer;
        });
        const QString host = service->baseUrl();
        bool lateDone = false;
        pingHost(host).then([&lateDone](std::optional<ProbeResult>) { lateDone = true; });
        // The second ping may start only after the first request has reached the handler, because
        // the handler tells them apart by their order of arrival.
        QVERIFY(QTest::qWaitFor([&] { return *calls == 1; }, 5000));
        const auto fresh = awaitTask(pingHost(host));
        QVERIFY(fresh && *fresh && (*fresh)->succeeded());
        // Without this wait the record would be checked before the late result had a chance to
        // overwrite it, and the comparison would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return lateDone; }, 5000));
        QCOMPARE(apiEnvironment().hostTestTable[toStd(host)]["status"].get<int>(), 1);
    }

    // Sets a good answer after 400 ms, an immediate answer without "mark" and an immediate good
    // one against each other. The quick failure must not be chosen, and the late success must not
    // choose again, so the callback runs once. The fast host is last in the list, which shows that
    // list order does not decide.
    void theFirstAnswerOfABatchChoosesItsHost() {
        auto slow = startService();
        auto fast = startPingHost();
        auto failing = startService();
        QVERIFY(slow && fast && failing);
        FakeAnswer late = FakeAnswer::json(Json{{"status", "ok"}, {"mark", "late"}});
        late.delayMs = 400;
        slow->answer(QStringLiteral("/api/v3/ping"), late);
        answerPingWithout(*failing, Json{{"status", "ok"}});
        const QStringList hosts = {slow->baseUrl(), failing->baseUrl(), fast->baseUrl()};
        int chosen = 0;
        // The second argument tells that the custom host is in use, the last one whether this
        // batch may choose a host.
        auto probes = probeHosts([&chosen] { ++chosen; }, false, hosts, true);
        QCOMPARE(probes.size(), std::size_t(3));
        const auto results = awaitTask(awaitProbes(std::move(probes)));
        QVERIFY(results.has_value());
        // Choosing a host does not cut the batch short: the failed and the late probe deliver
        // their results too.
        QCOMPARE(results->size(), std::size_t(3));
        auto& environment = apiEnvironment();
        QCOMPARE(chosen, 1);
        QCOMPARE(environment.chosenHost, fast->baseUrl());
        QVERIFY(environment.hostChosen);
        QCOMPARE(environment.storedHosts, QStringList{fast->baseUrl()});
        QVERIFY(fixture.waitStored(QStringLiteral("hostList")));

        // A batch that may not take over leaves the choice alone.
        auto other = startPingHost();
        QVERIFY(other);
        int again = 0;
        awaitTask(awaitProbes(
            probeHosts([&again] { ++again; }, false, QStringList{other->baseUrl()}, false)));
        QCOMPARE(again, 0);
        QCOMPARE(environment.chosenHost, fast->baseUrl());
        // With the custom host in use, a chosen host does not join the stored list.
        environment.hostChosen = false;
        // The choice was opened again just above, so this batch can take over: chosenHost moves to
        // the other host while storedHosts still holds the fast one. An empty callback is
        // accepted.
        awaitTask(awaitProbes(probeHosts({}, true, QStringList{other->baseUrl()}, true)));
        QCOMPARE(environment.chosenHost, other->baseUrl());
        QCOMPARE(environment.storedHosts, QStringList{fast->baseUrl()});
    }

    // The preference is a fallback for a missing or unreadable secure entry. An entry that is a
    // readable but empty list leaves the list in memory as it was. The number 5 in a preference
    // becomes the text "5", so entries are converted rather than dropped.
    void storedListsAreLoaded_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("from the secure store")
            << "[\"https://a.tesk.invalid\",\"https://b.tesk.invalid\"]"
            << "[\"https://p.tesk.invalid\"]"
            << QStringList{"https://a.tesk.invalid", "https://b.tesk.invalid"};
        QTest::newRow("absent: the preference")
            << "<absent>"
            << "[\"https://p.tesk.invalid\",5]" << QStringList{"https://p.tesk.invalid", "5"};
        QTest::newRow("unreadable: the preference")
            << "not json"
            << "[\"https://p.tesk.invalid\"]" << QStringList{"https://p.tesk.invalid"};
        QTest::newRow("empty keeps the list")
            << "[]"
            << "<absent>" << QStringList{"https://old.tesk.invalid"};
    }

    void storedListsAreLoaded() {
        QFETCH(QString, stored);
        QFETCH(QString, preference);
        QFETCH(QStringList, expected);
        apiEnvironment().storedHosts = {QStringLiteral("https://old.tesk.invalid")};
        // The secure entry is stored encrypted, as loading expects. "not json" can therefore be
        // decrypted and fails only when it is parsed, which is the case the unreadable row is
        // after.
        if (stored != QLatin1String("<absent>"))
            fixture.memory->entries.insert(QStringLiteral("hostList"), encryptStoredText(stored));
        if (preference != QLatin1String("<absent>"))
            QVERIFY(awaitTask(preferenceStoreInstance()->setPreference(QStringLiteral("hostList"),
                                                                       *parseJson(preference))));
        // Both sources have to be in place before this call; the old host set above is what
        // remains if neither gives a list.
        QVERIFY(awaitTask(loadHostLists()));
        QCOMPARE(apiEnvironment().storedHosts, expected);
        // The active list is a copy made at its first use.
        QCOMPARE(activeHostList(), expected);
    }

    // A refused connection and a time-out are told apart: the first asks for another try, the
    // second counts as no answer.
    void retestOfTheChosenHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<HostRetest>("expected");
        QTest::newRow("answer") << "good" << HostRetest::Answered;
        QTest::newRow("refused: try again") << "refused" << HostRetest::TryAgain;
        QTest::newRow("time-out: no answer") << "silent" << HostRetest::NoAnswer;
    }

    void retestOfTheChosenHost() {
        QFETCH(QString, host);
        QFETCH(HostRetest, expected);
        auto good = startPingHost();
        SilentHost silent;
        QVERIFY(good && silent.start());
        const QString address = host == QLatin1String("good")     ? good->baseUrl()
                                : host == QLatin1String("silent") ? silent.baseUrl()
                                                                  : refusedHostAddress();
        // retestChosenHost takes no address, so the host under test has to be chosen first.
        chooseHost(address);
        QCOMPARE(awaitTask(retestChosenHost()), std::optional<HostRetest>(expected));
    }
};

// The include after this line brings in the meta-object code that moc generates for a Q_OBJECT
// class declared in a .cpp; without it the class does not link.
TESK_TEST(HostListsTest)
#include "tst_host_lists.moc"
