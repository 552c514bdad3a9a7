/*
 * Checks the calls that change what a user has: redeeming points, checking in and switching the
 * plan. A test sets the service's answers, signs in, runs the call and then compares its result or
 * error with the user model and the log of requests. Rewards give their answer first and refresh
 * the user afterwards in the background, so those checks poll for the refresh, while the switch
 * installs the user record that comes with its own answer. The tests that read the first logged
 * request rely on signing in sending none.
 */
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

    // Points and the check-in hand on their answer and refresh the user behind it; a refusal is
    // thrown without a refresh.
    void rewardsRefreshTheUser_data() {
        // "points" chooses between redeeming points and checking in, and "refused" whether the
        // service turns the call down.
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
        QPointer<UserModel> users(fixture.users);
        // awaitTask rethrows what the task threw, so a refusal lands in the catch block and leaves
        // the answers empty.
        try {
            answers << *awaitTask(points ? redeemPoints(users, QStringLiteral("301"))
                                         : checkIn(users));
        } catch (...) {
            errors << messageOf(std::current_exception());
        }
        // Lists the paths in the order they arrived. Comparing the whole list catches an extra
        // request as well as a missing one.
        auto sent = [this] {
            QStringList sentPaths;
            for (const RecordedRequest& request : fixture.service->requests())
                sentPaths << QString::fromUtf8(request.path);
            return sentPaths;
        };
        if (refused) {
            QCOMPARE(errors, QStringList{"already checked in"});
            // Gives an unwanted refresh time to show up; a check made at once could pass before it
            // was sent.
            QTest::qWait(50);
            QCOMPARE(sent(), QStringList{paths.current});
        } else {
            QCOMPARE(answers.size(), 1);
            QCOMPARE(answers[0].value("reward", 0), 10);
            // The refresh is still under way when the reward's answer is handed over, so the test
            // polls for it. The expected log is exactly the reward's request followed by one
            // status request.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return sent() == QStringList{paths.current, "/api/v3/user/get"};
                },
                3000));
        }
        const Json params = fixture.service->requests().first().params();
        QCOMPARE(jsonString(params, "token"), QStringLiteral("session-token-1"));
        if (points)
            QCOMPARE(jsonString(params, "pid"), QStringLiteral("301"));
    }

    // The switch installs and stores the new record, counts as a status refresh, announces the
    // change, and disconnects when the new plan has run out.
    void switchInstallsTheRecord_data() {
        // "not flow" is the reason the service gives with a record whose plan has run out.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("disconnects");
        QTest::newRow("switched") << "" << 0;
        QTest::newRow("plan ran out") << "not flow" << 1;
    }
    void switchInstallsTheRecord() {
        QFETCH(QString, reason);
        QFETCH(int, disconnects);
        auto tunnel = std::make_shared<CountingTunnel>();
        // The counting tunnel has to be in place before the switch, which reaches the tunnel
        // through the app context.
        fixture.context->setTunnelOperations(tunnel);
        Json answer = statusAnswer(QStringLiteral("42"), QStringLiteral("alice"),
                                   QStringLiteral("switched-token"));
        answer["user"]["oid"] = "9002";
        // The answer keeps its user record although the status is "fail". With this reason the
        // switch still returns and installs the record, unlike the "not found oid" refusal in
        // refusedSwitchKeepsTheSession.
        if (!reason.isEmpty()) {
            answer["status"] = "fail";
            answer["reason"] = toStd(reason);
        }
        answerStore(*fixture.service, kPlanSwitchPaths,
                    [answer](const RecordedRequest&) { return FakeAnswer::json(answer); });
        fixture.signIn();
        // Fixes the time, so that the moment noted for the status refresh can be compared for
        // equality below.
        Clock::setNow(QDateTime::currentDateTimeUtc());
        // Created after signing in, so the changes that signing in announces are not counted.
        QSignalSpy changed(fixture.users, &UserModel::changed);
        const std::optional<User> received =
            awaitTask(switchPlan(fixture.users, QStringLiteral("9002")));
        QVERIFY(received);
        QCOMPARE(received->oid, std::optional<QString>(QStringLiteral("9002")));
        QCOMPARE(fixture.users->user()->token, QStringLiteral("switched-token"));
        QCOMPARE(fixture.users->lastStatusRefresh(), std::optional<QDateTime>(Clock::now()));
        // More than one announcement is fine; what matters is that listeners hear of the switch at
        // all.
        QVERIFY(changed.count() >= 1);
        // Reads the record back from the secure store, since a switch kept only in memory would be
        // lost at the next start.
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
        try {
            (void)awaitTask(switchPlan(fixture.users, QStringLiteral("9002")));
        } catch (...) {
            errors << messageOf(std::current_exception());
        }
        QCOMPARE(errors, QStringList{"not found oid"});
        QVERIFY(fixture.users->isSignedIn());
        // The old token shows that the refusal did not replace the signed-in user.
        QCOMPARE(fixture.users->user()->token, QStringLiteral("session-token-1"));
    }

    // A reward stands once the service granted it: its answer comes as soon as it is in, before
    // the status refresh behind it has even been answered; a refresh that fails is tried again
    // on its own, and one whose failure ends the session stops there, behind the signed-out
    // dialog.
    void refreshFailuresNeverHoldTheReward_data() {
        // An empty refusal stands for a service that is down, which is tried three times in all. A
        // refused token ends the session on the first try.
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("service down") << "" << 3;
        QTest::newRow("token refused") << "invalid token" << 1;
    }
    void refreshFailuresNeverHoldTheReward() {
        QFETCH(QString, refusal);
        QFETCH(int, refreshes);
        // Records the signed-out notice instead of showing it, so the test can count it.
        auto notice = install<RecordingSessionEndNotice>();
        answerStore(*fixture.service, kCheckInPaths, acceptingHandler({{"reward", 10}}));
        fixture.signIn();
        const QString statusPath = QStringLiteral("/api/v3/user/get");
        // The two failures differ in kind: a 503 may pass and is worth another try, while a "fail"
        // answer with "invalid token" is final.
        fixture.service->handle(statusPath, [refusal](const RecordedRequest&) {
            return refusal.isEmpty()
                       ? FakeAnswer::json(Json{{"message", "down"}}, 503)
                       : FakeAnswer::json(Json{{"status", "fail"}, {"reason", toStd(refusal)}});
        });
        // Shortened so that the retries fit into the waits below.
        rewardTimings().refreshRetryDelay = 20ms;
        bool done = false;
        int refreshesWhenDone = -1;
        auto task = checkIn(QPointer<UserModel>(fixture.users));
        // Counts the refreshes at the very moment the reward arrives. A count taken after the wait
        // could include later ones.
        task.then([&](const Json&) {
            done = true;
            refreshesWhenDone = int(fixture.service->requestsTo(statusPath).size());
        });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 3000));
        // Nothing waited for the refresh, let alone for a retry.
        QVERIFY(refreshesWhenDone <= 1);
        QVERIFY(QTest::qWaitFor(
            [&] { return fixture.service->requestsTo(statusPath).size() >= refreshes; }, 3000));
        // The retries stop at their count, or at once for a refused session.
        QTest::qWait(300);
        // The 300 ms above are fifteen times the retry delay, so a refresh beyond the expected
        // number would have shown up by now.
        QCOMPARE(int(fixture.service->requestsTo(statusPath).size()), refreshes);
        QCOMPARE(notice->shown, refusal.isEmpty() ? 0 : 1);
    }
};

TESK_TEST(UserRewardsTest)

#include "tst_user_rewards.moc"
