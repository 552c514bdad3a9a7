// The home screen's state and the connect flow: the press's gate by session, the plan and
// selection checks, cancel and busy presses, the wait for the internet test, the status key,
// the tier clean-up, the timers and the return to the foreground. The tunnel is a scripted set
// of operations that records what the flow asked of it.

#include "connection_fixture.h"
#include "recording_home_view.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "connection/connect_flow.h"
#include "connection/home_state.h"
#include "connection/native_binding.h"
#include "connection/nodes_model.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/completer.h"
#include "core/service_registry.h"

#include "support/await_task.h"
#include "support/origin_server.h"
#include "support/test_main.h"
#include "support/test_node.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::RecordingHomeView;

namespace {

// The tunnel as a script: records each operation; connect turns the flag on unless told to
// fail, and can be held until released.
class ScriptedTunnel : public TunnelOperations {
public:
    // Names in the order the flow asked for them, for example push, connect, test. Each operation
    // adds its name before it does anything else, so a name in the list means the operation was
    // entered, not that it finished.
    QStringList calls;
    // When false, connectLocked returns normally with the tunnel flag still down. There is no
    // exception, so the flow has to learn of the failure from the flag.
    bool connectSucceeds = true;
    // Empty means connect goes straight through. Once emplaced, connect waits after recording its
    // name until the test calls complete(), which lets a test act in the middle of a connect.
    std::optional<Completer<>> connectGate;
    // The same hold for the step that sends the settings. Emplace it after setRecord(), because a
    // push set off by the record's listeners would wait at it too.
    std::optional<Completer<>> pushGate;

    QCoro::Task<> pushTunnelPropertiesLocked(AppContext&) override {
        calls << QStringLiteral("push");
        if (pushGate)
            co_await *pushGate;
    }
    QCoro::Task<> applyNodeSettingsLocked(AppContext&, std::optional<Json>) override {
        calls << QStringLiteral("node");
        co_return;
    }
    QCoro::Task<> applyRoutingModeLocked(AppContext&, bool) override {
        calls << QStringLiteral("routing");
        co_return;
    }
    QCoro::Task<> connectLocked(AppContext& context, bool) override {
        calls << QStringLiteral("connect");
        // The context may be destroyed while this coroutine is suspended at the gate, which would
        // leave the reference dangling. The guard is taken before the wait and checked after it.
        QPointer<AppContext> guard(&context);
        if (connectGate)
            co_await *connectGate;
        // Read after the gate, so a test can still decide the outcome while the connect is held.
        if (!guard || !connectSucceeds)
            co_return;
        // The flag changes before the listeners are told, so a listener that reads it sees the
        // tunnel up.
        context.setTunneled(true);
        context.notifyListeners();
    }
    // Records the request but leaves the internet state as it is. Tests play the result themselves
    // with setInternetState(), which gives them control over when the flow's wait ends.
    QCoro::Task<> runInternetTest(AppContext&, bool) override {
        calls << QStringLiteral("test");
        co_return;
    }
    QCoro::Task<> disconnectLocked(AppContext& context, bool) override {
        calls << QStringLiteral("disconnect");
        context.setTunneled(false);
        context.notifyListeners();
        co_return;
    }
};

// Stands in for the check for a host: counts its runs and, with findsHost set, marks a host as
// chosen before it finishes, so whoever awaits it finds the host in place.
class RecordingHostCheck : public HomeHostCheck {
public:
    int runs = 0;
    bool findsHost = false;
    QCoro::Task<> runSilentHostCheck() override {
        ++runs;
        if (findsHost)
            apiEnvironment().setHostChosen(true);
        co_return;
    }
};

// Turns a completer into a task that awaitTask() can wait for. The completer is taken by value so
// that the coroutine's frame holds it for as long as it is suspended.
QCoro::Task<> restoredOf(Completer<> done) {
    co_await done;
}

// Builds a user record whose plan ends planLeft from now: 3600s is an hour ahead, while 0s ends at
// the moment of the call and so counts as over when the flow looks. The type is "free" unless the
// test changes it afterwards.
User recordWith(std::chrono::seconds planLeft, std::optional<double> flow, bool signedIn = false) {
    User user;
    user.token = QStringLiteral("t0ken");
    user.uid = QStringLiteral("7");
    if (signedIn) {
        user.name = QStringLiteral("alice");
        user.data = Json{{"status", "ok"}};
    }
    user.type = QStringLiteral("free");
    user.endTime = Clock::now().addSecs(planLeft.count());
    user.flow = flow;
    return user;
}

// A complete node record for selections. The scripted tunnel never dials its address, so nothing
// needs to listen on the port.
Node freeNode() {
    return parseNode(Json{{"type", "free"},
                          {"id", "n1"},
                          {"name", "Node 1"},
                          {"host", "localhost"},
                          {"ip", "127.0.0.1"},
                          {"port", "9"},
                          {"region", "us"}});
}

} // namespace

// Runs the flow and the home state against a scripted tunnel, with real user and node models.
// init() builds all of it anew for every test and cleanup() takes it down, so a test may change
// flags, timings and gates freely.
class ConnectFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionScope> scope;
    // Shared with the context, which calls it, while the test keeps this pointer to read the calls
    // and open the gates.
    std::shared_ptr<ScriptedTunnel> tunnel;
    std::shared_ptr<UserModel> users;
    std::shared_ptr<NodesModel> nodes;
    // Declared before the state, which is attached to it by reference, so that the view is still
    // there when the state is destroyed.
    std::unique_ptr<RecordingHomeView> view;
    std::unique_ptr<HomeState> state;
    // Messages of connectionReported in order, kept apart from the dialogs, which land in
    // view->calls.
    QStringList reports;

    AppContext& context() { return scope->context(); }

    // Puts the free node in place directly, without a probe or a node list, so the flow's
    // selection check finds something.
    void select() {
        nodes->setSelection(
            NodeSelection{QStringLiteral("free"), QStringLiteral("us"), freeNode()});
    }

    // Sets the user, or none for nullopt, and lets the reactions to it pass. Call it before
    // emplacing a gate or counting tunnel calls.
    void setRecord(std::optional<User> user) {
        users->setUser(std::move(user));
        // The record's listeners act from the event loop; what they call is not the test's.
        QTest::qWait(20);
        // Cleared after the wait, so that what a test finds in the list comes from its own press.
        tunnel->calls.clear();
    }

    // Calls the flow directly and so bypasses the session gate of onConnectPressed(). The result
    // says that the task finished within the limit, not that the tunnel is up: a failed connect
    // returns true as well.
    bool toggle(int limitMs = 10000) {
        return awaitTask(toggleConnection(QPointer<HomeState>(state.get()), users.get()), limitMs);
    }

    // Keeps just the calls that move the tunnel, so push, connect, test becomes connect. Tests
    // that use it do not depend on which preparations the flow makes.
    QStringList connectCalls() const {
        QStringList picked;
        for (const QString& call : tunnel->calls) {
            if (call == QLatin1String("connect") || call == QLatin1String("disconnect"))
                picked << call;
        }
        return picked;
    }

private slots:
    // The order matters: the scope comes first because context() reads from it, then the scripted
    // tunnel, then both models in the registry. HomeState is handed no models, so they are
    // registered before it is made.
    void init() {
        scope = std::make_unique<ConnectionScope>();
        tunnel = std::make_shared<ScriptedTunnel>();
        context().setTunnelOperations(tunnel);
        users = std::make_shared<UserModel>();
        registry().replaceSingleton<UserModel>(users);
        NodesModelServices services;
        services.client = std::make_shared<ApiClient>();
        services.context = registry().get<AppContext>();
        nodes = std::make_shared<NodesModel>(std::move(services));
        // The restore is over before a test begins, so a late restore cannot mix with the
        // selection the test sets.
        QVERIFY(awaitTask(restoredOf(nodes->restored())));
        registry().replaceSingleton<NodesModel>(nodes);
        // The timings are shared by the whole process, so they start from their defaults before
        // the poll is shortened to keep the waits brief.
        homeTimings() = HomeTimings();
        homeTimings().internetTestPoll = 20ms;
        view = std::make_unique<RecordingHomeView>();
        state = std::make_unique<HomeState>();
        state->attachView(*view);
        reports.clear();
        // Made before initHomePage(), so no early report is missed. The connection goes when
        // cleanup() destroys the state, so reports from an earlier test's state cannot reach this
        // list.
        connect(state.get(), &HomeState::connectionReported, this,
                [this](const QString& message) { reports << message; });
        state->initHomePage();
    }

    // Takes things down against the order of init(): the state before the view it is attached to,
    // the models next, and the scope last because the rest was built inside it.
    void cleanup() {
        state.reset();
        view.reset();
        nodes.reset();
        users.reset();
        tunnel.reset();
        scope.reset();
        // Otherwise a shortened timing would carry over to ConnectFlowCoreTest, which runs in the
        // same program and sets no timings of its own.
        homeTimings() = HomeTimings();
    }

    // Time and traffic are judged separately: 3600 seconds with no traffic asks for an account,
    // while 0 seconds with 1e9 of traffic still leads to the guest entry. In the row without a
    // record the two numbers are unused.
    void pressIsGatedBySession_data() {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<int>("planSeconds");
        QTest::addColumn<double>("traffic");
        QTest::addColumn<QStringList>("viewCalls");
        QTest::addColumn<QStringList>("tunnelCalls");
        const QStringList connects{QStringLiteral("connect")};
        QTest::newRow("time and traffic connects")
            << true << 3600 << 1e9 << QStringList() << connects;
        QTest::newRow("time without traffic asks for an account")
            << true << 3600 << 0.0 << QStringList{QStringLiteral("accountRequired")}
            << QStringList();
        QTest::newRow("no time left offers the guest entry")
            << true << 0 << 1e9 << QStringList{QStringLiteral("guest:connectAfter")}
            << QStringList();
        QTest::newRow("no record offers the guest entry")
            << false << 0 << 0.0 << QStringList{QStringLiteral("guest:connectAfter")}
            << QStringList();
    }

    void pressIsGatedBySession() {
        QFETCH(bool, hasRecord);
        QFETCH(int, planSeconds);
        QFETCH(double, traffic);
        QFETCH(QStringList, viewCalls);
        QFETCH(QStringList, tunnelCalls);
        select();
        setRecord(hasRecord
                      ? std::optional<User>(recordWith(std::chrono::seconds(planSeconds), traffic))
                      : std::nullopt);
        // Goes through onConnectPressed() rather than toggle(), since the gate under test sits in
        // front of the flow.
        QVERIFY(awaitTask(onConnectPressed(QPointer<HomeState>(state.get()))));
        QCOMPARE(view->calls, viewCalls);
        QCOMPARE(connectCalls(), tunnelCalls);
        // The expected flag follows from the row: an empty list of tunnel calls means the press
        // must leave the tunnel down.
        QCOMPARE(context().isTunneled(), !tunnelCalls.isEmpty());
        QVERIFY(!state->isBusy);
    }

    void planCheckNeedsAChosenHost_data() {
        QTest::addColumn<bool>("hostChosen");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("host chosen: plan expired") << true << QStringLiteral("planExpired:guest");
        QTest::newRow("no host: on to the selection check")
            << false << QStringLiteral("noLocation:free");
    }

    // Nothing is selected here and the plan is over, so both checks would object. The dialog that
    // appears tells which one spoke: the plan check when a host is chosen, the selection check
    // when it is skipped.
    void planCheckNeedsAChosenHost() {
        QFETCH(bool, hostChosen);
        QFETCH(QString, dialog);
        apiEnvironment().hostChosen = hostChosen;
        setRecord(recordWith(0s, 0.0));
        QVERIFY(toggle());
        QCOMPARE(view->calls, QStringList{dialog});
        // Nothing is pushed, nothing connects.
        QCOMPARE(tunnel->calls, QStringList());
        QVERIFY(!state->isBusy);
        QCOMPARE(state->statusKey, home_status::disconnected);
    }

    void secondPressCancelsOnlyWhileNotConnected() {
        select();
        setRecord(recordWith(3600s, 1e9));
        tunnel->connectGate.emplace();
        bool done = false;
        // The press starts at once and is not awaited, so the test can make a second one while it
        // is held. The done flag tells when the first has ended.
        toggleConnection(QPointer<HomeState>(state.get()), users.get()).then([&] { done = true; });
        // Once "connect" is recorded, the flow is waiting at the gate and is sure to be busy.
        QVERIFY(QTest::qWaitFor([&] { return tunnel->calls.contains("connect"); }, 5000));
        QVERIFY(state->isBusy);
        QCOMPARE(state->statusKey, home_status::connecting);

        // This press returns while the first is still held: it just leaves the cancel request for
        // the first press to act on.
        QVERIFY(toggle());
        QVERIFY(state->cancelRequested);
        QCOMPARE(state->statusKey, home_status::disconnecting);
        // The scripted connect still turns the flag on after its release, so the tunnel being down
        // below shows that the flow undid a connect that came through after the cancel.
        tunnel->connectGate->complete();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(!state->isBusy);
        QVERIFY(!context().isTunneled());
        QCOMPARE(state->statusKey, home_status::disconnected);
        QVERIFY(!reports.contains("VPN Connected"));

        // Busy and already connected: a press changes nothing.
        internetTestSettings().disconnectOnFailure = true;
        // A long poll keeps the flow busy for a while after the internet test has passed, which is
        // the window the next press needs.
        homeTimings().internetTestPoll = 300ms;
        tunnel->connectGate.reset();
        done = false;
        toggleConnection(QPointer<HomeState>(state.get()), users.get()).then([&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return context().isTunneled(); }, 5000));
        context().setInternetState(InternetState::Verified);
        QVERIFY(state->isBusy && context().isConnected());
        // Emptied so that any operation set off by the press would stand out.
        tunnel->calls.clear();
        QVERIFY(toggle());
        QVERIFY(!state->cancelRequested);
        QCOMPARE(tunnel->calls, QStringList());
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(context().isTunneled());
        QCOMPARE(state->statusKey, home_status::connected);
        // The list was not cleared between the two attempts, so the single entry also shows that
        // the cancelled one added no report.
        QCOMPARE(reports, QStringList{QStringLiteral("VPN Connected")});
    }

    // A cancel while the settings go out: once they are out nothing connects, and the press
    // ends as it began, without a dialog or a report.
    void cancelWhileTheSettingsAreSent() {
        select();
        setRecord(recordWith(3600s, 1e9));
        // Holds the flow one step earlier than connectGate does: the tunnel has not been asked to
        // connect yet, so the cancel has nothing to take down.
        tunnel->pushGate.emplace();
        bool done = false;
        toggleConnection(QPointer<HomeState>(state.get()), users.get()).then([&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return tunnel->calls.contains("push"); }, 5000));
        QVERIFY(state->isBusy);

        QVERIFY(toggle());
        QVERIFY(state->cancelRequested);
        QCOMPARE(state->statusKey, home_status::disconnecting);
        tunnel->pushGate->complete();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(!tunnel->calls.contains("connect"));
        QVERIFY(!context().isTunneled());
        QVERIFY(!state->isBusy);
        QCOMPARE(state->statusKey, home_status::disconnected);
        QCOMPARE(view->calls, QStringList());
        QCOMPARE(reports, QStringList());
    }

    void connectedIsToldOnlyAfterTheInternetTest_data() {
        QTest::addColumn<bool>("testPasses");
        QTest::newRow("verified") << true;
        QTest::newRow("failed and disconnected") << false;
    }

    // With disconnectOnFailure set, an open tunnel is not yet a success. The test holds the flow
    // in that state, checks that it stays silent, then supplies the result of the internet test by
    // hand.
    void connectedIsToldOnlyAfterTheInternetTest() {
        QFETCH(bool, testPasses);
        internetTestSettings().disconnectOnFailure = true;
        select();
        setRecord(recordWith(3600s, 1e9));
        // Holds the internet state at the moment of each report, which a check made after the flow
        // ended could not tell.
        QList<InternetState> statesAtReport;
        connect(state.get(), &HomeState::connectionReported, this,
                [&] { statesAtReport << context().internetState(); });
        bool done = false;
        toggleConnection(QPointer<HomeState>(state.get()), users.get()).then([&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return context().isTunneled(); }, 5000));
        // A report that did not wait for the internet test would come within this.
        QTest::qWait(150);
        // 150 ms covers about seven looks at the 20 ms poll from init(), so the flow has looked
        // repeatedly and gone on waiting.
        QVERIFY(!done);
        QVERIFY(reports.isEmpty());
        QCOMPARE(state->statusKey, home_status::connecting);
        if (testPasses) {
            context().setInternetState(InternetState::Verified);
            context().notifyListeners();
        } else {
            context().setInternetState(InternetState::Failed);
            context().notifyListeners();
            // The scripted internet test takes nothing down, so the test does it. The failed state
            // is announced first, so that listeners can link the disconnect to it.
            detach(context().disconnect());
        }
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(!state->isBusy);
        if (testPasses) {
            QCOMPARE(reports, QStringList{QStringLiteral("VPN Connected")});
            QCOMPARE(statesAtReport, QList<InternetState>{InternetState::Verified});
            QCOMPARE(view->calls, QStringList());
            QCOMPARE(state->statusKey, home_status::connected);
        } else {
            QCOMPARE(reports, QStringList{QStringLiteral("VPN connection failed")});
            // One dialog, although the listener also saw the failed test end in a disconnect.
            QCOMPARE(view->calls, QStringList{QStringLiteral("connectionFailed")});
            QCOMPARE(state->statusKey, home_status::disconnected);
        }
    }

    void listenerTellsATestThatTookTheTunnelDown_data() {
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("test disconnects")
            << true << QStringList{QStringLiteral("connectionFailed")};
        QTest::newRow("test only marks") << false << QStringList();
    }

    // No press is involved: the context is driven by hand through up, failed and down, so any
    // dialog comes from the home state's listener alone.
    void listenerTellsATestThatTookTheTunnelDown() {
        QFETCH(bool, disconnectOnFailure);
        QFETCH(QStringList, dialogs);
        internetTestSettings().disconnectOnFailure = disconnectOnFailure;
        context().setTunneled(true);
        context().notifyListeners();
        context().setInternetState(InternetState::Failed);
        context().notifyListeners();
        // A failure that only marks leaves the tunnel up and has to be shown as unverified. One
        // that disconnects is told by the dialog instead.
        QCOMPARE(state->showsInternetUnverified(), !disconnectOnFailure);
        context().setTunneled(false);
        context().notifyListeners();
        // Announced a second time without any change, to show that one lost tunnel does not open
        // two dialogs.
        context().notifyListeners();
        QCOMPARE(view->calls, dialogs);
        QCOMPARE(state->statusKey, home_status::disconnected);
    }

    // Each failed attempt is told, not only the first.
    void failedOnCallIsAFailure() {
        select();
        setRecord(recordWith(3600s, 1e9));
        tunnel->connectSucceeds = false;
        QVERIFY(toggle());
        QCOMPARE(reports, QStringList{QStringLiteral("VPN connection failed")});
        QCOMPARE(view->calls, QStringList{QStringLiteral("connectionFailed")});
        QVERIFY(!state->isBusy);
        QVERIFY(toggle());
        // This constructor makes a list of two equal entries, one for each attempt.
        QCOMPARE(view->calls, QStringList(2, QStringLiteral("connectionFailed")));
    }

    void homeGoneMidFlowEndsQuietly() {
        select();
        setRecord(recordWith(3600s, 1e9));
        tunnel->connectGate.emplace();
        bool done = false;
        toggleConnection(QPointer<HomeState>(state.get()), users.get()).then([&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return tunnel->calls.contains("connect"); }, 5000));
        // The flow holds a QPointer to the state, which becomes null here while the connect is
        // suspended. The flow has to check it when it resumes and still run to its end.
        state.reset();
        tunnel->connectGate->complete();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        // The view outlives the state, so a dialog opened after the state was gone would have been
        // recorded here.
        QCOMPARE(view->calls, QStringList());
    }

    // With no home screen attached, a press or an outside toggle does nothing, and the timers
    // are stopped.
    void noHomeScreenNoToggle() {
        select();
        setRecord(recordWith(3600s, 1e9));
        // Selection, time and traffic are all in place, so the detached view is the one thing that
        // can stop the presses below.
        state->detachView(*view);
        QVERIFY(!state->hostRetryRunning());
        QVERIFY(toggle());
        QVERIFY(awaitTask(onConnectPressed(QPointer<HomeState>(state.get()))));
        QCOMPARE(tunnel->calls, QStringList());
        QVERIFY(!state->isBusy);
        QCOMPARE(view->calls, QStringList());
    }

    // The internet column is cast to InternetState: 0 is untested, 1 verified and -1 failed. Being
    // busy outweighs a verified test, and a cancel counts only while busy. A failed test alone
    // still reads connected, since the key changes when the tunnel goes down.
    void statusKeyTable_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("tunneled");
        QTest::addColumn<bool>("disconnectOnFailure");
        QTest::addColumn<int>("internet");
        QTest::addColumn<QString>("key");
        QTest::newRow("cancel while busy") << true << true << true << false << 0 << "disconnecting";
        QTest::newRow("cancel left over") << true << false << false << false << 0 << "disconnected";
        QTest::newRow("down and busy") << false << true << false << false << 0 << "disconnecting";
        QTest::newRow("down") << false << false << false << false << 0 << "disconnected";
        QTest::newRow("up and busy") << false << true << true << false << 1 << "connecting";
        QTest::newRow("up, untested, test disconnects")
            << false << false << true << true << 0 << "connecting";
        QTest::newRow("up, untested") << false << false << true << false << 0 << "connected";
        QTest::newRow("up, failed, test disconnects")
            << false << false << true << true << -1 << "connected";
        QTest::newRow("up, verified, test disconnects")
            << false << false << true << true << 1 << "connected";
    }

    void statusKeyTable() {
        QFETCH(bool, cancel);
        QFETCH(bool, busy);
        QFETCH(bool, tunneled);
        QFETCH(bool, disconnectOnFailure);
        QFETCH(int, internet);
        QFETCH(QString, key);
        internetTestSettings().disconnectOnFailure = disconnectOnFailure;
        context().setTunneled(tunneled);
        context().setInternetState(static_cast<InternetState>(internet));
        // The flags are written directly and the key is computed by hand, so combinations a real
        // press would pass through quickly, or hardly reach, can be checked too.
        state->cancelRequested = cancel;
        state->isBusy = busy;
        state->computeStatusKey();
        QCOMPARE(state->statusKey, key);
    }

    void tierCleanUp_data() {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("tier");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("free loses vip") << true << "free"
                                        << "vip" << true;
        QTest::newRow("free loses regular") << true << "free"
                                            << "regular" << true;
        QTest::newRow("free keeps free") << true << "free"
                                         << "free" << false;
        QTest::newRow("regular loses vip") << true << "regular"
                                           << "vip" << true;
        QTest::newRow("regular keeps regular") << true << "regular"
                                               << "regular" << false;
        QTest::newRow("vip keeps vip") << true << "vip"
                                       << "vip" << false;
        QTest::newRow("vip keeps regular") << true << "vip"
                                           << "regular" << false;
        QTest::newRow("no record keeps vip") << false << ""
                                             << "vip" << false;
    }

    void tierCleanUp() {
        QFETCH(bool, hasRecord);
        QFETCH(QString, access);
        QFETCH(QString, tier);
        QFETCH(bool, cleared);
        // Without a record the access type is passed as nullopt, so the empty text in that row is
        // not used. No record means nothing is cleared, even for vip.
        QCOMPARE(selectionLosesTier(
                     hasRecord, hasRecord ? std::optional<QString>(access) : std::nullopt, tier),
                 cleared);
    }

    void tierCleanUpClearsTheSelection() {
        apiEnvironment().hostChosen = true;
        User user = recordWith(3600s, 1e9);
        user.type = QStringLiteral("regular");
        setRecord(user);
        // The selection's tier is vip while the node itself says free, so the clean-up has to go
        // by the tier of the selection.
        nodes->setSelection(NodeSelection{QStringLiteral("vip"), QStringLiteral("us"), freeNode()});
        state->onHomeUserChanged();
        // The selection is still there when the call returns. It is cleared later from the event
        // loop, so code that runs straight after a user change must not expect it to be gone.
        QVERIFY(nodes->selection().has_value());
        QVERIFY(QTest::qWaitFor([&] { return !nodes->selection(); }, 2000));
    }

    void userRefreshRunsOnlyWhileConnected() {
        // Set before the tunnel goes up, because the refresh timer starts then.
        homeTimings().userRefreshTick = 30ms;
        QVERIFY(!state->sessionRefreshRunning());
        context().setTunneled(true);
        context().notifyListeners();
        QVERIFY(state->sessionRefreshRunning());
        int announcements = 0;
        // Connected after the test's own announcement, so what is counted comes from the timer.
        // Two announcements show that it repeats.
        connect(&context(), &AppContext::changed, this, [&] { ++announcements; });
        QVERIFY(QTest::qWaitFor([&] { return announcements >= 2; }, 2000));
        context().setTunneled(false);
        context().notifyListeners();
        QVERIFY(!state->sessionRefreshRunning());
        // Taken after the disconnect has been announced, so that announcement is not mistaken for
        // a tick.
        const int before = announcements;
        // Four ticks of the 30 ms refresh, had it gone on.
        QTest::qWait(120);
        QCOMPARE(announcements, before);
    }

    void resumeWithoutHostRunsTheCheckAndSkipsRefreshes() {
        auto check = std::make_shared<RecordingHostCheck>();
        check->findsHost = true;
        registry().replaceSingleton<HomeHostCheck>(check);
        homeTimings().resumeNoticeDelay = 10ms;
        apiEnvironment().hostChosen = false;
        // Plan over while tunneled: a resume with a host would disconnect.
        setRecord(recordWith(0s, 1e9));
        context().setTunneled(true);
        // The check finds a host during this very resume, yet the resume still leaves the plan
        // alone: it skips its refreshes once it began without a host.
        QVERIFY(awaitTask(state->onHomeAppResumed()));
        QCOMPARE(check->runs, 1);
        QVERIFY(!tunnel->calls.contains("disconnect"));
        QVERIFY(QTest::qWaitFor([&] { return view->calls.contains("notice:plain"); }, 2000));

        // With a host chosen the same resume acts on the plan.
        check->runs = 0;
        // Nothing sets the host here: it is still chosen from the first resume, where the recorded
        // check marked it. Without findsHost this second resume would run the check again.
        QVERIFY(awaitTask(state->onHomeAppResumed(), 15000));
        QCOMPARE(check->runs, 0);
        QVERIFY(QTest::qWaitFor([&] { return tunnel->calls.contains("disconnect"); }, 2000));
    }

    void freeRegionPickSkipsAChosenNode() {
        select();
        QVERIFY(awaitTask(pickFreeRegionAfterGuestSignIn(nodes.get())));
        QCOMPARE(nodes->selection()->type, QStringLiteral("free"));
        // With the selection gone the early exit no longer applies, so the second call gets as far
        // as looking for a free tier.
        nodes->setSelection(std::nullopt);
        // No free tier: nothing to pick.
        QVERIFY(awaitTask(pickFreeRegionAfterGuestSignIn(nodes.get())));
        QVERIFY(!nodes->selection());
    }

    void pictureFollowsBrandAndRouting() {
        QCOMPARE(connectionPictureTemplate(false, true),
                 QStringLiteral("assets/images/themes/velmora/connection_global.png"));
        QCOMPARE(connectionPictureTemplate(true, false),
                 QStringLiteral("assets/images/themes/tesk/connection.png"));
        int rebuilds = 0;
        connect(state.get(), &HomeState::changed, this, [&] { ++rebuilds; });
        // Flipping the current value makes this a real change whatever the default mode is.
        context().setGlobalMode(!state->globalMode);
        QCOMPARE(state->globalMode, context().isGlobalMode());
        QVERIFY(rebuilds >= 1);
    }
};

TESK_TEST(ConnectFlowTest)

// The flow against the real tunnel core beside the executable, with the TLS test node as the
// selected node and a real HTTP client going through the local proxy.
class ConnectFlowCoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tesk::test::connection::LocalProxyClient> proxy;

    // The home state of a user with time left, the test node selected, over the real core.
    struct Flow {
        // Declared first because members are initialised in this order and the node below is built
        // from it. start() passes the same values to the binding, so both sides agree on who
        // connects.
        test::TestNode::Options credentials = [] {
            test::TestNode::Options options;
            options.uid = "alice.7";
            options.token = "t0ken-5ecret-9f3a";
            options.device = "device-42";
            return options;
        }();
        test::TestNode node{credentials};
        // Declared after the node, so the scope is destroyed while the node still exists.
        ConnectionScope scope;
        std::shared_ptr<NodesModel> nodes;
        RecordingHomeView view;
        HomeState state;
        QStringList reports;

        AppContext& context() { return scope.context(); }

        // Returns false when a step fails, so the test can stop with QVERIFY, which cannot be used
        // in a function that returns bool. The core is bound first, and the selection is in place
        // before the home page starts.
        bool start() {
            if (!scope.bindWithTestNode(node, credentials))
                return false;
            auto users = std::make_shared<UserModel>();
            registry().replaceSingleton<UserModel>(users);
            users->setUser(recordWith(3600s, 1e9));
            NodesModelServices services;
            services.client = std::make_shared<ApiClient>();
            services.context = registry().get<AppContext>();
            nodes = std::make_shared<NodesModel>(std::move(services));
            if (!awaitTask(restoredOf(nodes->restored())))
                return false;
            registry().replaceSingleton<NodesModel>(nodes);
            // The port is read from the running node, since it is known only once the node is up.
            Node selected = parseNode(tesk::test::connection::nodeRecord(
                QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                QString::number(node.port())));
            selected.region = QStringLiteral("us");
            nodes->setSelection(
                NodeSelection{QStringLiteral("regular"), QStringLiteral("us"), selected});
            state.attachView(view);
            QObject::connect(&state, &HomeState::connectionReported, &state,
                             [this](const QString& message) { reports << message; });
            state.initHomePage();
            return true;
        }

        // Takes the same path as a user's press, session gate included. The limit is longer than
        // for the scripted tunnel because a real core has to start, and true means only that the
        // press finished.
        bool press() { return awaitTask(onConnectPressed(QPointer<HomeState>(&state)), 30000); }
    };

private slots:
    // One proxy client serves every test in the class, so they share its port. Each test therefore
    // ends with the tunnel down, leaving the port free for the next.
    void initTestCase() {
        proxy = std::make_unique<tesk::test::connection::LocalProxyClient>();
        QVERIFY(proxy->port() != 0);
    }

    void cleanupTestCase() { proxy.reset(); }

    void pressConnectsThroughTheNodeAndPressAgainDisconnects() {
        test::OriginServer origin;
        Flow flow;
        QVERIFY(flow.start());
        auto& context = flow.context();

        QVERIFY(flow.press());
        QVERIFY(context.isTunneled());
        QCOMPARE(flow.state.statusKey, home_status::connected);
        QCOMPARE(flow.reports, QStringList{QStringLiteral("VPN Connected")});
        QCOMPARE(flow.view.calls, QStringList());
        QVERIFY(!flow.state.isBusy);
        // Fetching a page through the local proxy shows that traffic really passes, which the
        // flags and the status key cannot.
        QCOMPARE(proxy->fetch(QString::fromStdString(origin.url("/hello"))),
                 std::optional<QByteArray>(QByteArray(test::OriginServer::kHello)));

        QVERIFY(flow.press());
        QVERIFY(!context.isTunneled());
        QCOMPARE(flow.state.statusKey, home_status::disconnected);
        // The proxy has to stop listening as well. A cleared flag alone would not show that the
        // port was given up.
        QVERIFY(!proxy->accepts());
    }

    // Another program on the proxy's port: the press fails and says so, the state never reads
    // connected and nothing is sent to that program; once it lets the port go, a press connects.
    void aTakenProxyPortFailsUntilItIsFreed() {
        test::OriginServer origin;
        Flow flow;
        QVERIFY(flow.start());
        auto& context = flow.context();
        // Held by pointer so that the port can be freed in the middle of the test.
        auto taker = std::make_unique<QTcpServer>();
        QVERIFY2(taker->listen(QHostAddress::LocalHost, proxy->port()),
                 qPrintable(taker->errorString()));

        QVERIFY(flow.press());
        QVERIFY(!context.isTunneled());
        QVERIFY(!context.isConnected());
        QCOMPARE(flow.state.statusKey, home_status::disconnected);
        QCOMPARE(flow.view.calls, QStringList{QStringLiteral("connectionFailed")});
        // What the dialog tells: the port, not the location (tst_home_dialogs shows its text).
        QVERIFY(context.localProxyPortTaken());
        QCOMPARE(flow.reports, QStringList{QStringLiteral("VPN connection failed")});
        QVERIFY(!flow.state.isBusy);
        // The test never takes a connection from this server, so one that had come in would still
        // be pending here.
        QVERIFY(!taker->hasPendingConnections());

        // Destroying the server closes its listening socket, and the same flow can then use the
        // port without being rebuilt.
        taker.reset();
        QVERIFY(flow.press());
        QVERIFY(context.isTunneled());
        // The mark of the earlier failure must go with the successful press, or a later failure
        // would be blamed on the port.
        QVERIFY(!context.localProxyPortTaken());
        QCOMPARE(flow.state.statusKey, home_status::connected);
        QCOMPARE(proxy->fetch(QString::fromStdString(origin.url("/hello"))),
                 std::optional<QByteArray>(QByteArray(test::OriginServer::kHello)));
        QVERIFY(flow.press());
        QVERIFY(!context.isTunneled());
    }
};

TESK_TEST(ConnectFlowCoreTest)
#include "tst_connect_flow.moc"
