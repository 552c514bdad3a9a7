// The home state's recheck of a node the core reports failing: the internet test runs again
// through the running connection and is judged when it ends. The connection is the recording
// stand-in library in system-tunnel mode (the test's fetches go straight to the test address),
// the test address a fake service over loopback.

#include "connection_fixture.h"
#include "recording_home_view.h"

#include "connection/app_context.h"
#include "connection/connect_flow.h"
#include "connection/home_state.h"

#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/test_main.h"

#include <QTest>

#include <algorithm>
#include <memory>

using namespace tesk;
using tesk::test::AnswerGate;
using tesk::test::awaitTask;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;
using tesk::test::connection::DirectTestConnection;
using tesk::test::connection::RecordingHomeView;

namespace {

const QString kNodeFailed = QStringLiteral("nodeFailed");

} // namespace

class NodeRecheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DirectTestConnection> connection;
    FakeService* service = nullptr;
    std::unique_ptr<RecordingHomeView> view;
    std::unique_ptr<HomeState> state;
    // A test address that never answers holds its fetch until the fetch limit.
    std::shared_ptr<AnswerGate> never;

    AppContext& context() { return connection->context(); }

    QString address() const { return service->baseUrl() + QStringLiteral("/generate_204"); }

    // How the test address answers from now on: at once, after `delayMs`, or never.
    void answer(int delayMs, bool answers = true) {
        FakeAnswer reply = FakeAnswer::empty(204);
        reply.delayMs = delayMs;
        if (!answers)
            reply.gate = never;
        service->answer(QStringLiteral("/generate_204"), reply);
    }

    bool testsEnded() { return connection->testsEnded(); }

    // Connected through the stand-in and verified by the test address, which becomes the
    // node's fastest one.
    bool connectVerified() {
        answer(0);
        if (!awaitTask(context().connect()) || !testsEnded())
            return false;
        return context().internetState() == InternetState::Verified && view->calls.isEmpty();
    }

    // The core's word on the node, as its watch tells it: failing again after answering.
    void coreReportsFailing() {
        context().setNodeReportedFailing(false);
        context().setNodeReportedFailing(true);
    }

private slots:
    void init() {
        connection = std::make_unique<DirectTestConnection>();
        // The fetch limit is shortened; the test's own spacing and grace are the shipped ones.
        QVERIFY(connection->start());
        service = &connection->service();
        never = std::make_shared<AnswerGate>();
        auto& settings = internetTestSettings();
        settings.domains = {address()};
        settings.enabled = true;
        settings.disconnectOnFailure = false;
        view = std::make_unique<RecordingHomeView>();
        state = std::make_unique<HomeState>();
        state->attachView(*view);
        state->initHomePage();
    }

    void cleanup() {
        // No test of this case may outlive it.
        QVERIFY(testsEnded());
        state.reset();
        view.reset();
        service = nullptr;
        connection.reset();
        never.reset();
    }

    // From the verified state: a recheck that passes ends there (a later notice is heard), a
    // slow stored address that the same run goes on to reach is no failure, a node that stays
    // silent is told once with the offer of another (beside the row, or after the disconnect
    // its failed test makes), and a disconnect of the user's during the recheck blames nothing.
    void recheckFromTheVerifiedState_data() {
        QTest::addColumn<bool>("disconnectOnFailure");
        // How the address answers the second recheck: a delay in ms, or -1 for never.
        QTest::addColumn<int>("secondAnswer");
        QTest::addColumn<bool>("userDisconnects");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<bool>("staysUp");
        QTest::addColumn<QString>("statusKey");
        QTest::addColumn<bool>("unverifiedRow");

        const QStringList none;
        const QStringList nodeFailed{kNodeFailed};
        QTest::newRow("slow stored address, the run passes")
            << false << 1300 << false << none << true << home_status::connected << false;
        QTest::newRow("silent node: the row")
            << false << -1 << false << nodeFailed << true << home_status::connected << true;
        QTest::newRow("silent node: the disconnect")
            << true << -1 << false << nodeFailed << false << home_status::disconnected << false;
        QTest::newRow("user disconnects")
            << false << -1 << true << none << false << home_status::disconnected << false;
        QTest::newRow("user disconnects, a failed test would disconnect")
            << true << -1 << true << none << false << home_status::disconnected << false;
    }

    void recheckFromTheVerifiedState() {
        QFETCH(bool, disconnectOnFailure);
        QFETCH(int, secondAnswer);
        QFETCH(bool, userDisconnects);
        QFETCH(QStringList, dialogs);
        QFETCH(bool, staysUp);
        QFETCH(QString, statusKey);
        QFETCH(bool, unverifiedRow);
        internetTestSettings().disconnectOnFailure = disconnectOnFailure;
        QVERIFY(connectVerified());

        // The first notice: the stored address answers at once, the state never moves.
        coreReportsFailing();
        QVERIFY(state->nodeRecheckPending());
        QVERIFY(testsEnded());
        QVERIFY(!state->nodeRecheckPending());
        QCOMPARE(view->calls, QStringList());
        QCOMPARE(state->statusKey, home_status::connected);
        const qsizetype fetched = service->requests().size();

        // The second notice is heard, and its run goes as the row says.
        answer(std::max(secondAnswer, 0), secondAnswer >= 0);
        coreReportsFailing();
        QVERIFY(state->nodeRecheckPending());
        QVERIFY(QTest::qWaitFor([&] { return service->requests().size() > fetched; }, 5000));
        if (userDisconnects) {
            QVERIFY(awaitTask(toggleConnection(QPointer<HomeState>(state.get()))));
            QVERIFY(!context().isTunneled());
        }
        QVERIFY(testsEnded());
        if (!staysUp)
            QVERIFY(QTest::qWaitFor([&] { return !context().isTunneled(); }, 5000));
        QCOMPARE(view->calls, dialogs);
        QCOMPARE(context().isTunneled(), staysUp);
        QCOMPARE(state->statusKey, statusKey);
        QCOMPARE(state->showsInternetUnverified(), unverifiedRow);
        QVERIFY(!state->nodeRecheckPending());
        // Later announcements tell nothing more.
        context().notifyListeners();
        QCOMPARE(view->calls, dialogs);
    }

    // A failure is told once per connection: a further notice on the same connection shows no
    // second dialog, while the new connection that a change of node makes may fail anew.
    void eachConnectionIsToldItsOwnFailure() {
        QVERIFY(connectVerified());
        answer(0, false);
        coreReportsFailing();
        QVERIFY(testsEnded());
        QCOMPARE(view->calls, QStringList{kNodeFailed});
        coreReportsFailing();
        QVERIFY(testsEnded());
        QCOMPARE(view->calls, QStringList{kNodeFailed});

        // Another node: the connection goes through off and back on.
        QVERIFY(awaitTask(context().applyNodeSettings(), 10000));
        QVERIFY(context().isTunneled());
        QVERIFY(testsEnded());
        coreReportsFailing();
        QVERIFY(testsEnded());
        QCOMPARE(view->calls, QStringList(2, kNodeFailed));
    }

    // With the internet test off the core's word is all there is: a node it reports failing
    // leaves the plain "connected" (the row shows), offers another node, and a later run of the
    // test that is off does not take the failure back while the core still reports it.
    void withTheTestOffTheCoresWordShows_data() {
        QTest::addColumn<bool>("listed");
        QTest::newRow("switch off") << true;
        QTest::newRow("no test configured") << false;
    }

    void withTheTestOffTheCoresWordShows() {
        QFETCH(bool, listed);
        auto& settings = internetTestSettings();
        settings.enabled = false;
        if (!listed)
            settings.domains.clear();
        QVERIFY(awaitTask(context().connect()));
        QCOMPARE(context().internetState(), InternetState::Verified);
        QVERIFY(!state->showsInternetUnverified());

        coreReportsFailing();
        QCOMPARE(view->calls, QStringList{kNodeFailed});
        QCOMPARE(context().internetState(), InternetState::Failed);
        QVERIFY(state->showsInternetUnverified());
        QVERIFY(context().isTunneled());
        QVERIFY(!state->nodeRecheckPending());

        // The return to the foreground runs the test that is off.
        context().refreshConnectionState(std::nullopt, true, true);
        QCOMPARE(context().internetState(), InternetState::Failed);
        QVERIFY(state->showsInternetUnverified());
        QCOMPARE(view->calls, QStringList{kNodeFailed});
        // Nothing was fetched: the test is off.
        QCOMPARE(service->requests().size(), 0);
    }
};

TESK_TEST(NodeRecheckTest)
#include "tst_node_recheck.moc"
