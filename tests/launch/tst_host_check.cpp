/*
 * Runs the start-up host check, the check the user asks for and the consent loop against loopback
 * hubs, and asserts what the user then sees and what state is left. A test sets up the fixture
 * with its hub addresses first, since that call replaces settings and preferences; what the test
 * stores comes after it. Most tests then show home and start the check, which does nothing without
 * a screen. Results are read from the dialog on top, the chosen host and the requests the service
 * recorded. Whether a check runs is known process-wide, so clean-up waits for it to end before the
 * fixture goes.
 */
#include "ui/button_style.h"
#include "ui/host_state.h"

#include "launch_fixture.h"

#include "support/press.h"
#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

class HostCheckTest : public QObject {
    Q_OBJECT

    LaunchFixture fixture;

    // The root view with the start-up already behind it, so that the checks run over home.
    void showHome() {
        // Both marks are set before the root is shown, because the start-up screen starts the
        // launch once it is up. Set later, a launch of its own could look for hosts and open
        // dialogs next to the check under test.
        startupCompleter().complete();
        launchState().started = true;
        fixture.showRoot();
        QVERIFY(
            QTest::qWaitFor([&] { return fixture.currentPath() == QStringLiteral("/"); }, 5000));
    }

private slots:
    // Qt Test calls this after each test, passed or failed, so a check left running by an early
    // return also ends before the fixture's root and settings are taken down.
    void cleanup() {
        // No check of this test may outlive it.
        QVERIFY(QTest::qWaitFor([] { return !hostCheckRunning(); }, 20000));
        fixture.tearDown();
    }

    // A hub that answers becomes the chosen host, the stored custom host is dropped and the
    // configuration is fetched again, with the success dialog at the end.
    void foundHostReinitialises() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        // Names under .invalid are reserved and do not resolve, so the host found below can only
        // come from the hub list.
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("host"), "http://x.invalid")));
        showHome();

        bool done = false;
        runStartupHostCheck().then([&] { done = true; });
        // The task runs up to its first suspension inside the call, so the running state and the
        // busy dialog are there without a turn of the event loop.
        QVERIFY(hostCheckRunning());
        QVERIFY(fixture.topDialog<MessageDialog>());
        QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
        QVERIFY(!hostCheckRunning());
        QVERIFY(apiEnvironment().hostChosen);
        QCOMPARE(apiEnvironment().chosenHost, service->baseUrl());
        QVERIFY(!fixture.preferences().hasPreference(QStringLiteral("host")));
        QVERIFY(!service->requestsTo(QStringLiteral("/api/v3/configurations")).isEmpty());
        // The busy dialog is a MessageDialog too; the object name is what tells the result from
        // it.
        auto* result = fixture.waitDialog<MessageDialog>(QStringLiteral("resultDialog"));
        QVERIFY(result);
        QCOMPARE(result->titleLabel()->text(), translate(QStringLiteral("host_get_success_title")));
    }

    void identityResetGoesHome() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        // Stored only to be lost: its absence at the end shows that the reset cleared preferences
        // and did not just look for a host.
        QVERIFY(
            awaitTask(fixture.preferences().setPreference(QStringLiteral("hideDNSModeTip"), true)));
        showHome();
        // Leaves home first, so that the "/" waited for below has to come from the check and not
        // from showHome().
        navigator()->push(QStringLiteral("/about"));
        QCOMPARE(fixture.currentPath(), QStringLiteral("/about"));
        // The page bar's second button.
        runHostCheck(false);
        QVERIFY(
            QTest::qWaitFor([&] { return fixture.currentPath() == QStringLiteral("/"); }, 15000));
        QVERIFY(QTest::qWaitFor([] { return !hostCheckRunning(); }, 5000));
        QVERIFY(!fixture.preferences().hasPreference(QStringLiteral("hideDNSModeTip")));
        auto* result = fixture.waitDialog<MessageDialog>(QStringLiteral("resultDialog"));
        QVERIFY(result);
        QCOMPARE(result->titleLabel()->text(),
                 translate(QStringLiteral("brain_reset_success_title")));
    }

    // The default set-up has a single hub that refuses, so the summary has exactly one line.
    void noHostShowsTheSummary() {
        fixture.setUp();
        showHome();
        bool done = false;
        runStartupHostCheck().then([&] { done = true; });
        auto* failure = fixture.waitDialog<MessageDialog>(QStringLiteral("hostFailureDialog"));
        QVERIFY(failure);
        // The check counts as ended while its failure dialog is still open, which leaves the
        // dialog's button free to start another one.
        QVERIFY(!hostCheckRunning());
        QCOMPARE(failure->lines().size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        // Only the failure dialog is left: the busy dialog closed.
        QCOMPARE(dialogHost()->openCount(), 1);

        // Its title and button follow a change of language; the failures' messages stay.
        const QStringList messages = failure->lines();
        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        // The title is polled because it may follow the change late; once it has, the button is
        // expected to have changed with it.
        QTRY_COMPARE(failure->titleLabel()->text(), QStringLiteral("无法连接服务器"));
        QCOMPARE(failure->dismissButton()->text(), QStringLiteral("修复网络"));
        QCOMPARE(failure->lines(), messages);
        // The localisation model is shared by the whole run, so the language is put back for the
        // tests that follow.
        localeModelOf()->setLanguage(QStringLiteral("en"));
        QTRY_COMPARE(failure->titleLabel()->text(), QStringLiteral("No server reachable"));
        dialogHost()->top().close();
    }

    void retryRunsTheCheckAgain() {
        // A host that never answers fails by the time-out, not by a client error of the HTTP
        // layer: no repair is offered, and the button tries the hosts again.
        SilentHost silent;
        QVERIFY(silent.start());
        fixture.setUp({silent.baseUrl()});
        // Comes after setUp(), which sets 3000 ms here. The test relies on the hub list from
        // setUp() staying in force next to this one changed value.
        Settings::overlay(Json{{"hostProbeTimeoutMs", 1000}});
        showHome();
        detach(runStartupHostCheck());
        auto* failure = fixture.waitDialog<MessageDialog>(QStringLiteral("hostFailureDialog"));
        QVERIFY(failure);
        QCOMPARE(failure->dismissButton()->text(), translate(QStringLiteral("retry_hosts_check")));
        // Taken before the click, so that a higher count proves a new attempt: with 1 connection
        // so far, the retry has to make it 2.
        const int tries = silent.connectionCount();
        QVERIFY(test::userClick(failure->dismissButton()));
        QVERIFY(QTest::qWaitFor([&] { return silent.connectionCount() > tries; }, 10000));
        // Looked for only after the new connection was seen, since the first failure dialog bears
        // the same name.
        auto* again = fixture.waitDialog<MessageDialog>(QStringLiteral("hostFailureDialog"));
        QVERIFY(again);
        dialogHost()->top().close();
    }

    void repairButtonRepairsThenChecksTheHosts() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        Settings::overlay(Json{{"networkRepairSettleMs", 0}});
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        showHome();
        // A refused connection: a client error of the HTTP layer, so the repair is offered.
        const auto refused = awaitTask(pingHost(refusedHostAddress()));
        // Two levels: the outer value is empty when the ping did not end in time, the inner one
        // holds the failure. Both must be there before `**refused` is read.
        QVERIFY(refused && *refused);
        // The network is back by the time the repair retests the chosen host.
        chooseHost(service->baseUrl());
        apiEnvironment().hostChosen = true;
        detach(showHostFailureDialog(navigatorContext(), {**refused}));
        auto* failure = fixture.waitDialog<MessageDialog>(QStringLiteral("hostFailureDialog"));
        QVERIFY(failure);
        QCOMPARE(failure->dismissButton()->text(), translate(QStringLiteral("repair_network")));
        const auto pings = service->requestsTo(QStringLiteral("/api/v3/ping")).size();
        QVERIFY(test::userClick(failure->dismissButton()));

        QVERIFY(QTest::qWaitFor(
            [&] {
                // Searched among the dialog host's children and not on top, as the host check that
                // follows the repair may already have put a dialog over it.
                return dialogHost()->findChild<MessageDialog*>(
                    QStringLiteral("repairSuccessDialog"));
            },
            15000));
        QVERIFY(service->requestsTo(QStringLiteral("/api/v3/ping")).size() > pings);
        // Then the start-up host check finds the host again.
        auto* result = fixture.waitDialog<MessageDialog>(QStringLiteral("resultDialog"));
        QVERIFY(result);
        QCOMPARE(result->titleLabel()->text(), translate(QStringLiteral("host_get_success_title")));
    }

    void oneCheckAtATime() {
        SilentHost silent;
        QVERIFY(silent.start());
        fixture.setUp({silent.baseUrl()});
        Settings::overlay(Json{{"hostProbeTimeoutMs", 1000}});
        showHome();
        bool firstDone = false;
        // The silent host keeps this check busy until its probe times out, which leaves time to
        // call the second one meanwhile.
        runStartupHostCheck(true, true).then([&] { firstDone = true; });
        QVERIFY(hostCheckRunning());
        bool secondDone = false;
        runStartupHostCheck().then([&] { secondDone = true; });
        // The second returned at once and showed nothing.
        QVERIFY(QTest::qWaitFor([&] { return secondDone; }, 1000));
        QVERIFY(!firstDone);
        QCOMPARE(dialogHost()->openCount(), 0);
        QVERIFY(QTest::qWaitFor([&] { return firstDone; }, 20000));
        QVERIFY(!hostCheckRunning());
        // Silent: no failure dialog.
        QCOMPARE(dialogHost()->openCount(), 0);
    }

    // The root is never shown, so the check ends at once and sends no ping, although the hub would
    // answer.
    void nothingWithoutScreen() {
        auto service = startLaunchService();
        QVERIFY(service);
        fixture.setUp({service->baseUrl()});
        QVERIFY(awaitTask(runStartupHostCheck()));
        QVERIFY(!hostCheckRunning());
        QVERIFY(service->requestsTo(QStringLiteral("/api/v3/ping")).isEmpty());
    }

    void consentLoopWaitsForItsDialog() {
        fixture.setUp();
        // A screen without its dialog layer yet: the question cannot be shown.
        QWidget screen;
        setNavigatorContext(&screen);
        bool done = false;
        showPrivacyPolicy(std::nullopt).then([&] { done = true; });
        // Still here, and the event loop runs: the loop sleeps between tries.
        bool ticked = false;
        QTimer::singleShot(100, [&] { ticked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ticked; }, 2000));
        QVERIFY(!done);

        // Declared after `screen`, so it is destroyed before the widget it was built on.
        DialogHost host(&screen);
        setDialogHost(&host);
        QVERIFY(QTest::qWaitFor([&] { return host.openCount() == 1; }, 3000));
        QCOMPARE(host.top().dialog()->objectName(), QStringLiteral("privacyPolicyDialog"));
        // Any other answer asks again at once, never twice at the same time.
        host.top().close(QVariant(false));
        QVERIFY(QTest::qWaitFor([&] { return host.openCount() == 1; }, 3000));
        QCOMPARE(host.openCount(), 1);
        host.top().close(QVariant(true));
        QVERIFY(QTest::qWaitFor([&] { return startupCompleter().isCompleted(); }, 5000));
        QVERIFY(isPrivacyPolicyAgreed());
        host.closeAll();
        // Both process-wide pointers refer to locals of this test and are cleared before those are
        // destroyed.
        setDialogHost(nullptr);
        setNavigatorContext(nullptr);
    }
};

TESK_TEST(HostCheckTest)
#include "tst_host_check.moc"
