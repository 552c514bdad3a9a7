/*
 * Checks the steps between the store screens and the payment service: how many extra devices are
 * charged, what a checkout sends, when a coupon may be checked and what the check gives back. The
 * checkout and coupon calls take the chosen device count and the plan, and send only the
 * difference as link. The fake service answers them and keeps the requests, whose JSON bodies are
 * then compared key by key.
 */
#include "store/checkout.h"

#include "store_fixture.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// Makes a plan with pid "12" and then overwrites its device count, so that a row can choose any
// number, 0 included.
Plan planWithDevices(qint64 link) {
    Plan plan = parsePlan(planEntry("12", "basic", "money", 1500, 1));
    plan.link = link;
    return plan;
}

} // namespace

class CheckoutTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;

private slots:
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() { fixture.tearDown(); }

    // Only the devices above the plan's own count are paid for.
    void extraDevices_data() {
        // The result is the devices less those included, where 0 included counts as 1, and never
        // below zero. So 3 with 1 included gives "2", 0 with 2 gives "0" and not "-2", and 3 with
        // none named gives 3 - 1 = "2".
        QTest::addColumn<qint64>("devices");
        QTest::addColumn<qint64>("included");
        QTest::addColumn<QString>("link");
        QTest::newRow("two above") << qint64(3) << qint64(1) << "2";
        QTest::newRow("equal") << qint64(1) << qint64(1) << "0";
        QTest::newRow("fewer") << qint64(0) << qint64(2) << "0";
        // A plan that names no device count covers one.
        QTest::newRow("plan of no devices, one") << qint64(1) << qint64(0) << "0";
        QTest::newRow("plan of no devices, three") << qint64(3) << qint64(0) << "2";
    }
    void extraDevices() {
        QFETCH(qint64, devices);
        QFETCH(qint64, included);
        QFETCH(QString, link);
        QCOMPARE(extraDevicesText(devices, planWithDevices(included)), link);
    }

    // The store screen's checkout and the upgrade checkout go through the one payment path with
    // their parameters; the currency travels as null.
    void checkoutsSendTheirParameters() {
        answerStore(*fixture.service, kPaymentPaths, acceptingHandler({{"url", "https://pay"}}));
        // A QPointer turns null by itself when the model is destroyed, so the checkouts hold no
        // dangling pointer while they wait.
        QPointer<StoreModel> store(fixture.store.get());
        // The outer optional comes from awaitTask, the inner one from the checkout itself. Both
        // must be filled for a checkout to count as answered.
        QList<std::optional<std::optional<Json>>> answers;
        answers << awaitTask(checkoutPlan(store, nullptr, QStringList{"SPRING"}, 3,
                                          QStringLiteral("alipay"), planWithDevices(1)));
        answers << awaitTask(checkoutUpgrade(store, nullptr, 1, QStringLiteral("9001"),
                                             QStringLiteral("alipay"), planWithDevices(1)));
        // The same upgrade checkout without an old order. It must still go through, and the key
        // upgrading_from_oid has to be missing, not null.
        answers << awaitTask(checkoutUpgrade(store, nullptr, 1, std::nullopt,
                                             QStringLiteral("alipay"), planWithDevices(1)));
        for (const auto& answer : answers)
            QVERIFY(answer && *answer);
        // Only requests to the payment path are taken, in the order of the three calls, so the
        // indexes below match them.
        const auto sent = fixture.service->requestsTo(QString::fromLatin1(kPaymentPaths.current));
        QCOMPARE(sent.size(), 3);
        const Json plan = sent[0].json;
        QCOMPARE(jsonString(plan, "pid"), QStringLiteral("12"));
        QVERIFY(plan.contains("currency") && plan["currency"].is_null());
        // Three devices less the one included make 2; the upgrades ask for one device and so send
        // "0", not a missing key.
        QCOMPARE(jsonString(plan, "link"), QStringLiteral("2"));
        QVERIFY(plan["coupons"] == Json::array({"SPRING"}));
        QVERIFY(!plan.contains("upgrading_from_oid"));
        QCOMPARE(jsonString(sent[1].json, "upgrading_from_oid"), QStringLiteral("9001"));
        QCOMPARE(jsonString(sent[1].json, "link"), QStringLiteral("0"));
        // An upgrade takes no coupons, so the key is left out rather than sent as an empty list.
        QVERIFY(!sent[1].json.contains("coupons"));
        QVERIFY(!sent[2].json.contains("upgrading_from_oid"));
    }

    void couponSteps_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("step");
        // The rows also fix which condition wins. Signed out leads to the account step even with a
        // plan selected, and a running check is ignored even though everything else is ready.
        QTest::newRow("signed out") << false << false << true << int(CouponStep::AccountRequired);
        QTest::newRow("checking") << true << true << true << int(CouponStep::Ignore);
        QTest::newRow("no plan") << true << false << false << int(CouponStep::Ignore);
        QTest::newRow("check") << true << false << true << int(CouponStep::Check);
    }
    void couponSteps() {
        QFETCH(bool, signedIn);
        QFETCH(bool, checking);
        QFETCH(bool, selected);
        QFETCH(int, step);
        CouponScreenState state;
        state.signedIn = signedIn;
        state.checkingCoupon = checking;
        // Without this the state keeps no plan, which is the "no plan" row.
        if (selected)
            state.selectedPlan = planWithDevices(1);
        QCOMPARE(int(couponStepFor(state)), step);
    }

    // The coupon check of a plan yields the answer; a refusal is thrown with its reason.
    void couponCheckForPlan() {
        answerStore(*fixture.service, kCouponPaths, [](const RecordedRequest& request) {
            // The coupons must be exactly the list ["SPRING"] to be accepted; another or an
            // additional code is refused.
            const bool known = request.json.value("coupons", Json()) == Json::array({"SPRING"});
            return FakeAnswer::json(known ? Json{{"status", "ok"}, {"discount", 300}}
                                          : Json{{"status", "fail"}, {"reason", "invalid coupon"}});
        });
        QPointer<StoreModel> store(fixture.store.get());
        const auto accepted = awaitTask(
            validateCouponForPlan(store, nullptr, QStringList{"SPRING"}, 2, planWithDevices(1)));
        QVERIFY(accepted);
        QVERIFY(accepted->has_value());
        QCOMPARE((*accepted)->value("discount", 0), 300);
        // Two devices less the one included make 1, the same count as in a checkout.
        QCOMPARE(jsonString(fixture.service->requests().last().json, "link"), QStringLiteral("1"));
        QString refusal;
        // If the refusal were not thrown, the text would stay empty and the last check would fail.
        try {
            (void)awaitTask(validateCouponForPlan(store, nullptr, QStringList{"WINTER"}, 2,
                                                  planWithDevices(1)));
        } catch (...) {
            refusal = messageOf(std::current_exception());
        }
        QVERIFY(!refusal.isEmpty());
    }
};

// Placed after the class, as is the moc include that completes its Q_OBJECT.
TESK_TEST(CheckoutTest)

#include "tst_checkout.moc"
