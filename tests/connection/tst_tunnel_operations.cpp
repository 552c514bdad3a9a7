#include "connection_fixture.h"

#include "api/api_client.h"
#include "connection/native_binding.h"
#include "connection/tunnel_operations.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/test_main.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::FakeCore;
using tesk::test::connection::nodeRecord;

namespace {

const QStringList kSwitches = {"ProxyOn", "ProxyOff", "TunnelOn", "TunnelOff"};
// Filtering by options and switches together keeps their relative order, which lets a test prove
// that options go out before the on call or between an off and an on.
const QStringList kOptionsAndSwitches = {"TunnelOption", "ProxyOn", "ProxyOff", "TunnelOn",
                                         "TunnelOff"};

// Builds the log text of option calls: "TLSMode=0" becomes "TunnelOption(TLSMode=0)". The value is
// not quoted, so an empty one reads "TunnelOption(Hive=)".
QStringList options(std::initializer_list<const char*> pairs) {
    QStringList calls;
    for (const char* pair : pairs)
        calls.push_back(QStringLiteral("TunnelOption(%1)").arg(QLatin1String(pair)));
    return calls;
}

// The native operations with an internet test that ends the way a test asks.
class OperationsWithInternetTest : public NativeTunnelOperations {
public:
    OperationsWithInternetTest() : NativeTunnelOperations(std::make_shared<ApiClient>()) {}

    int runs = 0;
    bool lastForced = false;
    // The state the test leaves behind: 1 verified, -1 failed, 0 untested.
    int outcome = 1;

    // Replaces the real test with one that ends at once. It changes the state only while the
    // tunnel is on, and with outcome 0 it leaves the state as it finds it, which stands for a test
    // that reached no verdict.
    QCoro::Task<> runInternetTest(AppContext& context, bool forced) override {
        ++runs;
        lastForced = forced;
        if (context.isTunneled() && outcome != 0)
            context.setInternetState(InternetState(outcome));
        // This makes the function a coroutine; without it there would be no task to return to the
        // awaiting caller.
        co_return;
    }
};

} // namespace

class TunnelOperationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionScope> scope;

    const FakeCore& fake() const { return FakeCore::complete(); }
    AppContext& context() { return scope->context(); }

    // Binds the complete stand-in with a short readiness delay and forgets the binding's calls,
    // once the property queries it started have been answered.
    void bindFake() {
        QVERIFY(scope->bind(fake().path(), 10ms));
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Both answers are awaited because the queries run after the binding; one still
                // under way at the reset would turn up in the log of the test proper.
                return !context().nativeSecurityVersion().isEmpty() &&
                       !context().nativeSign().isEmpty();
            },
            15000));
        fake().reset();
    }

    QStringList optionCalls() const { return fake().callsOf({"TunnelOption"}); }
    QStringList switchCalls() const { return fake().callsOf(kSwitches); }

private slots:
    void initTestCase() { QVERIFY2(FakeCore::complete().loaded(), "stand-in library missing"); }

    void init() {
        FakeCore::complete().reset();
        FakeCore::partial().reset();
        scope = std::make_unique<ConnectionScope>();
    }

    void cleanup() {
        // A test may end, or stop at a failed check, with the tunnel on. It is switched off while
        // the context still exists, and quietly, since nobody needs the announcement.
        if (scope && context().isTunneled())
            awaitTask(context().disconnect(false));
        scope.reset();
        // Cleared after the scope has gone, so that calls made during its teardown do not stay in
        // the log.
        FakeCore::complete().reset();
        FakeCore::partial().reset();
    }

    void firstConnectSendsTheModesThenOnlyChanges() {
        // The fresh context has sent no options yet, so its first connect has to send both mode
        // options before the on call.
        bindFake();
        QSignalSpy changed(&context(), &AppContext::changed);
        QVERIFY(awaitTask(context().connect()));
        QCOMPARE(fake().callsOf(kOptionsAndSwitches),
                 options({"TLSMode=0", "DNSMode=hide"}) + QStringList{"ProxyOn()"});
        QVERIFY(context().isTunneled());
        QCOMPARE(context().connectMode(), std::optional<ConnectMode>(ConnectMode::Proxy));
        // The connect announced itself; the internet test, off here, verified at once and
        // announced that.
        QCOMPARE(context().internetState(), InternetState::Verified);
        QCOMPARE(changed.count(), 2);

        QVERIFY(awaitTask(context().disconnect()));
        QVERIFY(!context().isTunneled());
        QVERIFY(!context().connectMode());
        fake().reset();
        QVERIFY(awaitTask(context().connect()));
        // The modes were sent by the first connect and have not changed, so the second one
        // consists of the on call alone. Disconnecting does not make the context forget what it
        // sent.
        QCOMPARE(fake().callsOf(kOptionsAndSwitches), QStringList{"ProxyOn()"});

        QVERIFY(awaitTask(context().disconnect()));
        fake().reset();
        context().setTlsMode(QStringLiteral("1"));
        // A null mode is a change from "hide" and goes out as an empty value, "DNSMode="; it is
        // not skipped.
        context().setDnsMode(QString());
        QVERIFY(awaitTask(context().connect()));
        QCOMPARE(fake().callsOf(kOptionsAndSwitches),
                 options({"TLSMode=1", "DNSMode="}) + QStringList{"ProxyOn()"});
    }

    void theNodeCaFileGoesOutBeforeTheOnCall() {
        // The setting is in place before the library is bound and the first connect runs; the path
        // then follows the two modes and precedes ProxyOn().
        Settings::overlay(Json{{"nodeCaFile", "/tmp/node-ca.pem"}});
        bindFake();
        QVERIFY(awaitTask(context().connect()));
        QCOMPARE(fake().callsOf(kOptionsAndSwitches),
                 options({"TLSMode=0", "DNSMode=hide", "NodeCA=/tmp/node-ca.pem"}) +
                     QStringList{"ProxyOn()"});
    }

    void connectWhileOnAndDisconnectWhileOffDoNothing() {
        bindFake();
        QSignalSpy changed(&context(), &AppContext::changed);
        QVERIFY(awaitTask(context().disconnect()));
        // The whole log is checked, not just the switches: a disconnect while off must not reach
        // the core at all.
        QVERIFY(fake().calls().isEmpty());
        QCOMPARE(changed.count(), 0);

        QVERIFY(awaitTask(context().connect()));
        fake().reset();
        // Drops the announcements of the first connect, so that the count of 0 below speaks for
        // the second one alone.
        changed.clear();
        QVERIFY(awaitTask(context().connect()));
        QVERIFY(fake().calls().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void disconnectNotifiesOnlyWhenAsked_data() {
        QTest::addColumn<bool>("notify");
        QTest::newRow("notify") << true;
        QTest::newRow("quiet") << false;
    }

    void disconnectNotifiesOnlyWhenAsked() {
        QFETCH(bool, notify);
        bindFake();
        QVERIFY(awaitTask(context().connect()));
        context().setInternetState(InternetState::Verified);
        fake().reset();
        // The spy starts after the connect and the state change, so it counts the disconnect's
        // announcement alone: 1 when asked for, 0 when quiet. The call and the state reset are the
        // same in both cases.
        QSignalSpy changed(&context(), &AppContext::changed);
        QVERIFY(awaitTask(context().disconnect(notify)));
        QCOMPARE(switchCalls(), QStringList{"ProxyOff()"});
        QVERIFY(!context().isTunneled());
        QCOMPARE(context().internetState(), InternetState::Untested);
        QCOMPARE(changed.count(), notify ? 1 : 0);
    }

    void onAndOffFollowTheMachineAndRouting_data() {
        QTest::addColumn<bool>("proxyOnly");
        QTest::addColumn<bool>("arm64");
        QTest::addColumn<bool>("global");
        QTest::addColumn<QStringList>("expected");

        // The system tunnel is used in one case: the platform is not proxy-only, the machine is
        // not arm64 and the routing is global. The rows turn one of these conditions around at a
        // time, and each change leads back to the proxy.
        const QStringList proxy = {"ProxyOn()", "ProxyOff()"};
        const QStringList tunnel = {"TunnelOn()", "TunnelOff()"};
        QTest::newRow("proxy-only platform, global") << true << false << true << proxy;
        QTest::newRow("system tunnel, global") << false << false << true << tunnel;
        QTest::newRow("system tunnel, split") << false << false << false << proxy;
        QTest::newRow("arm64, global") << false << true << true << proxy;
    }

    void onAndOffFollowTheMachineAndRouting() {
        QFETCH(bool, proxyOnly);
        QFETCH(bool, arm64);
        QFETCH(bool, global);
        QFETCH(QStringList, expected);
        // The machine's traits are set before binding, because the binding fills the slots for the
        // native calls according to them.
        deviceIdentity().proxyOnlyPlatform = proxyOnly;
        deviceIdentity().arm64Machine = arm64;
        bindFake();
        context().setGlobalMode(global);
        QVERIFY(awaitTask(context().connect()));
        QVERIFY(context().isTunneled());
        // Switching the routing afterwards must not change which one is switched off.
        context().setGlobalMode(!global);
        QVERIFY(awaitTask(context().disconnect()));
        // With global routing on a system tunnel the log reads TunnelOn(), TunnelOff(), though the
        // routing is split by the time of the disconnect. The mode used for connecting decides,
        // not the current routing.
        QCOMPARE(switchCalls(), expected);
    }

    void aFailedOnCallLeavesTheTunnelOff_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("tunnelAfterBinding");

        // Three ways for the on call to be unavailable: the library lacks the function, the
        // function was not bound, or there is no library to load.
        QTest::newRow("library without ProxyOn") << FakeCore::partial().path() << false;
        QTest::newRow("no system tunnel bound") << FakeCore::complete().path() << true;
        QTest::newRow("no library") << QStringLiteral("/nonexistent/libcore.so") << false;
    }

    void aFailedOnCallLeavesTheTunnelOff() {
        QFETCH(QString, library);
        QFETCH(bool, tunnelAfterBinding);
        auto operations = std::make_shared<OperationsWithInternetTest>();
        // Binding has to end successfully even for a library that cannot be loaded; the failure
        // shows later, in the connect.
        QVERIFY(scope->bind(library, 10ms));
        context().setTunnelOperations(operations);
        // Bound the proxy-only way, then asked for the system tunnel: its slot is empty.
        if (tunnelAfterBinding)
            deviceIdentity().proxyOnlyPlatform = false;
        QSignalSpy changed(&context(), &AppContext::changed);
        // The connect's task still completes normally. The failure is visible in the state: not
        // tunneled, no connect mode, no announcement, and the internet test is not started.
        QVERIFY(awaitTask(context().connect()));
        QVERIFY(!context().isTunneled());
        QVERIFY(!context().isConnected());
        QVERIFY(!context().connectMode());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(operations->runs, 0);
        QVERIFY(fake().callsOf(kSwitches).isEmpty());
        QVERIFY(FakeCore::partial().callsOf(kSwitches).isEmpty());
    }

    void anOperationWhoseContextGoesWhileItWaitsEnds_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("nodeSettings");

        QTest::newRow("connect, in an option") << QStringLiteral("TunnelOption") << false;
        QTest::newRow("connect, in the on call") << QStringLiteral("ProxyOn") << false;
        QTest::newRow("node settings, in an option") << QStringLiteral("TunnelOption") << true;
    }

    // The context goes while a native call of the operation is held; once the call returns,
    // the operation ends without touching the context or calling on.
    void anOperationWhoseContextGoesWhileItWaitsEnds() {
        QFETCH(QString, held);
        QFETCH(bool, nodeSettings);
        // The test owns this context itself, so that it can destroy it in the middle of an
        // operation while the scope's context lives on.
        auto own = std::make_unique<AppContext>();
        nativeBindingOverrides().libraryPath = fake().path();
        nativeBindingOverrides().readinessDelay = 10ms;
        // The context is set up by hand here: operations first, then the binding, then a wait for
        // the property answers so that the reset leaves a quiet log.
        installTunnelOperations(*own);
        QVERIFY(awaitTask(bindNativeLibrary(*own), 30000));
        QVERIFY(QTest::qWaitFor([&] { return !own->nativeSign().isEmpty(); }, 15000));
        fake().reset();
        // The core stops inside the first call with this name until it is released, which fixes
        // the moment at which the context goes.
        fake().set("hold", held.toUtf8());

        bool ended = false;
        auto operation = nodeSettings
                             ? own->applyNodeSettings(nodeRecord(QStringLiteral("10.0.0.9"),
                                                                 QStringLiteral("node.test"),
                                                                 QStringLiteral("443")))
                             : own->connect();
        std::move(operation).then([&] { ended = true; });
        // Destroying the context is meaningful only once the operation is inside the held call;
        // before that it might not have reached the core.
        QVERIFY(QTest::qWaitFor([&] { return fake().holding(); }, 15000));
        own.reset();
        fake().release();
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 5000));
        // The held call must be the last one logged. For a connect held in an option, a later
        // ProxyOn() would end the list instead; the bracket in the prefix makes the whole call
        // name count.
        QVERIFY(fake().calls().last().startsWith(held + u'('));
    }

    void theConnectsInternetTestMayStopTheTunnel_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<bool>("staysOn");

        QTest::newRow("verified") << 1 << true << true;
        QTest::newRow("failed, disconnect on failure") << -1 << true << false;
        // Outcome 0 leaves the state untested, and that counts as a failure here: only a verified
        // tunnel stays up when disconnecting on failure is asked for.
        QTest::newRow("untested, disconnect on failure") << 0 << true << false;
        QTest::newRow("failed, stay up") << -1 << false << true;
    }

    void theConnectsInternetTestMayStopTheTunnel() {
        QFETCH(int, outcome);
        QFETCH(bool, disconnectOnFailure);
        QFETCH(bool, staysOn);
        internetTestSettings().disconnectOnFailure = disconnectOnFailure;
        auto operations = std::make_shared<OperationsWithInternetTest>();
        operations->outcome = outcome;
        bindFake();
        context().setTunnelOperations(operations);
        QVERIFY(awaitTask(context().connect()));
        QCOMPARE(operations->runs, 1);
        // The test a connect starts is a forced one.
        QVERIFY(operations->lastForced);
        if (staysOn) {
            // A disconnection after the test would come within this.
            QTest::qWait(100);
            QVERIFY(context().isTunneled());
            QCOMPARE(switchCalls(), QStringList{"ProxyOn()"});
        } else {
            // The disconnection may still be under way when the connect's task has ended, so it is
            // waited for rather than checked at once.
            QVERIFY(QTest::qWaitFor([&] { return !context().isTunneled(); }, 10000));
            QCOMPARE(switchCalls(), QStringList({"ProxyOn()", "ProxyOff()"}));
        }
    }

    void routingOptions() {
        bindFake();
        appGlobals().remoteConfig["split_tunnel_rules"] = "example.com,*.example.org";
        QVERIFY(awaitTask(context().applyRoutingMode()));
        // Under global routing the rules are not sent although they are configured; they go out
        // once the routing is split.
        QCOMPARE(optionCalls(), options({"ForceRouting=on"}));
        QVERIFY(awaitTask(context().applyRoutingMode()));
        // The log was not cleared, so the same single entry shows that the second call sent
        // nothing.
        QCOMPARE(optionCalls(), options({"ForceRouting=on"}));

        fake().reset();
        context().setGlobalMode(false);
        QVERIFY(awaitTask(context().applyRoutingMode()));
        QCOMPARE(optionCalls(),
                 options({"ForceRouting=off", "DomainRules=example.com,*.example.org"}));

        fake().reset();
        appGlobals().remoteConfig["split_tunnel_rules"] = "example.net";
        QVERIFY(awaitTask(context().applyRoutingMode()));
        // ForceRouting stays off and is not repeated; only the option with a new value goes out.
        QCOMPARE(optionCalls(), options({"DomainRules=example.net"}));

        // Rules the configuration lacks go out as "".
        fake().reset();
        appGlobals().remoteConfig.erase("split_tunnel_rules");
        QVERIFY(awaitTask(context().applyRoutingMode()));
        QCOMPARE(optionCalls(), options({"DomainRules="}));
    }

    void routingRestartReconnectsOnlyOnAChange() {
        bindFake();
        // Sends the routing once beforehand, so that the restart further down finds nothing to
        // change.
        QVERIFY(awaitTask(context().applyRoutingMode()));
        QVERIFY(awaitTask(context().connect()));
        // Serves as a marker: a reconnect would turn the state to Verified, so finding Failed
        // afterwards shows that none took place.
        context().setInternetState(InternetState::Failed);
        fake().reset();
        QVERIFY(awaitTask(context().applyRoutingMode(true)));
        QVERIFY(fake().calls().isEmpty());
        QVERIFY(context().isTunneled());
        QCOMPARE(context().internetState(), InternetState::Failed);

        context().setGlobalMode(false);
        QSignalSpy changed(&context(), &AppContext::changed);
        QVERIFY(awaitTask(context().applyRoutingMode(true)));
        // The options go out between the off and the on call, so the core receives them while it
        // is switched off. The TLS and DNS modes are missing from the list because the earlier
        // connect already sent them.
        QCOMPARE(fake().callsOf(kOptionsAndSwitches),
                 QStringList{"ProxyOff()"} + options({"ForceRouting=off", "DomainRules="}) +
                     QStringList{"ProxyOn()"});
        QVERIFY(context().isTunneled());
        // A reconnect counts as verified at once; only the reconnect and its internet test
        // (off here) announced themselves.
        QCOMPARE(context().internetState(), InternetState::Verified);
        QCOMPARE(changed.count(), 2);
    }

    void nodeOptions_data() {
        QTest::addColumn<std::optional<Json>>("selected");
        QTest::addColumn<QString>("remoteTlsMode");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("tlsMode");

        // The last column is the TLS mode the context ends up with. It is not among the options
        // sent here, since a connect sends it.
        QTest::newRow("full node")
            << std::optional<Json>(nodeRecord("10.1.2.3", "n1.example", "443", "1", "https", true))
            << QString()
            << options({"HiveIP=10.1.2.3", "Hive=n1.example", "HivePort=443", "DNSProtocol=https",
                        "IPv6=on"})
            << "1";
        QTest::newRow("defaults") << std::optional<Json>(
                                         nodeRecord("10.1.2.3", "n1.example", "8443"))
                                  << QString()
                                  << options({"HiveIP=10.1.2.3", "Hive=n1.example", "HivePort=8443",
                                              "DNSProtocol=tls", "IPv6=off"})
                                  << "0";
        // The node names no TLS mode of its own, so the 2 from the remote configuration applies;
        // without either, as in the row above, it is 0.
        QTest::newRow("configured TLS mode")
            << std::optional<Json>(nodeRecord("10.1.2.3", "n1.example", "443")) << "2"
            << options({"HiveIP=10.1.2.3", "Hive=n1.example", "HivePort=443", "DNSProtocol=tls",
                        "IPv6=off"})
            << "2";
        QTest::newRow("empty ip") << std::optional<Json>(nodeRecord("", "n1.example", "443"))
                                  << QString()
                                  << options({"HiveIP=", "Hive=n1.example", "HivePort=443",
                                              "DNSProtocol=tls", "IPv6=off"})
                                  << "0";
        // With a screen but no selected node the address fields go out empty, while the DNS
        // protocol and IPv6 still get their defaults, tls and off.
        QTest::newRow("no selection")
            << std::optional<Json>() << QString()
            << options({"HiveIP=", "Hive=", "HivePort=", "DNSProtocol=tls", "IPv6=off"}) << "0";
    }

    void nodeOptions() {
        QFETCH(std::optional<Json>, selected);
        QFETCH(QString, remoteTlsMode);
        QFETCH(QStringList, expected);
        QFETCH(QString, tlsMode);
        if (!remoteTlsMode.isEmpty())
            appGlobals().remoteConfig["tls_mode"] = toStd(remoteTlsMode);
        bindFake();
        // The selection is read only while there is a screen; without one the node settings would
        // stay as they were.
        scope->setScreen(true);
        scope->setSelectedNode(selected);
        QVERIFY(awaitTask(context().applyNodeSettings()));
        QCOMPARE(optionCalls(), expected);
        QCOMPARE(context().tlsMode(), tlsMode);

        fake().reset();
        QVERIFY(awaitTask(context().applyNodeSettings()));
        QVERIFY(optionCalls().isEmpty());
    }

    void aHostNameGoesOutAsItsAddress() {
        bindFake();
        scope->setScreen(true);
        scope->setSelectedNode(nodeRecord("localhost", "n1.example", "443"));
        QVERIFY(awaitTask(context().applyNodeSettings(), 30000));
        const QStringList calls = optionCalls();
        QVERIFY(!calls.isEmpty());
        QVERIFY(calls.first().startsWith("TunnelOption(HiveIP="));
        const QString address = calls.first().section(u'=', 1).chopped(1);
        QHostAddress parsed;
        QVERIFY2(parsed.setAddress(address), qPrintable(address));
        QVERIFY(parsed.isLoopback());
        // The settings keep the resolved address, not the host name, so they match what the core
        // was sent.
        QCOMPARE(context().nodeSettings().value("ip"), address);
    }

    void aGivenNodeGoesOutThenTheSelectionComesBack() {
        bindFake();
        scope->setScreen(true);
        scope->setSelectedNode(nodeRecord("10.0.0.1", "a.example", "443"));
        QVERIFY(awaitTask(context().applyNodeSettings()));
        fake().reset();

        QVERIFY(awaitTask(context().applyNodeSettings(
            nodeRecord("10.0.0.2", "b.example", "8443", QString(), "https"))));
        // One call sends two sets: the given node, then the selected one again. IPv6 is off for
        // both nodes and so appears in neither set.
        QCOMPARE(optionCalls(),
                 options({"HiveIP=10.0.0.2", "Hive=b.example", "HivePort=8443", "DNSProtocol=https",
                          "HiveIP=10.0.0.1", "Hive=a.example", "HivePort=443", "DNSProtocol=tls"}));
        QCOMPARE(context().nodeSettings().value("hive"), QStringLiteral("a.example"));
    }

    void aNodeChangeWhileOnReconnectsQuietly() {
        bindFake();
        scope->setScreen(true);
        scope->setSelectedNode(nodeRecord("10.0.0.1", "a.example", "443"));
        QVERIFY(awaitTask(context().applyNodeSettings()));
        QVERIFY(awaitTask(context().connect()));
        fake().reset();

        // Only the address differs from the node in use, so a single option is expected between
        // the off and the on call.
        scope->setSelectedNode(nodeRecord("10.0.0.2", "a.example", "443"));
        QSignalSpy changed(&context(), &AppContext::changed);
        QVERIFY(awaitTask(context().applyNodeSettings()));
        QCOMPARE(fake().callsOf(kOptionsAndSwitches), QStringList{"ProxyOff()"} +
                                                          options({"HiveIP=10.0.0.2"}) +
                                                          QStringList{"ProxyOn()"});
        QVERIFY(context().isTunneled());
        QCOMPARE(context().internetState(), InternetState::Verified);
        // No disconnect announced: the reconnect and its internet test (off here) only.
        QCOMPARE(changed.count(), 2);
    }

    void withoutAScreenTheMapsStayAsTheyAre() {
        bindFake();
        scope->setSession(QStringLiteral("tok-1"), QStringLiteral("alice"));
        scope->setSelectedNode(nodeRecord("10.0.0.1", "a.example", "443"));
        // Nothing sent before: every option goes out, empty.
        QVERIFY(awaitTask(context().pushTunnelProperties()));
        QVERIFY(awaitTask(context().applyNodeSettings()));
        // Without a screen the session and the node are not read, yet each option still goes out a
        // first time. IPv6 is empty here, unlike the "off" sent when a screen has no selection;
        // the DNS protocol falls back to tls in both cases.
        QCOMPARE(optionCalls(), options({"App=", "Token=", "UID=", "Device=", "Version=", "HiveIP=",
                                         "Hive=", "HivePort=", "DNSProtocol=tls", "IPv6="}));
        QVERIFY(context().pushedTunnelProperties().isEmpty());
        QVERIFY(context().nodeSettings().isEmpty());

        scope->setScreen(true);
        QVERIFY(awaitTask(context().pushTunnelProperties()));
        QVERIFY(awaitTask(context().applyNodeSettings()));
        // Copies of both maps, taken while they are filled, to compare with after the screen has
        // gone.
        const auto properties = context().pushedTunnelProperties();
        const auto node = context().nodeSettings();
        QCOMPARE(node.value("hive"), QStringLiteral("a.example"));

        // The screen gone, changes of the session and the selection are not read.
        fake().reset();
        scope->setScreen(false);
        scope->setSession(QStringLiteral("tok-2"), QStringLiteral("bob"));
        scope->setSelectedNode(nodeRecord("10.0.0.2", "b.example", "443"));
        QVERIFY(awaitTask(context().pushTunnelProperties()));
        QVERIFY(awaitTask(context().applyNodeSettings()));
        QVERIFY(optionCalls().isEmpty());
        QCOMPARE(context().pushedTunnelProperties(), properties);
        QCOMPARE(context().nodeSettings(), node);
    }

    void sessionPropertiesGoOutWhenTheyChange() {
        bindFake();
        scope->setScreen(true);
        scope->setSession(QStringLiteral("tok-1"), QStringLiteral("alice"));
        // Set before the push, which reads the device id along with the session.
        deviceIdentity().deviceId = QStringLiteral("dev-9");
        const QString version = appGlobals().appVersion();
        QVERIFY(awaitTask(context().pushTunnelProperties()));
        QCOMPARE(optionCalls(), options({"App=Tesk", "Token=tok-1", "UID=alice", "Device=dev-9"}) +
                                    QStringList{"TunnelOption(Version=" + version + ")"});

        fake().reset();
        QVERIFY(awaitTask(context().pushTunnelProperties()));
        QVERIFY(optionCalls().isEmpty());

        scope->setSession(QStringLiteral("tok-2"), QStringLiteral("alice"));
        QVERIFY(awaitTask(context().pushTunnelProperties()));
        // The user is still alice, so the changed token goes out alone.
        QCOMPARE(optionCalls(), options({"Token=tok-2"}));

        // Signed out, no user record: the session goes out empty.
        fake().reset();
        scope->setSession(std::nullopt, std::nullopt);
        QVERIFY(awaitTask(context().pushTunnelProperties()));
        QCOMPARE(optionCalls(), options({"Token=", "UID="}));
    }

    void optionsAndOnCallsWaitForReadiness() {
        bindFake();
        // Replaces the readiness of the finished binding with one that is still open, which holds
        // back whatever waits for it.
        Completer<> ready;
        context().setNativeReady(ready);
        bool optionDone = false;
        bool connected = false;
        context()
            .setTunnelOption(QStringLiteral("Hive"), QStringLiteral("n1.example"), std::nullopt)
            .then([&] { optionDone = true; });
        // Started but not awaited: both operations must hang until readiness comes, and awaiting
        // either here would block the test.
        context().connect().then([&] { connected = true; });
        // Calls that did not wait for readiness would have ended within this.
        QTest::qWait(200);
        QVERIFY(!optionDone);
        QVERIFY(!connected);
        QVERIFY(fake().calls().isEmpty());

        ready.complete();
        QVERIFY(QTest::qWaitFor([&] { return optionDone && connected; }, 15000));
        // The option was started first and is sent first; the connect follows with its modes and
        // the on call, so waiting has not changed the order.
        QCOMPARE(fake().callsOf(kOptionsAndSwitches),
                 options({"Hive=n1.example", "TLSMode=0", "DNSMode=hide"}) +
                     QStringList{"ProxyOn()"});
    }
};

TESK_TEST(TunnelOperationsTest)
#include "tst_tunnel_operations.moc"
