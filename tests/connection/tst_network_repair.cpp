// The network repair against the recording stand-in library and a chosen API host on a fake
// service: the connection is down while the library repairs, and comes back only once the host
// answered.

#include "connection_fixture.h"

#include "api/api_environment.h"
#include "api/host_lists.h"
#include "connection/network_repair.h"
#include "core/app_context.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "support/await_task.h"
#include "support/fake_hosts.h"
#include "support/fake_service.h"
#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;
using tesk::test::RecordedRequest;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::FakeCore;

namespace {

const QStringList kRepairCalls = {"ProxyOn", "ProxyOff", "RepairNetwork"};

class RecordingScreen : public RepairScreen {
public:
    bool alive = true;
    QStringList events;

    bool isAlive() const override { return alive; }
    void showProgress() override { events << QStringLiteral("progress"); }
    void closeProgress() override { events << QStringLiteral("close"); }
    void showSuccess() override { events << QStringLiteral("success"); }
};

} // namespace

class NetworkRepairTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionScope> scope;
    std::unique_ptr<FakeService> service;
    // The library's calls as the host's ping arrived.
    QList<QStringList> callsAtPing;

    const FakeCore& fake() const { return FakeCore::complete(); }
    AppContext& context() { return scope->context(); }

private slots:
    void init() {
        scope = std::make_unique<ConnectionScope>();
        QVERIFY(scope->bind(fake().path(), 10ms));
        QVERIFY(QTest::qWaitFor([&] { return !context().nativeSign.isEmpty(); }, 15000));
        fake().reset();
        service = std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        callsAtPing.clear();
        auto pong = [this](const RecordedRequest&) {
            callsAtPing << fake().callsOf(kRepairCalls);
            return FakeAnswer::json(Json{{"status", "ok"}, {"mark", "pong"}});
        };
        service->handle(QStringLiteral("/api/v3/ping"), pong);
        service->handle(QStringLiteral("/light/link"), pong);
        chooseHost(service->baseUrl());
        apiEnvironment().hostChosen = true;
    }

    void cleanup() {
        awaitTask(context().disconnect(false));
        apiEnvironment().reset();
        service.reset();
        scope.reset();
    }

    void repairStopsAndRestoresTheConnection_data() {
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<bool>("screenAlive");
        QTest::addColumn<QStringList>("atPing");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("tunneled: off, repair, the host answers, on again")
            << true << true << QStringList{"ProxyOff()", "RepairNetwork()"}
            << QStringList{"ProxyOff()", "RepairNetwork()", "ProxyOn()"}
            << QStringList{"progress", "close", "success"};
        QTest::newRow("not tunneled: repair only")
            << false << true << QStringList{"RepairNetwork()"} << QStringList{"RepairNetwork()"}
            << QStringList{"progress", "close", "success"};
        QTest::newRow("screen gone: nothing comes back, nothing shows")
            << true << false << QStringList{"ProxyOff()", "RepairNetwork()"}
            << QStringList{"ProxyOff()", "RepairNetwork()"} << QStringList{"progress"};
    }

    void repairStopsAndRestoresTheConnection() {
        QFETCH(bool, tunneled);
        QFETCH(bool, screenAlive);
        QFETCH(QStringList, atPing);
        QFETCH(QStringList, after);
        QFETCH(QStringList, shown);
        if (tunneled) {
            QVERIFY(awaitTask(context().connect()));
            QVERIFY(context().isTunneled());
        }
        fake().reset();

        auto screen = std::make_shared<RecordingScreen>();
        screen->alive = screenAlive;
        NetworkRepairTiming timing;
        timing.settle = 20ms;
        timing.retestInterval = 20ms;
        NetworkRepair repair(registry().get<AppContext>(), timing);
        QVERIFY(awaitTask(repair.repairNetwork(screen), 15000));

        QCOMPARE(callsAtPing.size(), 1);
        QCOMPARE(callsAtPing.first(), atPing);
        QCOMPARE(fake().callsOf(kRepairCalls), after);
        QCOMPARE(screen->events, shown);
        QCOMPARE(context().isTunneled(), tunneled && screenAlive);
    }

    void aHostThatStaysDownIsRetestedThenRediscovered() {
        // Refused: a client error of the HTTP layer, so each retest says "try again".
        chooseHost(test::refusedHostAddress());
        // Discovery has nothing else to try.
        Settings::overlay(Json{{"hubDomains", Json::array()},
                               {"channelHubDomains", Json::object()},
                               {"backupPages", Json::array()}});
        auto screen = std::make_shared<RecordingScreen>();
        NetworkRepairTiming timing;
        timing.settle = 0ms;
        timing.retestAttempts = 3;
        timing.retestInterval = 10ms;
        NetworkRepair repair(registry().get<AppContext>(), timing);
        QVERIFY(awaitTask(repair.repairNetwork(screen), 30000));
        // Discovery found no host either: the busy dialog closes without success.
        QCOMPARE(screen->events.first(), QStringLiteral("progress"));
        QVERIFY(screen->events.contains(QStringLiteral("close")));
        QVERIFY(!screen->events.contains(QStringLiteral("success")));
        QCOMPARE(fake().callsOf({"RepairNetwork"}), QStringList{"RepairNetwork()"});
    }
};

TESK_TEST(NetworkRepairTest)
#include "tst_network_repair.moc"
