// The home screen end to end, as the client builds its root view: a run that agreed to the
// privacy policy reaches the home screen; a click on the connect button without a record offers
// the guest trial, its guest choice starts a guest session against the fake service, the free
// region of the node list (the TLS test node) is picked and the flow connects through the real
// tunnel core; once the internet test verified, the status reads "connected" and a page of an
// origin on loopback comes through the local proxy. A second click disconnects and frees the
// proxy port.

#include "app/startup_steps.h"
#include "connection/home_state.h"
#include "connection/native_binding.h"
#include "connection/node_list_access.h"
#include "connection/nodes_model.h"
#include "connection/screens/home_page.h"
#include "ui/button_style.h"

#include "connection_fixture.h"
#include "launch/launch_fixture.h"
#include "support/fake_lookups.h"
#include "support/fake_nodes.h"
#include "support/origin_server.h"
#include "support/press.h"
#include "support/test_main.h"
#include "support/test_node.h"

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

const char* kGuestPath = "/api/v3/guest/get";

// The guest session the service hands out; the test node lets exactly these credentials through.
constexpr char kGuestUid[] = "20001";
constexpr char kGuestToken[] = "guest-token-1";

Json guestAnswer() {
    return Json{{"status", "ok"},
                {"guest",
                 {{"token", {{"token", kGuestToken}, {"app", "tesk"}, {"uid", kGuestUid}}},
                  {"access",
                   {{"oid", "g1"},
                    {"type", "free"},
                    {"end", "2099-01-01 00:00:00"},
                    {"flow", 536870912}}}}}};
}

[[nodiscard]] bool clickConnect(HomePage* home) {
    return userClick(home->connectArea());
}

} // namespace

class HomeEndToEndTest : public QObject {
    Q_OBJECT

    LaunchFixture fixture;
    std::unique_ptr<connection::LocalProxyClient> proxy;

private slots:
    void initTestCase() {
        proxy = std::make_unique<connection::LocalProxyClient>();
        QVERIFY(proxy->port() != 0);
    }

    void cleanupTestCase() { proxy.reset(); }

    void cleanup() {
        if (QTest::currentTestFailed())
            qDebug().noquote() << fixture.log();
        // A connection a failed test left up goes before the root.
        if (auto context = registry().get<AppContext>(); context && context->isTunneled())
            (void)awaitTask(context->disconnect(), 30000);
        fixture.tearDown();
        nativeBindingOverrides().libraryPath = std::nullopt;
        nativeBindingOverrides().readinessDelay = std::nullopt;
        internetTestSettings() = InternetTestSettings();
        deviceIdentity() = DeviceIdentity();
    }

    void guestTrialFromTheConnectButtonConnectsThroughTheFreeRegion() {
        TestNode::Options credentials;
        credentials.uid = kGuestUid;
        credentials.token = kGuestToken;
        credentials.device = "test-device-0001";
        TestNode node(credentials);
        OriginServer origin;

        auto service = startLaunchService();
        QVERIFY(service);
        answerInternetTest(*service);
        answerConfig(*service,
                     Json{{"guest_mode_status", "true"},
                          {"internet_test_status",
                           {{"status", "true"},
                            {"domains", Json::array({toStd(internetTestAddress(*service))})},
                            {"on_fail_action", "disconnect"}}}});
        answerNodeList(*service, Json::array({nodeEntry("1", "free", "us", node.port())}));
        answerRegionNames(*service, Json{{"en", {{"us", "United States"}}}});
        service->answer(QString::fromLatin1(kGuestPath), FakeAnswer::json(guestAnswer()));

        // What the start-up does once the first window is up: the real core beside the
        // executable, bound into the context, on a machine that runs the proxy-only loop.
        bool bound = false;
        const auto bindCore = [&] {
            Settings::overlay(Json{{"nodeCaFile", node.caFile()}});
            deviceIdentity().proxyOnlyPlatform = true;
            nativeBindingOverrides().libraryPath = std::nullopt;
            nativeBindingOverrides().readinessDelay = 50ms;
            bound = awaitTask(startup::bindNativeLibrary(*fixture.context), 30000);
            deviceIdentity().deviceId = QString::fromStdString(credentials.device);
        };
        QVERIFY(fixture.launchAgreed(*service, bindCore));
        QVERIFY(bound);

        auto* home = qobject_cast<HomePage*>(fixture.root->router()->currentScreen());
        QVERIFY(home);
        auto nodes = registry().get<NodeListAccess>();
        QVERIFY(QTest::qWaitFor([&] { return nodes->hasNodes(); }, 15000));
        QVERIFY(!userModelOf()->user());
        HomeState* state = home->state();
        QCOMPARE(state->statusKey, home_status::disconnected);

        // Without a record the connect button offers the guest trial.
        QVERIFY(clickConnect(home));
        auto* trial = fixture.waitDialog<MessageDialog>(QStringLiteral("guestTrialDialog"));
        QVERIFY(trial);
        auto* guest = trial->findChild<StyledButton*>(QStringLiteral("guestTrial"));
        QVERIFY(guest);
        QVERIFY(userClick(guest));

        QVERIFY(QTest::qWaitFor([&] { return state->statusKey == home_status::connected; }, 60000));
        QCOMPARE(userModelOf()->userType(), QStringLiteral("guest"));
        QCOMPARE(service->requestsTo(QString::fromLatin1(kGuestPath)).size(), 1);
        auto model = registry().get<NodesModel>();
        QVERIFY(model->selection());
        QCOMPARE(model->selection()->type, QStringLiteral("free"));
        QCOMPARE(model->selection()->region, QStringLiteral("us"));
        QCOMPARE(fixture.context->internetState(), InternetState::Verified);
        // The test's request went through the tunnel to the service.
        QVERIFY(!service->requestsTo(QString::fromLatin1(kInternetTestPath)).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !state->isBusy; }, 10000));
        QCOMPARE(home->statusLabel()->text(), translate(home_status::connected));
        QCOMPARE(proxy->fetch(QString::fromStdString(origin.url("/hello"))),
                 std::optional<QByteArray>(QByteArray(OriginServer::kHello)));
        QVERIFY(!node.connects().empty());

        // The top-sites sheet came up after the connect; the user closes it first.
        if (dialogHost()->openCount() > 0) {
            QTest::keyClick(home->window()->windowHandle(), Qt::Key_Escape);
            QVERIFY(QTest::qWaitFor([] { return dialogHost()->openCount() == 0; }, 2000));
        }
        QVERIFY(clickConnect(home));
        QVERIFY(QTest::qWaitFor(
            [&] { return state->statusKey == home_status::disconnected && !state->isBusy; },
            30000));
        QVERIFY(!fixture.context->isTunneled());
        QCOMPARE(home->statusLabel()->text(), translate(home_status::disconnected));
        QVERIFY(!proxy->accepts());
    }
};

TESK_TEST(HomeEndToEndTest)
#include "tst_home_end_to_end.moc"
