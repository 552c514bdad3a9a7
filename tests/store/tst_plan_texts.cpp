/*
 * Checks the figures and texts that a plan's card and row show: the discount and its rate, the
 * price per day, the length, the points, the price for a number of devices and the ribbon. Nearly
 * all plans here go through parsePlan, so the functions under test see the fields a server entry
 * would give them. Expected prices are built with formatPlanPrice and expected labels with
 * translate, so the tests fix the amounts and the keys, not the currency format or the wording.
 * Process-wide state is reset before each test.
 */
#include "core/json.h"
#include "core/localisation.h"
#include "store/plan.h"
#include "store/plan_texts.h"
#include "store/prices.h"

#include "support/process_state.h"
#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// A plan priced `rmb` hundredths, with a reference price when given.
Plan pricedPlan(std::optional<qint64> rmb, std::optional<qint64> reference = std::nullopt,
                qint64 minutes = 43200) {
    Json price = Json::object();
    // An amount that is not given leaves its key out altogether, which is how the tests make a
    // plan without a readable price.
    if (rmb)
        price["rmb"] = *rmb;
    if (reference)
        price["rmb_display"] = *reference;
    // The price is nested as JSON text inside the entry, not as an object. The default of 43200
    // minutes makes 43200 / 1440 = 30 days.
    return parsePlan(Json{{"pid", "7"}, {"price", toStd(toJsonText(price))}, {"time", minutes}});
}

// Without a value, periods stands for a store that does not say how many periods it sells.
StoreProduct subscription(std::optional<int> periods) {
    StoreProduct product;
    product.id = QStringLiteral("monthly");
    product.isSubscription = true;
    product.periodCount = periods;
    product.periodUnit = QStringLiteral("month");
    return product;
}

} // namespace

class PlanTextsTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before every data row as well, so no row sees what an earlier one left
    // behind.
    void init() { resetProcessState(); }

    void discounts_data() {
        QTest::addColumn<qint64>("reference");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("rate");
        // The rate is a tenth of the percentage still to pay: (100 - 30) / 10 = 7.
        QTest::newRow("30 off") << qint64(10000) << qint64(7000) << 30 << "7";
        QTest::newRow("25 off") << qint64(10000) << qint64(7500) << 25 << "7.5";
        QTest::newRow("none off") << qint64(10000) << qint64(10000) << 0 << "10";
        // 100 off 20000 is 0.5 percent, which becomes 1; the rate follows from that rounded
        // figure, 99 / 10 = 9.9.
        QTest::newRow("a half rounds up") << qint64(20000) << qint64(19900) << 1 << "9.9";
        QTest::newRow("above the reference") << qint64(10000) << qint64(12000) << -20 << "12";
        // Here the discount is -0.5 percent and becomes -1, so halves go away from zero on both
        // sides. Cutting off the fraction would give 0.
        QTest::newRow("a half above rounds down") << qint64(20000) << qint64(20100) << -1 << "10.1";
        // A reference of 0 cannot be divided by and counts as no discount.
        QTest::newRow("a reference of 0") << qint64(0) << qint64(7000) << 0 << "10";
        // The -1 never reaches a plan: the test turns a negative reference into a missing one.
        QTest::newRow("no reference") << qint64(-1) << qint64(7000) << 0 << "10";
    }
    void discounts() {
        QFETCH(qint64, reference);
        QFETCH(qint64, price);
        QFETCH(int, percent);
        QFETCH(QString, rate);
        const Plan plan =
            pricedPlan(price, reference < 0 ? std::nullopt : std::optional(reference));
        QCOMPARE(discountPercent(plan), percent);
        QCOMPARE(discountRateText(discountPercent(plan)), rate);
    }

    // A plan whose price cannot be read is not all discount.
    void unreadablePriceHasNoDiscount() {
        // Reading the missing price as 0 would give 10000 off 10000, a discount of 100 percent.
        QCOMPARE(discountPercent(pricedPlan(std::nullopt, 10000)), 0);
    }

    void unitPrices() {
        const Plan month = pricedPlan(3000);
        QCOMPARE(planDays(month, false), qint64(30));
        // 3000 hundredths over 30 days make 100 hundredths a day, hence 1.0.
        QCOMPARE(unitPriceText(month, planDays(month, false)),
                 formatPlanPrice(month, false, QStringLiteral("rmb"), 1.0));
        // Less than a day, and no price: nothing to divide.
        const Plan hours = pricedPlan(3000, std::nullopt, 720);
        // 720 minutes are half a day, and only whole days count.
        QCOMPARE(planDays(hours, false), qint64(0));
        QCOMPARE(unitPriceText(hours, 0), QString());
        QCOMPARE(unitPriceText(pricedPlan(std::nullopt), 30), QString());
    }

    void daysOfStoreSubscriptions_data() {
        QTest::addColumn<bool>("storeFlag");
        QTest::addColumn<bool>("withProduct");
        // -1: the store gives no period count.
        QTest::addColumn<int>("periods");
        QTest::addColumn<qint64>("days");
        // The product is present here, but without the flag its 3 periods are ignored.
        QTest::newRow("the plan's own days") << false << true << 3 << qint64(30);
        QTest::newRow("the store's periods") << true << true << 3 << qint64(3);
        QTest::newRow("a period count unknown") << true << true << -1 << qint64(30);
        QTest::newRow("no product") << true << false << 3 << qint64(30);
    }
    void daysOfStoreSubscriptions() {
        QFETCH(bool, storeFlag);
        QFETCH(bool, withProduct);
        QFETCH(int, periods);
        QFETCH(qint64, days);
        Plan plan = pricedPlan(3000);
        if (withProduct)
            plan.storeProduct = subscription(periods < 0 ? std::nullopt : std::optional(periods));
        QCOMPARE(planDays(plan, storeFlag), days);
        const PlanCardFacts facts = planCardFacts(plan, storeFlag);
        QCOMPARE(facts.units, days);
        QCOMPARE(facts.unit,
                 storeFlag && withProduct ? QStringLiteral("month") : QStringLiteral("day"));
    }

    // The price for a number of devices counts a plan of no devices as one.
    // A point plan's row shows a tenth of its whole points, rounded down, and nothing else.
    void pointPlanPoints_data() {
        QTest::addColumn<Json>("points");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("number") << Json(25) << true << qint64(2);
        QTest::newRow("text") << Json("1000") << true << qint64(100);
        QTest::newRow("below ten") << Json(9) << true << qint64(0);
        // -25 / 10 is -2.5 and goes down to -3; plain integer division in C++ would stop at -2.
        QTest::newRow("negative rounds down") << Json(-25) << true << qint64(-3);
        QTest::newRow("fraction") << Json(2.5) << false << qint64(0);
        // The JSON type decides, not the value: 25.0 is stored as a float and is refused although
        // it is whole.
        QTest::newRow("whole float") << Json(25.0) << false << qint64(0);
        QTest::newRow("decimal text") << Json("2.5") << false << qint64(0);
        QTest::newRow("padded text") << Json(" 25") << false << qint64(0);
        QTest::newRow("absent") << Json() << false << qint64(0);
    }
    void pointPlanPoints() {
        QFETCH(Json, points);
        QFETCH(bool, shows);
        QFETCH(qint64, shown);
        Plan plan;
        // The null of the "absent" row means the key is not set at all.
        if (!points.is_null())
            plan.price["points"] = points;
        QCOMPARE(pointPlanShownPoints(plan), shows ? std::optional<qint64>(shown) : std::nullopt);
    }

    void pricesForDevices_data() {
        QTest::addColumn<qint64>("link");
        QTest::addColumn<qint64>("devices");
        QTest::addColumn<double>("amount");
        // 3000 hundredths cover 2 devices, so one costs 15.00 and three cost 45.00.
        QTest::newRow("link 2, 3 devices") << qint64(2) << qint64(3) << 45.0;
        QTest::newRow("link 2, 2 devices") << qint64(2) << qint64(2) << 30.0;
        // A link of 0 is divided as if it were 1, so one device costs the full 30.00.
        QTest::newRow("link 0, 1 device") << qint64(0) << qint64(1) << 30.0;
        QTest::newRow("link 0, 2 devices") << qint64(0) << qint64(2) << 60.0;
    }
    void pricesForDevices() {
        QFETCH(qint64, link);
        QFETCH(qint64, devices);
        QFETCH(double, amount);
        Plan plan = pricedPlan(3000);
        plan.link = link;
        QCOMPARE(devicesPerPrice(plan), std::max<qint64>(link, 1));
        QCOMPARE(priceForDevicesText(plan, devices),
                 formatPlanPrice(plan, false, QStringLiteral("rmb"), amount));
        QCOMPARE(priceForDevicesText(pricedPlan(std::nullopt), devices), QString());
        // The card names the devices its price is for.
        const qint64 covered = std::max<qint64>(link, 1);
        QCOMPARE(planCardTexts(plan, false, PlanCardStyle::Tesk).devices,
                 translate(covered == 1 ? QStringLiteral("plan_device")
                                        : QStringLiteral("plan_device_plural"),
                           std::nullopt, {{QStringLiteral("count"), QString::number(covered)}}));
    }

    void ribbons_data() {
        QTest::addColumn<bool>("popular");
        QTest::addColumn<bool>("recommended");
        QTest::addColumn<QString>("key");
        // When both flags are set, recommended wins over popular.
        QTest::newRow("both") << true << true << "plan_recommended";
        QTest::newRow("popular") << true << false << "plan_special";
        QTest::newRow("recommended") << false << true << "plan_recommended";
        QTest::newRow("neither") << false << false << "";
    }
    void ribbons() {
        QFETCH(bool, popular);
        QFETCH(bool, recommended);
        QFETCH(QString, key);
        Plan plan = pricedPlan(3000);
        plan.popular = popular;
        plan.recommended = recommended;
        const PlanCardFacts facts = planCardFacts(plan, false);
        QCOMPARE(facts.ribbonShown, !key.isEmpty());
        // The key is compared only when a ribbon is shown; without one its value is left open.
        if (facts.ribbonShown)
            QCOMPARE(facts.ribbonKey, key);
    }
};

TESK_TEST(PlanTextsTest)
#include "tst_plan_texts.moc"
