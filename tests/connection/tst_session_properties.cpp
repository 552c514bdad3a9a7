#include "connection_fixture.h"

#include "account/user_model.h"
#include "api/api_environment.h"
#include "connection/app_context.h"

#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/process_state.h"
#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;
using tesk::test::RecordedRequest;
using tesk::test::connection::ConnectionScope;
using tesk::test::connection::FakeCore;

// The signed-in user's session reaches the tunnel core through the real user model: a status
// answer from the service installs the user, and the core receives its token and the name it
// signs in with.
class SessionPropertiesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionScope> scope;
    std::unique_ptr<FakeService> service;

    const FakeCore& fake() const { return FakeCore::complete(); }

private slots:
    void init() {
        scope = std::make_unique<ConnectionScope>();
        service = tesk::test::startHttpService();
        QVERIFY(service);
        tesk::test::useHost(service->baseUrl());
        QVERIFY(scope->bind(fake().path(), 10ms));
        QVERIFY(QTest::qWaitFor([&] { return !scope->context().nativeSign().isEmpty(); }, 15000));
        scope->setScreen(true);
        fake().reset();
    }

    void cleanup() {
        installUserModel(nullptr);
        service.reset();
        scope.reset();
    }

    void signedInUserReachesTheCore_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uid");
        QTest::newRow("user name") << "alice"
                                   << "alice";
        QTest::newRow("no name: the user id") << ""
                                              << "42";
    }
    void signedInUserReachesTheCore() {
        QFETCH(QString, name);
        QFETCH(QString, uid);
        Json user = {{"uid", "42"}, {"endtime", "2099-01-01 00:00:00"}};
        if (!name.isEmpty())
            user["name"] = toStd(name);
        service->answer(QStringLiteral("/api/v3/user/get"),
                        FakeAnswer::json(Json{{"status", "ok"},
                                              {"token", {{"token", "t0ken-77"}, {"id", 7}}},
                                              {"user", user}}));
        // The model the root installs is the session source the tunnel operations read.
        installUserModel(std::make_shared<UserModel>());
        UserStatusOptions options;
        options.token = QStringLiteral("t0ken-77");
        QVERIFY(awaitTask(userModelOf()->refreshUserStatus(options)));
        QCOMPARE(service->requestsTo(QStringLiteral("/api/v3/user/get")).size(), 1);

        const QStringList expected = {QStringLiteral("TunnelOption(Token=t0ken-77)"),
                                      QStringLiteral("TunnelOption(UID=") + uid + u')'};
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList calls = fake().callsOf({"TunnelOption"});
                return calls.contains(expected[0]) && calls.contains(expected[1]);
            },
            5000));
        // The push runs under the connection lock: one more waits until it has let go.
        QVERIFY(awaitTask(scope->context().pushTunnelProperties()));
    }
};

TESK_TEST(SessionPropertiesTest)
#include "tst_session_properties.moc"
