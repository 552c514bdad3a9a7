// The network repair against the recording stand-in library and a chosen API host on a fake
// service: the connection is down while the library repairs, and comes back only once the host
// answered.

#include "connection_fixture.h"

#include "api/api_environment.h"
#include "api/host_lists.h"
#include "connection/app_context.h"
#include "connection/network_repair.h"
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

// Every expected list below is compared whole and in order, so callsOf is asked for just these
// names. A call comes back with its brackets, as in "ProxyOn()".
const QStringList kRepairCalls = {"ProxyOn", "ProxyOff", "RepairNetwork"};

// Stands in for the screen the repair reports to. Each show or close call adds one word to a
// single list, so a case can compare the order of the steps as well as whether they happened.
class RecordingScreen : public RepairScreen {
public:
    // Set before the repair starts: false plays a user who has left the screen.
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
        QVERIFY(QTest::qWaitFor([&] { return !context().nativeSign().isEmpty(); }, 15000));
        fake().reset();
        service = std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        callsAtPing.clear();
        // Runs when the request arrives, so it stores what the library had been asked up to then,
        // not what it was asked by the end. Both paths below share it, so a ping on either one
        // adds an entry.
        auto pong = [this](const RecordedRequest&) {
            callsAtPing << fake().callsOf(kRepairCalls);
            return FakeAnswer::json(Json{{"status", "ok"}, {"mark", "pong"}});
        };
        service->handle(QStringLiteral("/api/v3/ping"), pong);
        service->handle(QStringLiteral("/light/link"), pong);
        chooseHost(service->baseUrl());
        apiEnvironment().hostChosen = true;
    }

    // The disconnect needs the context, which lives in the scope, so the scope is released last.
    // Resetting the environment drops the host chosen by the case before the service behind it
    // goes away.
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

        // The third column holds the calls at the ping and the fourth those at the end. ProxyOn
        // stands only in the fourth, which proves that the tunnel waits for the host's answer.
        QTest::newRow("tunneled: off, repair, the host answers, on again")
            << true << true << QStringList{"ProxyOff()", "RepairNetwork()"}
            << QStringList{"ProxyOff()", "RepairNetwork()", "ProxyOn()"}
            << QStringList{"progress", "close", "success"};
        QTest::newRow("not tunneled: repair only")
            << false << true << QStringList{"RepairNetwork()"} << QStringList{"RepairNetwork()"}
            << QStringList{"progress", "close", "success"};
        // The progress is still expected here, since it is shown whatever isAlive says; closing,
        // success and ProxyOn are what a dead screen holds back.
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
        // The connect above is itself a ProxyOn call. Without this reset it would stand at the
        // head of both lists.
        fake().reset();

        auto screen = std::make_shared<RecordingScreen>();
        screen->alive = screenAlive;
        NetworkRepairTiming timing;
        timing.settle = 20ms;
        timing.retestInterval = 20ms;
        NetworkRepair repair(registry().get<AppContext>(), timing);
        QVERIFY(awaitTask(repair.repairNetwork(screen), 15000));

        // One entry means that the first answer ended the retests. The check also guards the
        // first() below, which must not be called on an empty list.
        QCOMPARE(callsAtPing.size(), 1);
        QCOMPARE(callsAtPing.first(), atPing);
        QCOMPARE(fake().callsOf(kRepairCalls), after);
        QCOMPARE(screen->events, shown);
        // True in the first row alone: the second had no tunnel to restore, and the third lost its
        // screen.
        QCOMPARE(context().isTunneled(), tunneled && screenAlive);
    }

    // The chosen host stays down through its retests, so discovery runs: a host it chooses is
    // retested and brings the tunnel back; after a discovery that chose none nothing is retested
    // and the tunnel stays off.
    void aHostThatStaysDownIsRediscovered_data() {
        QTest::addColumn<bool>("hubAnswers");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("discovery chooses a host")
            << true << QStringList{"progress", "close", "success"};
        // The progress is closed even when no host was found; only the success is missing.
        QTest::newRow("discovery chooses none") << false << QStringList{"progress", "close"};
    }

    void aHostThatStaysDownIsRediscovered() {
        QFETCH(bool, hubAnswers);
        QFETCH(QStringList, shown);
        QVERIFY(awaitTask(context().connect()));
        // Declared ahead of both services because their handlers hold a reference to it. Locals
        // are destroyed in reverse order, so the services go first.
        QStringList pinged;
        // Closing without an answer is a client error of the HTTP layer: "try again".
        auto pingOf = [&pinged](const QString& name, bool answers) {
            // The name and the flag are copied since this handler outlives the call that made it;
            // only the shared list is held by reference.
            return [&pinged, name, answers](const RecordedRequest&) {
                pinged << name;
                FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}, {"mark", "pong"}});
                answer.dropConnection = !answers;
                return answer;
            };
        };
        FakeService down(FakeService::Options{.tls = false, .tcp = false});
        FakeService hub(FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(down.start() && hub.start());
        down.handle(QStringLiteral("/api/v3/ping"), pingOf("down", false));
        hub.handle(QStringLiteral("/api/v3/ping"), pingOf("hub", hubAnswers));
        // Replaces the host that init chose, so the service from init takes no part in this case.
        chooseHost(down.baseUrl());
        apiEnvironment().hostChosen = false;
        // The hub is all that discovery has to try.
        Settings::overlay(Json{{"hubDomains", Json::array({toStd(hub.baseUrl())})},
                               {"channelHubDomains", Json::object()},
                               {"backupPages", Json::array()}});
        auto screen = std::make_shared<RecordingScreen>();
        NetworkRepairTiming timing;
        timing.settle = 0ms;
        timing.retestAttempts = 3;
        timing.retestInterval = 10ms;
        NetworkRepair repair(registry().get<AppContext>(), timing);
        QVERIFY(awaitTask(repair.repairNetwork(screen), 30000));
        // Discovery asks the hub only after the retests and its own try of the known hosts;
        // the down host is never asked again after that.
        QVERIFY2(pinged.contains("hub") && pinged.lastIndexOf("down") < pinged.indexOf("hub"),
                 qPrintable(pinged.join(u' ')));
        // Also covers a gap in the order check above: with no "down" at all lastIndexOf gives -1,
        // which is below any index. The count may pass 3, as discovery tries the known hosts
        // itself.
        QVERIFY(pinged.count("down") >= timing.retestAttempts);
        QCOMPARE(screen->events, shown);
        // The tunnel was up before the repair in both rows, so the hub's answer alone decides
        // whether it is up now.
        QCOMPARE(context().isTunneled(), hubAnswers);
        // However the search for a host goes, the library is asked to repair just once.
        QCOMPARE(fake().callsOf({"RepairNetwork"}), QStringList{"RepairNetwork()"});
    }
};

TESK_TEST(NetworkRepairTest)
#include "tst_network_repair.moc"
