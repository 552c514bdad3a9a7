/*
 * Runs the loading of the plan upgrade screen against a fake store service and checks both what it
 * leaves in the shared UpgradeScreenState and what it tells the screen. The answers are set up
 * first; a test then calls loadUpgradeContext or loadUpgradeDiscount and lets the task end before
 * it looks at the state, the ScreenRecord and the requests that reached the service. ScreenRecord
 * takes the place of the real screen and keeps the calls it gets, so that a test can count them.
 */
#include "store/upgrade_context.h"

#include "store_fixture.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// The order carries a link of 2 while plan 12 in init() carries 3, so a test can tell which of the
// two a device count came from.
Json orderMap(const char* oid, const char* state, const char* app = "tesk") {
    return Json{{"app", app},     {"oid", oid}, {"pid", "12"},
                {"state", state}, {"link", 2},  {"paytime", "2024-05-01 10:00:00"}};
}

// What the screen was told.
struct ScreenRecord : UpgradeScreen {
    int rebuilds = 0;
    QList<PendingUpgradeRoute> routes;
    QList<Json> discounts;
    int failures = 0;
    int contextFailures = 0;
    // A test sets this to false to play a screen that closes while a request is still under way.
    bool mounted = true;

    bool isMounted() const override { return mounted; }
    void rebuild() override { ++rebuilds; }
    // Gives the first plan whose pid equals the wanted one, and none when nothing matches, so the
    // preselection in these tests depends on the pid and not on the place in the list.
    std::optional<Plan> pickDefaultPlan(const QList<Plan>& plans,
                                        const std::optional<QString>& pid) override {
        for (const Plan& plan : plans) {
            if (plan.pid == pid)
                return plan;
        }
        return std::nullopt;
    }
    void openPaymentPending(const PendingUpgradeRoute& route) override { routes << route; }
    void discountLoaded(const Json& answer) override { discounts << answer; }
    // The errors themselves are dropped: the tests check how often a failure was told, not which
    // one it was.
    void discountFailed(std::exception_ptr) override { ++failures; }
    void contextFailed(std::exception_ptr) override { ++contextFailures; }
};

} // namespace

class UpgradeContextTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;

    // Fills in the user and nothing else. A test that calls loadUpgradeDiscount directly, without
    // loadUpgradeContext before it, has to set currentOrder itself.
    std::shared_ptr<UpgradeScreenState> state() {
        auto screen = std::make_shared<UpgradeScreenState>();
        screen->currentUser = signedInUser();
        return screen;
    }

    void answerAccess(const Json& answer) {
        // The handler holds its own copy of the answer, since it runs later, when the caller's
        // Json may be gone.
        answerStore(*fixture.service, kAccessPaths,
                    [answer](const RecordedRequest&) { return FakeAnswer::json(answer); });
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        // The basic plan is listed first here, so finding VIP first after the load shows that the
        // loader reorders the list.
        answerPlans(*fixture.service,
                    Json::array({planEntry("12", "basic", "money", 1500, 1, {{"link", 3}}),
                                 planEntry("21", "vip", "money", 3000, 1)}));
        answerStore(*fixture.service, kUpgradeDiscountPaths, acceptingHandler({{"dynamic", "1"}}));
    }
    void cleanup() { fixture.tearDown(); }

    // An upgradable order loads the plans (VIP first), preselects its own plan with that
    // plan's devices, and asks for the discount once.
    void upgradableOrderLoadsPlansAndDiscount() {
        answerAccess(Json{{"status", "ok"}, {"access", orderMap("9001", "enable")}});
        auto screen = state();
        auto record = std::make_shared<ScreenRecord>();
        // awaitTask gives false when the task does not end in time, so the checks below see a
        // finished load.
        QVERIFY(awaitTask(
            loadUpgradeContext(screen, record, fixture.accesses.get(), fixture.store.get())));
        QVERIFY(screen->upgradable);
        QVERIFY(!screen->loading);
        QCOMPARE(screen->plans.size(), 2);
        QCOMPARE(screen->plans.first().pid, std::optional<QString>("21"));
        QVERIFY(screen->selectedPlan);
        QCOMPARE(screen->selectedPlan->pid, std::optional<QString>("12"));
        // 3 is the link of plan 12. A count taken from the order would be 2.
        QCOMPARE(screen->deviceCount, 3);
        QCOMPARE(record->discounts.size(), 1);
        // The plans, the selection and the discount reach the screen with a single rebuild.
        QCOMPARE(record->rebuilds, 1);
        const auto sent =
            fixture.service->requestsTo(QString::fromLatin1(kUpgradeDiscountPaths.current));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(jsonString(sent[0].params(), "upgrading_from_oid"), QStringLiteral("9001"));
        QCOMPARE(jsonString(sent[0].params(), "link"), QStringLiteral("3"));
        const auto access = fixture.service->requestsTo(QString::fromLatin1(kAccessPaths.current));
        QCOMPARE(jsonString(access[0].params(), "oid"), QStringLiteral("9001"));
        QCOMPARE(jsonString(access[0].params(), "include_upgrade_access"), QStringLiteral("true"));
    }

    // A pending upgrade payment goes to the payment pending screen before anything else loads;
    // a disabled, foreign or missing order is not upgradable.
    void ordersThatStopEarly_data() {
        // "pending" adds an upgrade order that awaits payment, and "plansLoaded" tells whether the
        // load gets as far as asking for the plans.
        QTest::addColumn<QString>("orderState");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("plansLoaded");
        QTest::newRow("pending payment") << "enable"
                                         << "tesk" << true << false;
        QTest::newRow("disabled") << "disable"
                                  << "tesk" << false << false;
        // This order is enabled but belongs to another app, which stops the load only after the
        // plans were requested. The other rows stop before that.
        QTest::newRow("other app") << "enable"
                                   << "other" << false << true;
        QTest::newRow("missing") << ""
                                 << "tesk" << false << false;
    }
    void ordersThatStopEarly() {
        QFETCH(QString, orderState);
        QFETCH(QString, app);
        QFETCH(bool, pending);
        QFETCH(bool, plansLoaded);
        Json answer = {{"status", "ok"}};
        // An empty state leaves "access" out altogether, so the service answers "ok" without an
        // order.
        if (!orderState.isEmpty())
            answer["access"] = orderMap("9001", toStd(orderState).c_str(), toStd(app).c_str());
        if (pending)
            answer["upgrade_access"] = orderMap("9002", "paying");
        answerAccess(answer);
        auto screen = state();
        auto record = std::make_shared<ScreenRecord>();
        QVERIFY(awaitTask(
            loadUpgradeContext(screen, record, fixture.accesses.get(), fixture.store.get())));
        QCOMPARE(record->routes.size(), pending ? 1 : 0);
        if (pending) {
            // The route names both orders: 9002 is the one waiting for payment, 9001 the one it
            // upgrades.
            QCOMPARE(record->routes[0].oid, QStringLiteral("9002"));
            QCOMPARE(record->routes[0].fromOid, QStringLiteral("9001"));
        } else {
            QVERIFY(!screen->upgradable);
            QVERIFY(!screen->loading);
        }
        QCOMPARE(fixture.service->requestsTo(QString::fromLatin1(kPlansPaths.current)).size(),
                 plansLoaded ? 1 : 0);
        // None of the rows may ask for a discount, not even the one that loads the plans.
        QVERIFY(fixture.service->requestsTo(QString::fromLatin1(kUpgradeDiscountPaths.current))
                    .isEmpty());
    }

    // An order that could not be fetched is a failure to tell, not an order that cannot be
    // upgraded.
    void unfetchedOrderIsAFailure() {
        // The request itself fails here, unlike the "missing" row above, where the service answers
        // properly but has no order to give.
        answerStore(*fixture.service, kAccessPaths,
                    [](const RecordedRequest&) { return FakeAnswer::empty(500); });
        auto screen = state();
        auto record = std::make_shared<ScreenRecord>();
        QVERIFY(awaitTask(
            loadUpgradeContext(screen, record, fixture.accesses.get(), fixture.store.get())));
        QCOMPARE(record->contextFailures, 1);
        QVERIFY(record->routes.isEmpty());
        // The loading mark has to be cleared on the failure path too, or the screen would stay
        // busy.
        QVERIFY(!screen->loading);
        QVERIFY(fixture.service->requestsTo(QString::fromLatin1(kUpgradeDiscountPaths.current))
                    .isEmpty());
    }

    // A discount asked for by the user waits while the screen loads; "pid" and "link" go only
    // when there is a plan and a count.
    void discountWaitsWhileLoading() {
        auto screen = state();
        // The order is set by hand because loadUpgradeContext does not run here. No plan or device
        // count is set, which is what keeps "pid" and "link" out of the request.
        screen->currentOrder = parseOrder(orderMap("9001", "enable"));
        auto record = std::make_shared<ScreenRecord>();
        screen->loading = true;
        // The task ends even though loading is set; it just hands over no discount.
        QVERIFY(awaitTask(loadUpgradeDiscount(screen, record, fixture.accesses.get())));
        QVERIFY(record->discounts.isEmpty());
        screen->loading = false;
        QVERIFY(awaitTask(loadUpgradeDiscount(screen, record, fixture.accesses.get())));
        // Two calls give one answer, so the call made during loading was dropped and not queued
        // for later.
        QCOMPARE(record->discounts.size(), 1);
        QCOMPARE(record->rebuilds, 2);
        QVERIFY(!screen->loading);
        const Json sent = fixture.service->requests().last().params();
        QVERIFY(!sent.contains("pid"));
        QVERIFY(!sent.contains("link"));
    }

    // The screen goes away while the discount is under way: the answer, good or bad, then
    // touches nothing.
    void discountAfterTheScreenWentAway_data() {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("discount") << true;
        QTest::newRow("failure") << false;
    }
    void discountAfterTheScreenWentAway() {
        QFETCH(bool, accepted);
        // The gate holds the answer back, so the test decides when it arrives: after the request
        // was sent and after the screen went away.
        auto gate = std::make_shared<AnswerGate>();
        answerStore(*fixture.service, kUpgradeDiscountPaths,
                    [gate, accepted](const RecordedRequest&) {
                        FakeAnswer answer = FakeAnswer::json(
                            accepted ? Json{{"status", "ok"}, {"dynamic", "1"}}
                                     : Json{{"status", "fail"}, {"reason", "no discount"}});
                        answer.gate = gate;
                        return answer;
                    });
        auto screen = state();
        screen->currentOrder = parseOrder(orderMap("9001", "enable"));
        auto record = std::make_shared<ScreenRecord>();
        // Shared with the continuation, which may still run after a failed check has already left
        // this function.
        auto done = std::make_shared<bool>(false);
        loadUpgradeDiscount(screen, record, fixture.accesses.get()).then([done] { *done = true; });
        const QString path = QString::fromLatin1(kUpgradeDiscountPaths.current);
        // Waits until the request has reached the service. Closing the screen earlier would test a
        // call that had not started yet.
        QTRY_COMPARE(fixture.service->requestsTo(path).size(), 1);
        // Rebuilds made before the screen went away are allowed, so the count is taken here and
        // compared again at the end.
        const int rebuilds = record->rebuilds;
        // This has to come before the gate opens, or the answer could still find the screen
        // mounted.
        record->mounted = false;
        gate->open();
        QTRY_VERIFY(*done);
        QVERIFY(record->discounts.isEmpty());
        QCOMPARE(record->failures, 0);
        QCOMPARE(record->rebuilds, rebuilds);
    }
};

TESK_TEST(UpgradeContextTest)

#include "tst_upgrade_context.moc"
