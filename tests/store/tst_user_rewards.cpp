#include "connection/app_context.h"
#include "core/clock.h"
#include "store/user_rewards.h"

#include "store_fixture.h"

#include "support/test_main.h"

#include <QSignalSpy>
#include <QTest>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

class UserRewardsTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;

private slots:
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() { fixture.tearDown(); }

    // Points and the check-in refresh the user after their request and hand on its answer; a
    // refusal goes to the failure callback without a refresh.
    void rewardsRefreshTheUser_data() {
        QTest::addColumn<bool>("points");
        QTest::addColumn<bool>("refused");
        QTest::newRow("points") << true << false;
        QTest::newRow("points refused") << true << true;
        QTest::newRow("check-in") << false << false;
        QTest::newRow("check-in refused") << false << true;
    }
    void rewardsRefreshTheUser() {
        QFETCH(bool, points);
        QFETCH(bool, refused);
        const StorePaths& paths = points ? kPointsRedeemPaths : kCheckInPaths;
        answerStore(*fixture.service, paths,
                    refused ? refusingHandler("already checked in")
                            : acceptingHandler({{"reward", 10}}));
        fixture.signIn();
        QList<Json> answers;
        QStringList errors;
        const AnswerCallback done = [&answers](const Json& answer) { answers << answer; };
        const ErrorCallback failed = [&errors](std::exception_ptr e) { errors << messageOf(e); };
        QPointer<UserModel> users(fixture.users);
        QVERIFY(awaitTask(points ? redeemPoints(users, failed, QStringLiteral("301"), done)
                                 : checkIn(users, failed, done)));
        QStringList sent;
        for (const RecordedRequest& request : fixture.service->requests())
            sent << QString::fromUtf8(request.path);
        if (refused) {
            QCOMPARE(errors, QStringList{"already checked in"});
            QCOMPARE(sent, QStringList{paths.current});
        } else {
            QCOMPARE(answers.size(), 1);
            QCOMPARE(answers[0].value("reward", 0), 10);
            QCOMPARE(sent, (QStringList{paths.current, "/api/v3/user/get"}));
        }
        const Json params = fixture.service->requests().first().params();
        QCOMPARE(jsonString(params, "token"), QStringLiteral("session-token-1"));
        if (points)
            QCOMPARE(jsonString(params, "pid"), QStringLiteral("301"));
    }

    // The switch installs and stores the new record, counts as a status refresh, announces the
    // change, and disconnects when the new plan has run out.
    void switchInstallsTheRecord_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("disconnects");
        QTest::newRow("switched") << "" << 0;
        QTest::newRow("plan ran out") << "not flow" << 1;
    }
    void switchInstallsTheRecord() {
        QFETCH(QString, reason);
        QFETCH(int, disconnects);
        auto tunnel = std::make_shared<CountingTunnel>();
        fixture.context->setTunnelOperations(tunnel);
        Json answer = statusAnswer(QStringLiteral("42"), QStringLiteral("alice"),
                                   QStringLiteral("switched-token"));
        answer["user"]["oid"] = "9002";
        if (!reason.isEmpty()) {
            answer["status"] = "fail";
            answer["reason"] = toStd(reason);
        }
        answerStore(*fixture.service, kPlanSwitchPaths,
                    [answer](const RecordedRequest&) { return FakeAnswer::json(answer); });
        fixture.signIn();
        Clock::setNow(QDateTime::currentDateTimeUtc());
        QSignalSpy changed(fixture.users, &UserModel::changed);
        std::optional<User> received;
        const UserCallback done = [&received](const User& user) { received = user; };
        QVERIFY(awaitTask(switchPlan(fixture.users, QStringLiteral("9002"), {}, done)));
        QVERIFY(received);
        QCOMPARE(received->oid, std::optional<QString>(QStringLiteral("9002")));
        QCOMPARE(fixture.users->user()->token, QStringLiteral("switched-token"));
        QCOMPARE(fixture.users->lastStatusRefresh(), std::optional<QDateTime>(Clock::now()));
        QVERIFY(changed.count() >= 1);
        const auto stored = fixture.stored(QStringLiteral("user"));
        QVERIFY(stored);
        QVERIFY(toJsonText(*stored).contains(QStringLiteral("switched-token")));
        QVERIFY(QTest::qWaitFor([&] { return tunnel->disconnects == disconnects; }, 2000));
        QCOMPARE(jsonString(fixture.service->requests().first().params(), "oid"),
                 QStringLiteral("9002"));
    }

    // A refused switch leaves the session as it was.
    void refusedSwitchKeepsTheSession() {
        answerStore(*fixture.service, kPlanSwitchPaths, refusingHandler("not found oid"));
        fixture.signIn();
        QStringList errors;
        const ErrorCallback failed = [&errors](std::exception_ptr e) { errors << messageOf(e); };
        bool called = false;
        const UserCallback done = [&called](const User&) { called = true; };
        QVERIFY(awaitTask(switchPlan(fixture.users, QStringLiteral("9002"), failed, done)));
        QCOMPARE(errors, QStringList{"not found oid"});
        QVERIFY(!called);
        QVERIFY(fixture.users->isSignedIn());
        QCOMPARE(fixture.users->user()->token, QStringLiteral("session-token-1"));
    }
};

TESK_TEST(UserRewardsTest)

#include "tst_user_rewards.moc"
