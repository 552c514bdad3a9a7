/*
 * Runs the client's own store requests against a fake service whose sales are played by DemoStore,
 * and checks the prices, the orders, my plans and the account's standing. Before each test or data
 * row, init starts the fixture and puts a new DemoStore on its service, so orders made in one row
 * do not reach the next. Most flows check out, take the order id from the answer, poll that order
 * until it settles, then compare the listed orders with what the demo reports for the account.
 * Orders settle by the number of checks made, so the count of polls in a test matters.
 */
#include "account/account_requests.h"
#include "api/api_errors.h"
#include "api/remote_config.h"
#include "core/localisation.h"
#include "store/access_model.h"
#include "store/order.h"
#include "store/plan.h"
#include "store/store_requests.h"

#include "store_fixture.h"

#include "support/demo_store.h"
#include "support/fake_rewards.h"
#include "support/fake_store.h"
#include "support/test_main.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kTokenA = QStringLiteral("token-a");
const QString kTokenB = QStringLiteral("token-b");

// DemoStore is handed this function to turn a request's token into an account. A token that is
// neither of the two above gives a null string, which is how the "no-session" row of
// checkoutRefusal comes to be refused.
QString accountOf(const QString& token) {
    if (token == kTokenA)
        return QStringLiteral("account-a");
    if (token == kTokenB)
        return QStringLiteral("account-b");
    return {};
}

// In seconds, the unit in which order lengths and ends are compared here. Plan lengths are
// compared in minutes instead, so this constant does not fit them.
constexpr qint64 kDay = 24 * 60 * 60;

// What the store sends for a plan, as the checkout and the coupon check build it: "link" the
// devices above the plan's own.
Json planParams(const QStringList& coupons, const QString& extraDevices = QStringLiteral("0"),
                const QString& pid = QStringLiteral("101")) {
    // The plan id and the device count travel as strings. Plan 101 has two devices of its own, so
    // extraDevices "1" asks for three in total.
    return Json{{"pid", toStd(pid)},
                {"currency", nullptr},
                {"link", toStd(extraDevices)},
                {"coupons", jsonList(coupons)}};
}

// Whether two times are the same to the second the service writes them in.
bool sameSecond(const QDateTime& a, const QDateTime& b) {
    // The slack is needed because a test reads its own clock after the service has written the
    // time, and a second may tick over in between.
    return qAbs(a.secsTo(b)) <= 1;
}

// The order's state as the pending screen's check reads it; "<none>" without an order.
QString polledState(AccessModel& accesses, const QString& oid, const QString& token) {
    // Each call is itself one of the checks that bring a pending order closer to settling, so call
    // it exactly as often as the test means to poll.
    std::optional<OrderWithUpgrade> answer;
    try {
        answer = awaitTask(accesses.fetchOrderWithUpgrade(oid, token, false));
    } catch (...) {
        // A refusal thrown while waiting ends in the same text as an answer without an order, so a
        // test can compare one string and needs no handler of its own.
        return QStringLiteral("<none>");
    }
    if (!answer || !answer->order)
        return QStringLiteral("<none>");
    return answer->order->state.value_or(QStringLiteral("<no state>"));
}

} // namespace

// The sales of the demo service, read through the client's own requests.
class DemoSalesTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;
    // Null until init has run, and made anew for each test function and data row.
    std::unique_ptr<DemoStore> demo;

    // Opens an order and returns the service's answer, or a null Json when there is none. A
    // refusal is not caught and leaves as ServerReasonException, so tests that expect one call
    // requestPayment themselves.
    Json checkout(const QString& method, const QString& token = kTokenA,
                  const Json& params = planParams({})) {
        return awaitTask(requestPayment(fixture.client, token, method, params)).value_or(Json());
    }

    // The order of `oid` once the pending screen's checks settled it.
    Order settled(const QString& oid) {
        // These polls use up the pending phase; their results do not matter. The read after the
        // loop is the first one to see the final state, "enable" or "timeout".
        for (int poll = 0; poll < kDemoPendingPolls; ++poll)
            (void)polledState(*fixture.accesses, oid, kTokenA);
        const std::optional<OrderWithUpgrade> answer =
            awaitTask(fixture.accesses->fetchOrderWithUpgrade(oid, kTokenA, false));
        // Without an order the caller gets an empty one, whose state is unset and so fails the
        // comparisons with "enable" or "timeout".
        return answer && answer->order ? *answer->order : Order();
    }

    // The account's orders as my plans lists them, by order id.
    QHash<QString, Order> myPlans(const QString& token = kTokenA) {
        // A missing answer or a missing "accesses" list gives an empty hash and no error, so tests
        // must also check that the ids they expect are there.
        const Json answer = awaitTask(fetchAccesses(fixture.client, token)).value_or(Json());
        QHash<QString, Order> orders;
        for (const Json& entry : answer.value("accesses", Json::array())) {
            const Order order = parseOrder(entry);
            // An entry without an id is filed under the empty string, and of two entries with the
            // same id the later one wins.
            orders.insert(order.oid.value_or(QString()), order);
        }
        return orders;
    }

private slots:
    void init() {
        // The service has to be running before the demo is built on it. QVERIFY returns from init
        // when setUp fails, so the service is then not dereferenced.
        QVERIFY(fixture.setUp());
        demo = std::make_unique<DemoStore>(*fixture.service, accountOf);
    }
    void cleanup() {
        // The fixture goes down before the demo is dropped, so the demo exists for as long as the
        // fixture is up.
        fixture.tearDown();
        demo.reset();
    }

    void paymentMethodsOffered() {
        // The demo's payment settings are served as the remote configuration, so the test reads
        // them along the same request path as the client.
        fixture.service->answer(
            QStringLiteral("/api/v3/configurations"),
            FakeAnswer::json(Json{{"status", "ok"}, {"config", demoPaymentConfig()}}));
        const Json answer =
            awaitTask(requestRemoteConfig(fixture.client, QString(), false, QString()))
                .value_or(Json());
        const Json config = answer.value("config", Json::object());
        // The methods come as one string joined by "|". Comparing lists checks their order as well
        // as their names.
        QCOMPARE(jsonString(config, "payment_methods").split(u'|'),
                 QStringList({"alipay", "wechat", "usdt"}));
        QCOMPARE(jsonString(config, "rec_payment_methods").split(u'|'), QStringList({"alipay"}));
    }

    // Plan "101" costs 15.00 for its two devices; a third costs half as much again.
    void couponCheck_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("extraDevices");
        QTest::addColumn<bool>("rejected");
        // Prices are in hundredths, so 15.00 is 1500. QtTest wants the exact column type, hence
        // the qint64 braces in the rows; a plain int would stop the test with a type mismatch.
        QTest::addColumn<qint64>("finalRmb");
        // The code takes a tenth off the whole sum, extra devices included. Two devices: 1500 less
        // 150 is 1350. Three: 1500 + 750 = 2250, less 225 is 2025. Twelve: 1500 + 10 * 750 = 9000,
        // less 900 is 8100.
        QTest::newRow("demo code") << "DEMO10"
                                   << "0" << false << qint64{1350};
        QTest::newRow("demo code, a third device") << "DEMO10"
                                                   << "1" << false << qint64{2025};
        QTest::newRow("demo code, ten more devices") << "DEMO10"
                                                     << "10" << false << qint64{8100};
        // The price in this row is only a filler, as couponCheck does not compare prices for a
        // rejected code.
        QTest::newRow("other code") << "SAVE50"
                                    << "0" << true << qint64{0};
    }
    void couponCheck() {
        QFETCH(QString, code);
        QFETCH(QString, extraDevices);
        QFETCH(bool, rejected);
        QFETCH(qint64, finalRmb);
        const Json answer = awaitTask(requestCouponValidation(fixture.client, kTokenA,
                                                              planParams({code}, extraDevices)))
                                .value_or(Json());
        // A rejected coupon comes back as a normal answer with "invalid_coupons" filled, not as an
        // exception. The contains test must come first, because reading a missing key of a const
        // Json is undefined.
        QCOMPARE(answer.contains("invalid_coupons") && !answer["invalid_coupons"].is_null(),
                 rejected);
        if (!rejected)
            QCOMPARE(answer["final_prices"].value("rmb", qint64{0}), finalRmb);
    }

    // Each method's checkout opens its order, which stays pending for three checks and then
    // settles; the pay address is the demo's own page.
    void checkoutThenPolls_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("settled");
        QTest::newRow("browser") << "alipay"
                                 << ""
                                 << "enable";
        QTest::newRow("qr code") << "wechat"
                                 << "qrcode"
                                 << "enable";
        QTest::newRow("times out") << "usdt"
                                   << ""
                                   << "timeout";
    }
    void checkoutThenPolls() {
        QFETCH(QString, method);
        QFETCH(QString, mode);
        // This local hides the helper method settled, so the polls are written out below; that
        // also lets the test check the state at each of them.
        QFETCH(QString, settled);
        const Json answer = checkout(method);
        const QString oid = jsonString(answer, "oid");
        QVERIFY(!oid.isEmpty());
        QCOMPARE(jsonString(answer, "method"), method);
        QCOMPARE(jsonString(answer, "mode"), mode);
        QCOMPARE(jsonString(answer, "payurl"),
                 fixture.service->baseUrl() + QStringLiteral("/demo-pay?order=") + oid);
        // The order must read "paying" for all kDemoPendingPolls checks, and the single check
        // after the loop must already see the final state.
        for (int poll = 0; poll < kDemoPendingPolls; ++poll)
            QCOMPARE(polledState(*fixture.accesses, oid, kTokenA), QStringLiteral("paying"));
        QCOMPARE(polledState(*fixture.accesses, oid, kTokenA), settled);
    }

    void payPageSaysDemoPayment() {
        const QString payUrl = jsonString(checkout(QStringLiteral("alipay")), "payurl");
        QNetworkAccessManager network;
        // The reply is declared after the manager and so is destroyed before it, which keeps the
        // manager from deleting it a second time.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(payUrl))));
        // The request only makes progress in the event loop, so a spy set up here, before wait
        // runs that loop, cannot miss the signal.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(
            reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith("text/html"));
        QVERIFY(reply->readAll().contains("demo payment"));
    }

    void ordersAreUniqueAndTheirAccounts() {
        const QString first = jsonString(checkout(QStringLiteral("alipay")), "oid");
        const QString second = jsonString(checkout(QStringLiteral("alipay")), "oid");
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        // The other account's token gets no order at all, and the owner still reads it as pending
        // afterwards.
        QCOMPARE(polledState(*fixture.accesses, first, kTokenB), QStringLiteral("<none>"));
        QCOMPARE(polledState(*fixture.accesses, first, kTokenA), QStringLiteral("paying"));
    }

    void checkoutRefusal_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no session") << "no-session"
                                    << ""
                                    << "invalid token";
        QTest::newRow("other code") << kTokenA << "SAVE50"
                                    << "invalid coupon";
    }
    void checkoutRefusal() {
        QFETCH(QString, token);
        QFETCH(QString, coupon);
        QFETCH(QString, reason);
        const QStringList coupons = coupon.isEmpty() ? QStringList() : QStringList{coupon};
        // This start value remains if the checkout goes through, so an unexpected success fails
        // the comparison with a readable text. Exceptions of other types are not caught and fail
        // the test.
        QString refusal = QStringLiteral("<accepted>");
        try {
            (void)awaitTask(requestPayment(fixture.client, token, QStringLiteral("alipay"),
                                           planParams(coupons)));
        } catch (const ServerReasonException& refused) {
            refusal = refused.message().value_or(QStringLiteral("<no reason>"));
        }
        // The message is compared with the translated text for the reason, so this covers the
        // mapping from the service's reason to what the user reads.
        QCOMPARE(refusal, translate(paymentReasonKey(reason)));
    }

    // A checkout charges what the store shows: the devices chosen, less the coupon.
    void checkoutCharges_data() {
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("extraDevices");
        QTest::addColumn<qint64>("charged");
        // The same sums as in couponCheck_data: 1500 for two devices, 2250 for three, and 2250
        // less a tenth is 2025.
        QTest::newRow("the plan's own devices") << ""
                                                << "0" << qint64{1500};
        QTest::newRow("a third device") << ""
                                        << "1" << qint64{2250};
        QTest::newRow("a third device and the coupon") << "DEMO10"
                                                       << "1" << qint64{2025};
    }
    void checkoutCharges() {
        QFETCH(QString, coupon);
        QFETCH(QString, extraDevices);
        QFETCH(qint64, charged);
        const QStringList coupons = coupon.isEmpty() ? QStringList() : QStringList{coupon};
        const Json answer =
            checkout(QStringLiteral("usdt"), kTokenA, planParams(coupons, extraDevices));
        // The checkout's amount is a string at 10000 times the order's rmb figure: a charge of
        // 2025 must read "20250000".
        QCOMPARE(jsonString(answer, "amount"), QString::number(charged * 10000));
        const std::optional<OrderWithUpgrade> order = awaitTask(
            fixture.accesses->fetchOrderWithUpgrade(jsonString(answer, "oid"), kTokenA, false));
        QVERIFY(order && order->order);
        QCOMPARE(order->order->rmb, charged);
    }

    // Each plan lasts what its name says.
    void planLengths_data() {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("days");
        // The name serves both as the row's title and as the expected display name.
        const struct {
            const char* pid;
            const char* name;
            qint64 days;
        } rows[] = {{"101", "Monthly", 30},           {"102", "Quarterly", 90},
                    {"103", "Yearly", 365},           {"201", "VIP monthly", 30},
                    {"202", "VIP yearly", 365},       {"301", "One day for points", 1},
                    {"302", "One week for points", 7}};
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.pid << row.name << row.days;
    }
    void planLengths() {
        QFETCH(QString, pid);
        QFETCH(QString, name);
        QFETCH(qint64, days);
        const Json answer =
            awaitTask(fetchPlans(fixture.client, QString(), kTokenA)).value_or(Json());
        std::optional<Plan> found;
        for (const Json& entry : answer.value("prices", Json::array())) {
            const Plan plan = parsePlan(entry);
            if (plan.pid == pid)
                found = plan;
        }
        // If no listed plan has this id, the test stops here, before the optional is dereferenced.
        QVERIFY(found);
        QCOMPARE(planDisplayName(*found), name);
        // Plans count in minutes.
        QCOMPARE(found->time, days * 24 * 60);
        QCOMPARE(found->bonusTime, qint64{0});
    }

    // A paid order joins my plans as the plan the account is on, for the devices bought, and the
    // account's time left is the plan's length; an order that never arrives changes nothing.
    void paidOrderShowsInMyPlans_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("paid");
        QTest::newRow("paid") << "alipay" << true;
        QTest::newRow("never paid") << "usdt" << false;
    }
    void paidOrderShowsInMyPlans() {
        QFETCH(QString, method);
        QFETCH(bool, paid);
        // Taken before the checkout, since it is the baseline for both outcomes: unchanged after a
        // timeout, and the earlier order to look up after a payment.
        const DemoStanding before = demo->standing(QStringLiteral("account-a"));
        const QString oid = jsonString(
            checkout(method, kTokenA, planParams({}, QStringLiteral("1"), QStringLiteral("102"))),
            "oid");
        QVERIFY(!oid.isEmpty());
        QCOMPARE(settled(oid).state, paid ? std::optional<QString>(QStringLiteral("enable"))
                                          : std::optional<QString>(QStringLiteral("timeout")));
        const QHash<QString, Order> plans = myPlans();
        const DemoStanding after = demo->standing(QStringLiteral("account-a"));
        QCOMPARE(plans.contains(oid), paid);
        // An order that timed out is not listed, so the checks below do not apply; the account
        // must still be on its old order with the same end.
        if (!paid) {
            QCOMPARE(after.oid, before.oid);
            QCOMPARE(after.planEnd, before.planEnd);
            return;
        }
        const Order& order = plans[oid];
        QCOMPARE(order.state, std::optional<QString>(QStringLiteral("enable")));
        QCOMPARE(order.name, QStringLiteral("Quarterly"));
        // One extra device on top of the plan's own two.
        QCOMPARE(order.link, qint64{3});
        QCOMPARE(order.rmb, qint64{5850});
        // An order's length is in seconds, here 90 * 86400 = 7776000, while the same plan's length
        // is 129600 minutes.
        QCOMPARE(order.time, 90 * kDay);
        // Worked out after the order settled, so it can lie slightly behind the service's own
        // time; hence sameSecond and not an exact comparison.
        const QDateTime end = QDateTime::currentDateTimeUtc().addDays(90);
        QVERIFY(order.end && sameSecond(*order.end, end));
        QCOMPARE(after.oid, oid);
        QCOMPARE(after.type, QStringLiteral("regular"));
        QVERIFY(sameSecond(after.planEnd, end));
        // The order the account was on stays usable, to switch back to.
        QCOMPARE(plans[before.oid].state, std::optional<QString>(QStringLiteral("enable")));
        // Another account's list is its own.
        QVERIFY(!myPlans(kTokenB).contains(oid));
    }

    // The upgrade screen reads the order it upgrades as my plans lists it.
    void orderQueryIsTheListedOrder_data() {
        QTest::addColumn<QString>("oid");
        QTest::newRow("current") << kDemoUpgradableOid;
        QTest::newRow("used up") << kDemoExpiredOid;
    }
    void orderQueryIsTheListedOrder() {
        QFETCH(QString, oid);
        const std::optional<OrderWithUpgrade> answer =
            awaitTask(fixture.accesses->fetchOrderWithUpgrade(oid, kTokenA, true));
        QVERIFY(answer && answer->order);
        // An id that is not listed would give an empty order here, and its fields would then be
        // compared with the queried ones.
        const Order listed = myPlans().value(oid);
        QCOMPARE(answer->order->name, listed.name);
        QCOMPARE(answer->order->state, listed.state);
        QCOMPARE(answer->order->link, listed.link);
        QCOMPARE(answer->order->end, listed.end);
        QCOMPARE(answer->order->pid, listed.pid);
    }

    // An upgrade pays the new plan's devices less the trade-in, as the screen showed it, and the
    // new order replaces the one it upgrades in my plans and in the account's time left.
    void upgradeReplacesTheOrder() {
        const QString from = QString::fromLatin1(kDemoUpgradableOid);
        // The discount request takes the total number of devices, 3, while the checkout below
        // takes only the extra ones, "1". Both mean the same purchase.
        const Json discount = awaitTask(requestUpgradeDiscount(fixture.client, from, kTokenA,
                                                               QStringLiteral("202"), 3))
                                  .value_or(Json());
        const qint64 shown = discount.value("price", Json::object()).value("rmb", qint64{-1});
        // In whole numbers 24900 * 3 / 2 is 37350, from which the trade-in is taken. The -1
        // default makes a missing price show up as -1.
        QCOMPARE(shown, qint64{24900 * 3 / 2 - kDemoTradeIn});
        Json params = planParams({}, QStringLiteral("1"), QStringLiteral("202"));
        // An upgrade is sent without the coupons key and names the order it replaces instead.
        params.erase("coupons");
        params["upgrading_from_oid"] = toStd(from);
        const QString oid = jsonString(checkout(QStringLiteral("wechat"), kTokenA, params), "oid");
        QVERIFY(!oid.isEmpty());
        const Order order = settled(oid);
        QCOMPARE(order.rmb, shown);
        const QHash<QString, Order> plans = myPlans();
        QCOMPARE(plans[oid].state, std::optional<QString>(QStringLiteral("enable")));
        QCOMPARE(plans[oid].link, qint64{3});
        QCOMPARE(plans[oid].pid, std::optional<QString>(QStringLiteral("202")));
        QCOMPARE(plans[from].state, std::optional<QString>(QStringLiteral("disable")));
        const DemoStanding after = demo->standing(QStringLiteral("account-a"));
        QCOMPARE(after.oid, oid);
        QCOMPARE(after.type, QStringLiteral("vip"));
        // The end is a full year from now: what was left of the old order is traded for the lower
        // price and not added to the time.
        QVERIFY(sameSecond(after.planEnd, QDateTime::currentDateTimeUtc().addDays(365)));
        // The replaced order is upgraded once.
        QVERIFY_THROWS_EXCEPTION(ServerReasonException,
                                 (void)awaitTask(requestPayment(fixture.client, kTokenA,
                                                                QStringLiteral("wechat"), params)));
    }

    // A redeemed card's days go to the plan the account is on, in my plans and its time left.
    void redeemedDaysLengthenThePlan_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("days");
        QTest::newRow("demo card") << QString::fromLatin1(kDemoRedeemCode) << kDemoRedeemDays;
        QTest::newRow("unknown card") << "DEMO-NOTHING" << qint64{0};
    }
    void redeemedDaysLengthenThePlan() {
        QFETCH(QString, code);
        QFETCH(qint64, days);
        const QString current = QString::fromLatin1(kDemoUpgradableOid);
        const std::optional<QDateTime> before = myPlans()[current].end;
        QVERIFY(before);
        // The unknown card is expected to be refused. The refusal is swallowed because the test
        // judges by the plan's end, which must then have moved by 0 seconds.
        try {
            (void)awaitTask(requestRedeem(fixture.client, kTokenA, code));
        } catch (const ServerReasonException&) {
        }
        const std::optional<QDateTime> after = myPlans()[current].end;
        QVERIFY(after);
        // Both ends come from the service's list and not from a clock read here, so the difference
        // must match to the second.
        QCOMPARE(before->secsTo(*after), days * kDay);
        QVERIFY(sameSecond(demo->standing(QStringLiteral("account-a")).planEnd, *after));
    }
};

// The class is declared with Q_OBJECT in a source file, so the .moc include below has to follow
// it; without that its meta-object code is missing and the test does not link.
TESK_TEST(DemoSalesTest)
#include "tst_demo_sales.moc"
