/*
 * Checks how AppContext keeps tunnel and internet state, reads and stores its modes, picks the
 * fastest probe and serializes tunnel work behind three locks. The context takes the lock for an
 * operation and then calls a body in TunnelOperations; RecordingOperations stands in for those
 * bodies and logs each start with the locks held at that moment. Tests start operations, alone or
 * overlapping, and compare that log with the exact expected order. The bodies also report back
 * through refreshConnectionState(), which is how a fake connect makes the context count as
 * tunneled.
 */
#include "connection/app_context.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/device_identity.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"

#include "support/await_task.h"
#include "support/memory_protected_store.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;

namespace {

// Bodies that record what ran, which locks were held when each began, and optionally nest the
// way the connection layer's bodies do.
class RecordingOperations : public TunnelOperations {
public:
    // The log the tests compare, in the order the bodies ran. A test that needs a connected
    // context first clears it after that setup.
    QStringList events;
    // How long a connect body sleeps with the connection lock held; zero skips the sleep.
    std::chrono::milliseconds hold{0};
    // Makes connect and routing bodies call back into the context, so that further locks are taken
    // while the first is held.
    bool nest = false;
    bool failConnect = false;
    // While set and not completed, a connect body waits for it with the connection lock held.
    std::optional<Completer<>> gate;
    int internetTests = 0;

    // Gives one place per lock in the order routing, connection, option, with a dash for a free
    // one: "-C-" means only the connection lock is held. It shows locks held by whichever task,
    // not just by the body that logs.
    QString heldLocks(AppContext& context) const {
        QString held;
        held += context.routingLock().isHeld() ? u'R' : u'-';
        held += context.connectionLock().isHeld() ? u'C' : u'-';
        held += context.optionLock().isHeld() ? u'O' : u'-';
        return held;
    }

    QCoro::Task<> pushTunnelPropertiesLocked(AppContext& context) override {
        events << "push " + heldLocks(context);
        co_return;
    }
    QCoro::Task<> connectLocked(AppContext& context, bool reconnect) override {
        events << QStringLiteral("connect%1 ").arg(reconnect ? "(re)" : "") + heldLocks(context);
        // Thrown before the state refresh below, so a failed connect logs its start but no
        // "connected" and does not turn the tunnel on.
        if (failConnect)
            throw std::runtime_error("on call failed");
        if (hold.count() > 0)
            co_await sleepFor(hold);
        if (gate) {
            // The local copy keeps the completer alive in the coroutine frame even if the test
            // replaces the member during the wait. Copies share one completion, so the test can
            // complete its own.
            const Completer<> open = *gate;
            co_await open;
        }
        // Takes the option lock while the connection lock is still held, which is the inner half
        // of the nesting order.
        if (nest)
            co_await context.setTunnelOption(QStringLiteral("TLSMode"), QStringLiteral("1"),
                                             std::nullopt);
        // Marks the context tunneled; a routing body that runs later reads this to decide whether
        // it must disconnect and reconnect.
        context.refreshConnectionState(true);
        events << "connected";
    }
    QCoro::Task<> disconnectLocked(AppContext& context, bool notify) override {
        events << QStringLiteral("disconnect%1 ").arg(notify ? "" : "(quiet)") + heldLocks(context);
        context.refreshConnectionState(false);
        co_return;
    }
    // Logs a missing previous value as "none", so it reads the same as a previous value with that
    // text.
    QCoro::Task<> setTunnelOptionLocked(AppContext& context, QString name, QString value,
                                        std::optional<QString> previous) override {
        events << QStringLiteral("option %1=%2 (%3) ").arg(name, value, previous.value_or("none")) +
                      heldLocks(context);
        co_return;
    }
    QCoro::Task<> applyRoutingModeLocked(AppContext& context, bool restart) override {
        events << QStringLiteral("routing%1 ").arg(restart ? "(restart)" : "") + heldLocks(context);
        if (!nest)
            co_return;
        // As the real body does: queue the disconnect, write under the connection lock, then
        // wait for the reconnect.
        const bool wasTunneled = context.isTunneled();
        // The tunnel state is read before this call because the disconnect clears it. The task is
        // detached, not awaited: when the connection lock is busy, the disconnect takes its place
        // in the queue ahead of the acquire below, so the write comes after it.
        if (wasTunneled)
            detach(context.disconnect(false));
        {
            auto guard = co_await context.connectionLock().acquire();
            events << "write routing " + heldLocks(context);
            co_await context.setTunnelOption(QStringLiteral("ForceRouting"), QStringLiteral("on"),
                                             std::nullopt);
        }
        // The guard above ends with its block, so the connection lock is free to be taken again by
        // this reconnect. The routing lock stays held until the reconnect has finished.
        if (wasTunneled)
            co_await context.connect(true);
        events << "routing done";
    }
    QCoro::Task<> applyNodeSettingsLocked(AppContext& context, std::optional<Json> node) override {
        events << QStringLiteral("node %1 ")
                          .arg(node ? QString::fromStdString(node->dump())
                                    : QStringLiteral("none")) +
                      heldLocks(context);
        co_return;
    }
    // Only counts. It leaves the internet state alone, so a test sees the value that
    // refreshConnectionState() itself chose.
    QCoro::Task<> runInternetTest(AppContext&, bool) override {
        ++internetTests;
        co_return;
    }
};

// Turns several started tasks into one that awaitTask() can wait for. The vector is moved into the
// coroutine, which keeps the tasks alive until the last one ends.
QCoro::Task<> runAll(std::vector<QCoro::Task<>> tasks) {
    co_await whenAll(std::move(tasks));
}

// Builds a record in the shape that recordTunnelProbe() returns and probeResults() holds. The
// duration is Json, so it can be given as a number or as text.
Json probe(const char* host, Json duration) {
    return Json{{"host", host}, {"duration", std::move(duration)}};
}

} // namespace

// Qt Test runs each private slot as a test, except that init() and cleanup() run around every test
// and data row, and a slot ending in _data supplies the rows for the test of the same name.
class AppContextTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tesk::test::MemoryStoreScope> memory;

private slots:
    void init() {
        // Starts each test from an empty registry. The memory store scope has to exist before a
        // test builds its context, since the modes are read from stored preferences.
        registry().reset();
        registry().allowReassignment(true);
        memory = std::make_unique<tesk::test::MemoryStoreScope>();
    }

    void cleanup() {
        // The registry is emptied while the memory store scope still exists, so registered
        // services are let go before the storage goes.
        registry().reset();
        memory.reset();
    }

    // States are 0 untested, -1 failed and 1 verified. Verified needs a tunnel and state 1;
    // unverified is a tunnel with any other state. Connected normally needs just the tunnel, but
    // with disconnectOnFailure it also needs state 1, so "on, untested, strict" is unverified and
    // yet not connected.
    void connectionGetters_data() {
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("unverified");

        QTest::newRow("off") << false << false << 0 << false << false << false;
        QTest::newRow("on, untested") << false << true << 0 << true << false << true;
        QTest::newRow("on, untested, strict") << true << true << 0 << false << false << true;
        QTest::newRow("on, failed") << false << true << -1 << true << false << true;
        QTest::newRow("on, failed, strict") << true << true << -1 << false << false << true;
        QTest::newRow("on, verified, strict") << true << true << 1 << true << true << false;
        QTest::newRow("on, verified") << false << true << 1 << true << true << false;
    }

    void connectionGetters() {
        QFETCH(bool, disconnectOnFailure);
        QFETCH(bool, tunneled);
        QFETCH(int, state);
        QFETCH(bool, connected);
        QFETCH(bool, verified);
        QFETCH(bool, unverified);
        internetTestSettings().disconnectOnFailure = disconnectOnFailure;
        AppContext context;
        context.setTunneled(tunneled);
        context.setInternetState(InternetState(state));
        QCOMPARE(context.isConnected(), connected);
        QCOMPARE(context.isConnectedAndVerified(), verified);
        QCOMPARE(context.isConnectedButUnverified(), unverified);
    }

    // The key is ip, hive and port joined by bars. A missing part leaves its place empty but keeps
    // the bars, and dnsProtocol plays no part, so settings that differ only there share one key
    // and one stored probe.
    void nodeSettingsKey_data() {
        QTest::addColumn<AppContext::TextMap>("settings");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << AppContext::TextMap{} << "||";
        QTest::newRow("full") << AppContext::TextMap{{"ip", "10.0.0.1"},
                                                     {"hive", "n1.example"},
                                                     {"port", "443"},
                                                     {"dnsProtocol", "tls"}}
                              << "10.0.0.1|n1.example|443";
        QTest::newRow("missing hive")
            << AppContext::TextMap{{"ip", "10.0.0.1"}, {"port", "443"}} << "10.0.0.1||443";
    }

    void nodeSettingsKey() {
        QFETCH(AppContext::TextMap, settings);
        QFETCH(QString, expected);
        AppContext context;
        context.setNodeSettings(settings);
        QCOMPARE(context.nodeSettingsKey(), expected);
    }

    void turningOffLeavesTheInternetUntested() {
        AppContext context;
        // Both outcomes of a test have to be forgotten, success as well as failure.
        for (int state : {1, -1}) {
            context.setTunneled(true);
            context.setInternetState(InternetState(state));
            context.setTunneled(false);
            QCOMPARE(context.internetState(), InternetState::Untested);
            // Again while already off.
            context.setInternetState(InternetState(state));
            // There is no change from on to off here, so the reset must not depend on one.
            context.setTunneled(false);
            QCOMPARE(context.internetState(), InternetState::Untested);
        }
        // The default of 99 tells an attribute that was not written from one written as 0.
        QCOMPARE(logAttributes().value("connected", 99), 0);
    }

    // With no stored preferences the context falls back to global mode, "hide" for DNS and "0" for
    // TLS, and it reports no pushed modes and no connect mode.
    void firstStartIsGlobalWithHiddenDns() {
        AppContext context;
        QVERIFY(context.isGlobalMode());
        QCOMPARE(context.dnsMode(), QStringLiteral("hide"));
        QCOMPARE(context.tlsMode(), QStringLiteral("0"));
        QVERIFY(!context.hasPushedModes() && !context.connectMode());
        QVERIFY(!context.isTunneled());
        QCOMPARE(context.internetState(), InternetState::Untested);
    }

    void modesComeFromThePreferences() {
        auto preferences = preferenceStoreInstance();
        // Each set of preferences is written before a new context is built, so the checks hold
        // whether the context reads them at construction or later.
        preferences->replaceAll(Json{{"globalMode", false}, {"dnsMode", ""}});
        AppContext context;
        QVERIFY(!context.isGlobalMode());
        QCOMPARE(context.dnsMode(), QString());
        // A value of the wrong type counts as none.
        preferences->replaceAll(Json{{"globalMode", "yes"}, {"dnsMode", 3}});
        AppContext other;
        QVERIFY(other.isGlobalMode());
        QCOMPARE(other.dnsMode(), QStringLiteral("hide"));
    }

    void modeSettersStoreAndPublish() {
        AppContext context;
        QSignalSpy changed(&context, &AppContext::changed);
        // Unchanged, it still publishes: nothing here records analytics properties.
        context.setGlobalMode(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(logAttributes().value("global_mode", false));
        // The second call changes the value and again gives exactly one signal, so the count
        // follows the calls and not the changes.
        context.setGlobalMode(false);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!context.isGlobalMode());
        QCOMPARE(preferenceStoreInstance()->getBoolPreference(QStringLiteral("globalMode")),
                 std::optional<bool>(false));

        // The DNS mode is stored like the global mode but emits no changed signal, so the count
        // stays at 2.
        context.setDnsMode(QString());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(context.dnsMode(), QString());
        QCOMPARE(preferenceStoreInstance()->getStringPreference(QStringLiteral("dnsMode")),
                 std::optional<QString>(QString()));
    }

    // Split mode prefers the proxy by itself. In global mode any one of the three device traits is
    // enough, and the only row that expects false has global mode with none of them.
    void prefersProxyMode_data() {
        QTest::addColumn<bool>("global");
        QTest::addColumn<bool>("proxyOnlyPlatform");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("arm64");
        QTest::addColumn<bool>("expected");
        QTest::newRow("split") << false << false << false << false << true;
        QTest::newRow("global, modern") << true << false << false << false << false;
        QTest::newRow("global, legacy") << true << false << true << false << true;
        QTest::newRow("global, arm64") << true << false << false << true << true;
        QTest::newRow("global, no system tunnel") << true << true << false << false << true;
    }

    void prefersProxyMode() {
        QFETCH(bool, global);
        QFETCH(bool, proxyOnlyPlatform);
        QFETCH(bool, legacy);
        QFETCH(bool, arm64);
        QFETCH(bool, expected);
        // A reference to the identity object shared by the process. It outlives the row, so every
        // row sets all three traits and takes nothing over from the row before.
        auto& identity = deviceIdentity();
        identity.proxyOnlyPlatform = proxyOnlyPlatform;
        identity.setLegacyWindows(legacy);
        identity.arm64Machine = arm64;
        AppContext context;
        context.setGlobalMode(global);
        QCOMPARE(context.prefersProxyMode(), expected);
    }

    // The context is in global mode, so the proxy preference cannot come from split mode and has
    // to come from the device identity.
    void thisPlatformConnectsProxyOnly() {
        AppContext context;
        QVERIFY(context.isGlobalMode());
        QVERIFY(deviceIdentity().usesProxyOnlyLoop());
        QVERIFY(context.prefersProxyMode());
    }

    void aProbeVerifiesOnlyAnUnverifiedTunnel() {
        // Fixes the clock at 100000 ms so that durations are exact: a probe started at 99880 took
        // 120 ms.
        Clock::setNow(QDateTime::fromMSecsSinceEpoch(100000, Qt::UTC));
        AppContext context;
        context.setNodeSettings({{"ip", "10.0.0.1"}, {"hive", "h"}, {"port", "443"}});
        QSignalSpy changed(&context, &AppContext::changed);
        int callbacks = 0;

        // Not tunneled: a record, nothing stored, the callback still runs.
        Json record = context.recordTunnelProbe(
            "https://a.test", [&] { ++callbacks; }, 99880);
        QVERIFY(record == probe("https://a.test", 120));
        QVERIFY(context.probeResults().isEmpty());
        QCOMPARE(callbacks, 1);
        QCOMPARE(changed.count(), 0);

        context.setTunneled(true);
        // An empty callback is accepted. The start time is the same as before, but now the tunnel
        // is on, so the result is stored and the state becomes verified.
        context.recordTunnelProbe("https://a.test", {}, 99880);
        QCOMPARE(context.internetState(), InternetState::Verified);
        // One signal in all for switching the tunnel on and verifying it.
        QCOMPARE(changed.count(), 1);
        QVERIFY(context.probeResults().value("10.0.0.1|h|443") == probe("https://a.test", 120));

        // Already verified: a later answer changes nothing.
        context.recordTunnelProbe(
            "https://b.test", [&] { ++callbacks; }, 99990);
        // This probe took 100000 - 99990 = 10 ms, faster than the stored 120, and is still not
        // kept because the tunnel was already verified. Its callback runs all the same, which
        // brings the count to 2.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(callbacks, 2);
        QVERIFY(context.probeResults().value("10.0.0.1|h|443") == probe("https://a.test", 120));
    }

    // Each row gives an optional stored record, a list of new records and the record that should
    // remain. The stored one competes with the new ones, and records without a readable duration
    // drop out.
    void keepFastestProbe_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("expected");
        QTest::newRow("faster second wins") << ""
                                            << R"([{"host":"a","duration":120},
            {"host":"b","duration":80}])"
                                            << R"({"host":"b","duration":80})";
        // A later record must be strictly faster to win, so at 80 against 80 the first one stays.
        QTest::newRow("tie keeps the first") << ""
                                             << R"([{"host":"a","duration":80},
            {"host":"b","duration":80}])"
                                             << R"({"host":"a","duration":80})";
        QTest::newRow("stored faster stays") << R"({"host":"s","duration":50})"
                                             << R"([{"host":"a","duration":80}])"
                                             << R"({"host":"s","duration":50})";
        // A duration given as text is compared as a number, 80 against 500, but the winner is
        // stored in its original form, with the text "80".
        QTest::newRow("stored slower replaced") << R"({"host":"s","duration":500})"
                                                << R"([{"host":"a","duration":"80"}])"
                                                << R"({"host":"a","duration":"80"})";
        QTest::newRow("unreadable stored duration is replaced")
            << R"({"host":"s","duration":"slow"})"
            << R"([{"host":"a","duration":90}])"
            << R"({"host":"a","duration":90})";
        QTest::newRow("empty and unreadable records skipped")
            << ""
            << R"([{}, {"host":"x","duration":"fast"}, {"host":"a","duration":70}])"
            << R"({"host":"a","duration":70})";
        QTest::newRow("nothing usable stores nothing") << ""
                                                       << R"([{}])"
                                                       << "";
    }

    void keepFastestProbe() {
        QFETCH(QString, stored);
        QFETCH(QString, records);
        QFETCH(QString, expected);
        AppContext context;
        // No node settings are set, so the key is just the two bars, "||".
        const QString key = context.nodeSettingsKey();
        // Seeds a stored record only for rows that have one. The text is parsed without a check,
        // so it must be valid JSON.
        if (!stored.isEmpty())
            context.setProbeResult(key, *parseJson(stored));
        const Json parsed = parseJson(records).value_or(Json::array());
        std::vector<Json> list(parsed.begin(), parsed.end());
        QVERIFY(awaitTask(context.keepFastestProbe(list)));
        // Checks that the key is absent, since value() would return a default Json and hide the
        // difference between no entry and an empty one.
        if (expected.isEmpty())
            QVERIFY(!context.probeResults().contains(key));
        else
            QVERIFY(context.probeResults().value(key) == *parseJson(expected));
    }

    void refreshConnectionState() {
        auto operations = std::make_shared<RecordingOperations>();
        AppContext context;
        context.setTunnelOperations(operations);
        QSignalSpy changed(&context, &AppContext::changed);

        // Not tunneled: no test, no notice.
        context.refreshConnectionState(false, true);
        QCOMPARE(operations->internetTests, 0);
        QCOMPARE(changed.count(), 0);

        // Tunneled with no test in flight: optimistically verified, then tested.
        context.refreshConnectionState(true, true, true);
        // The state is set before any result exists: the fake test only counts, so Verified can
        // come only from the refresh itself.
        QCOMPARE(context.internetState(), InternetState::Verified);
        QCOMPARE(operations->internetTests, 1);
        QCOMPARE(changed.count(), 1);

        // A test in flight keeps the state as it is.
        context.setInternetState(InternetState::Untested);
        // The state was put back to Untested just before, because a Verified that was kept could
        // not be told from one newly set.
        context.setInternetTestsInFlight(1);
        // No new tunnel state is given and the context is still tunneled from the call before, so
        // a second test starts even with one in flight.
        context.refreshConnectionState(std::nullopt, true);
        QCOMPARE(context.internetState(), InternetState::Untested);
        QCOMPARE(operations->internetTests, 2);

        context.refreshConnectionState(false);
        QVERIFY(!context.isTunneled());
        QCOMPARE(context.internetState(), InternetState::Untested);
    }

    // Each operation is awaited to its end before the next starts, so the logged letters show only
    // the lock it took itself: connection for push, connect and disconnect, option for a tunnel
    // option, routing for the routing mode and node settings.
    void eachOperationTakesItsLock() {
        auto operations = std::make_shared<RecordingOperations>();
        AppContext context;
        context.setTunnelOperations(operations);
        QVERIFY(awaitTask(context.pushTunnelProperties()));
        QVERIFY(awaitTask(context.connect()));
        QVERIFY(awaitTask(context.disconnect()));
        QVERIFY(awaitTask(context.setTunnelOption("DNSMode", "hide", QStringLiteral("none"))));
        QVERIFY(awaitTask(context.applyRoutingMode(true)));
        QVERIFY(awaitTask(context.applyNodeSettings(Json{{"ip", "10.0.0.2"}})));
        QCOMPARE(operations->events,
                 (QStringList{"push -C-", "connect -C-", "connected", "disconnect -C-",
                              "option DNSMode=hide (none) --O", "routing(restart) R--",
                              R"(node {"ip":"10.0.0.2"} R--)"}));
        QVERIFY(!context.routingLock().isHeld() && !context.connectionLock().isHeld() &&
                !context.optionLock().isHeld());
    }

    void locksNestRoutingConnectionOption() {
        auto operations = std::make_shared<RecordingOperations>();
        AppContext context;
        context.setTunnelOperations(operations);
        // A plain connect, before nesting and the gate are set, so that the routing change below
        // finds the context tunneled.
        QVERIFY(awaitTask(context.connect()));
        operations->events.clear();
        operations->nest = true;
        Completer<> gate;
        // The body gets a copy that shares its completion with the local one. It stays set, so the
        // later reconnect finds it completed and passes straight through.
        operations->gate = gate;

        std::vector<QCoro::Task<>> tasks;
        // Someone else's connect holds the connection lock.
        tasks.push_back(context.connect());
        // A routing change while connected: its disconnect and its write queue behind it, while
        // the routing lock stays held.
        tasks.push_back(context.applyRoutingMode(true));
        // Tasks start running when they are called, so the routing body has already taken its lock
        // and stopped in the queue for the connection lock.
        QVERIFY(context.routingLock().isHeld());
        // The two waiters are the detached disconnect and, behind it, the acquire for the write.
        QCOMPARE(context.connectionLock().waiting(), std::size_t(2));
        // The option lock is free meanwhile.
        tasks.push_back(context.setTunnelOption("DNSMode", "hide", std::nullopt));

        // Lets the first connect go on; it then sets its nested option and releases the connection
        // lock to the queue.
        gate.complete();
        QVERIFY(awaitTask(runAll(std::move(tasks)), 10000));
        // The DNSMode option runs at once although it logs RCO, because R and C belong to the two
        // other tasks. Then the first connect finishes, and the queued disconnect, the write and
        // the reconnect follow in turn. Bodies take locks in the order routing, connection,
        // option; one that used another order could end up waiting for a task that waits for it.
        QCOMPARE(operations->events,
                 (QStringList{"connect -C-", "routing(restart) RC-",
                              "option DNSMode=hide (none) RCO", "option TLSMode=1 (none) RCO",
                              "connected", "disconnect(quiet) RC-", "write routing RC-",
                              "option ForceRouting=on (none) RCO", "connect(re) RC-",
                              "option TLSMode=1 (none) RCO", "connected", "routing done"}));
        QVERIFY(context.isTunneled());
        QVERIFY(!context.routingLock().isHeld() && !context.connectionLock().isHeld() &&
                !context.optionLock().isHeld());
    }

    void operationsRunInCallOrder() {
        auto operations = std::make_shared<RecordingOperations>();
        // The sleep keeps the first connect inside its body, so the next two calls really have to
        // queue. Without it that body would have nothing to wait for.
        operations->hold = 30ms;
        AppContext context;
        context.setTunnelOperations(operations);
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(context.connect());
        tasks.push_back(context.disconnect());
        tasks.push_back(context.connect(true));
        QVERIFY(context.connectionLock().isHeld());
        // The disconnect and the reconnect wait; the first connect is the holder and is not
        // counted.
        QCOMPARE(context.connectionLock().waiting(), std::size_t(2));
        QVERIFY(awaitTask(runAll(std::move(tasks)), 10000));
        QCOMPARE(operations->events, (QStringList{"connect -C-", "connected", "disconnect -C-",
                                                  "connect(re) -C-", "connected"}));
    }

    void aFailingBodyReleasesItsLock() {
        auto operations = std::make_shared<RecordingOperations>();
        operations->failConnect = true;
        AppContext context;
        context.setTunnelOperations(operations);
        // The failure is logged, not thrown at the caller.
        QVERIFY(awaitTask(context.connect()));
        QVERIFY(!context.connectionLock().isHeld());
        // Would wait without end if the failed connect had kept the connection lock.
        QVERIFY(awaitTask(context.disconnect()));
        QCOMPARE(operations->events.last(), QStringLiteral("disconnect -C-"));
    }

    // With no operations set, each call still completes but changes nothing, as it is the bodies
    // that turn the tunnel on. Setting a null pointer behaves the same as never setting one.
    void withoutBodiesOperationsDoNothing() {
        AppContext context;
        QVERIFY(awaitTask(context.connect()));
        QVERIFY(awaitTask(context.applyRoutingMode()));
        QVERIFY(!context.isTunneled());
        context.setTunnelOperations(nullptr);
        QVERIFY(awaitTask(context.disconnect()));
    }

    // A slot throws when called before it is bound, and throws again on a second bind, so a
    // function once bound cannot be replaced.
    void nativeSlotsAreWrittenOnce() {
        AppContext context;
        QVERIFY(!context.native().ProxyOn.isBound());
        QVERIFY_THROWS_EXCEPTION(NativeSlotError, context.native().ProxyOn());
        int calls = 0;
        context.native().ProxyOn.bind([&] { ++calls; });
        context.native().ProxyOn();
        QCOMPARE(calls, 1);
        QVERIFY_THROWS_EXCEPTION(NativeSlotError, context.native().ProxyOn.bind([] {}));
    }

    void readCoreDeviceId() {
        // The outer optional says whether the wait gave a result and the inner one whether there
        // is an id. An unbound slot therefore ends normally with no id rather than throwing. Each
        // case needs its own context because a slot can be bound only once.
        AppContext unbound;
        QCOMPARE(awaitTask(unbound.readCoreDeviceId()),
                 std::optional<std::optional<QString>>(std::optional<QString>()));

        AppContext good;
        // The bytes C3 A9 are the UTF-8 form of U+00E9, so this checks that the id is decoded as
        // UTF-8 and not byte by byte.
        good.native().GetDeviceID.bind([] { return "c0ffee\xc3\xa9"; });
        QCOMPARE(awaitTask(good.readCoreDeviceId()).value(),
                 std::optional<QString>(QStringLiteral("c0ffee\u00e9")));

        AppContext null;
        // The return type is spelled out because a bare nullptr would make the lambda return
        // std::nullptr_t instead of a C string.
        null.native().GetDeviceID.bind([]() -> const char* { return nullptr; });
        QCOMPARE(awaitTask(null.readCoreDeviceId()).value(), std::optional<QString>());

        AppContext malformed;
        // FF and FE cannot occur in UTF-8. The whole id is dropped; the readable start "bad" is
        // not kept.
        malformed.native().GetDeviceID.bind([] { return "bad\xff\xfe"; });
        QCOMPARE(awaitTask(malformed.readCoreDeviceId()).value(), std::optional<QString>());
    }

    void addressesResolveToThemselves() {
        AppContext context;
        // An IPv4 or IPv6 literal comes back as the only entry. value() throws when the wait gave
        // no result, so a timeout fails the test.
        QCOMPARE(awaitTask(context.resolveHostAddresses("10.1.2.3")).value(),
                 QStringList{"10.1.2.3"});
        QCOMPARE(awaitTask(context.resolveHostAddresses("::1")).value(), QStringList{"::1"});
        QCOMPARE(awaitTask(context.resolveHostAddresses("")).value(), QStringList());
    }

    void nativeReadinessWaitsOnlyOnceItExists() {
        AppContext context;
        // Before a readiness completer is set there is nothing to wait for, so the wait ends by
        // itself.
        QVERIFY(awaitTask(context.waitNativeReady(), 1000));
        Completer<> ready;
        context.setNativeReady(ready);
        auto waiting = context.waitNativeReady();
        bool done = false;
        // The flag is captured by reference, so the test has to see the wait end before it
        // returns.
        waiting.then([&] { done = true; });
        // Some turns of the event loop, in which a wait that did not hold would end.
        QTest::qWait(20);
        QVERIFY(!done);
        ready.complete();
        // The continuation may run only in a later turn of the event loop, so the flag is polled
        // and not read straight after complete().
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    }
};

// The class declares Q_OBJECT in a .cpp file, so its moc output has to be included here, after the
// class is complete.
TESK_TEST(AppContextTest)
#include "tst_app_context.moc"
