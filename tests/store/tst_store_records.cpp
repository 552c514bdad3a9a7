/*
 * Checks how plans, orders, prices and store products are read from loosely typed JSON, and how
 * they are then formatted, compared and written back. Most tests build a field map with planMap or
 * planPriced, pass it through parsePlan and compare the resulting Plan, or the text derived from
 * it, with fixed values. Amounts sit in the JSON as hundredths and come out of the price functions
 * as whole units, so 1099 is 10.99. The one state shared between tests is the current language in
 * appGlobals(), which decides the names that are shown.
 */
#include "core/app_globals.h"
#include "store/order.h"
#include "store/plan.h"
#include "store/prices.h"
#include "store/store_product.h"

#include "support/test_main.h"

#include <QLocale>
#include <QTest>

#include <algorithm>

using namespace tesk;

// Makes Json known to Qt's meta-type system, through which addColumn<Json> and QFETCH store the
// "map" column and fetch it again.
Q_DECLARE_METATYPE(tesk::Json)

namespace {

// Builds a complete plan record whose numbers are partly text ("1", "1024") and partly real
// numbers (1440), so that parsing has to accept both. A null price leaves the "price" key out
// altogether.
Json planMap(Json price, Json extra = Json::object()) {
    Json map = {{"id", "7"},         {"pid", "12"},   {"type", "vip"},
                {"method", "money"}, {"weight", "1"}, {"time", 1440},
                {"flow", "1024"},    {"link", "3"},   {"name", "Month"}};
    if (!price.is_null())
        map["price"] = price;
    // Runs last so that extra wins over the defaults: {"weight", "2.5"} replaces the "1" set
    // above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        map[it.key()] = it.value();
    return map;
}

// The C string becomes a JSON string value, so the plan's price is text that itself holds JSON.
// That is the form parsePlan reads; an object nested directly under "price" is not accepted, as
// the nested-object row of plansReadLeniently shows.
Plan planPriced(const char* priceText) {
    return parsePlan(planMap(priceText));
}

// Builds the expected price text with as many decimals as the number is written with: "10.99" has
// two characters after the point, "10.5" one and "12" none. It uses the default locale, so the
// expectation follows the machine's settings instead of a fixed separator or symbol position.
QString symbolled(const QString& number) {
    return QLocale().toCurrencyString(number.toDouble(), currencySymbolOf(QStringLiteral("CNY")),
                                      int(number.section(u'.', 1).size()));
}

} // namespace

// Qt Test calls each private slot as a test and pairs it with the slot of the same name ending in
// _data, whose rows it runs one by one. The names in QFETCH must match those given to addColumn.
// Because the Q_OBJECT class is defined in a .cpp file, the .moc include at the end has to stay.
class StoreRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and every data row, also after a failed one, so
    // a language set in namesFollowTheLanguage cannot leak into the next test.
    void cleanup() { appGlobals().currentLanguage = QStringLiteral("en"); }

    // Each row gives a raw map and the fields expected from it. The bonus is the time minus the
    // price's time_display: 1440 - 1000 = 440.
    void plansReadLeniently_data() {
        QTest::addColumn<Json>("map");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("weight");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<qint64>("bonusTime");
        QTest::addColumn<qint64>("rmb");
        QTest::addColumn<QString>("name");
        const Json price = "{\"rmb\": 1000, \"time_display\": 1000, \"popular\": \"On\"}";
        QTest::newRow("all fields") << planMap(price) << "7" << 1.0 << qint64(1440) << qint64(440)
                                    << qint64(1000) << "Month";
        // The key "ID" serves as well as "id", and the number 9 becomes the text "9". With no
        // weight given, the default of 100 applies.
        QTest::newRow("ID in capitals") << Json{{"ID", 9}, {"price", "{}"}} << "9" << 100.0
                                        << qint64(0) << qint64(0) << qint64(0) << "";
        // A weight that is no number falls back to 100, the same as a missing one, and leaves the
        // other fields intact.
        QTest::newRow("weight no number") << planMap(price, {{"weight", "heavy"}}) << "7" << 100.0
                                          << qint64(1440) << qint64(440) << qint64(1000) << "Month";
        QTest::newRow("weight 2.5") << planMap(price, {{"weight", "2.5"}}) << "7" << 2.5
                                    << qint64(1440) << qint64(440) << qint64(1000) << "Month";
        // This price has no time_display, so nothing is subtracted and the bonus equals the whole
        // time. "1440.9" loses its fraction instead of rounding up to 1441.
        QTest::newRow("time cut toward zero")
            << planMap("{\"rmb\": 1000}", {{"time", "1440.9"}}) << "7" << 1.0 << qint64(1440)
            << qint64(1440) << qint64(1000) << "Month";
        // An unusable price costs more than the amount: id and weight are still read, but time and
        // name stay at their defaults although the map contains both.
        QTest::newRow("price as a nested object") << planMap(Json{{"rmb", 1000}}) << "7" << 1.0
                                                  << qint64(0) << qint64(0) << qint64(0) << "";
        QTest::newRow("price no JSON")
            << planMap("{rmb: 1000}") << "7" << 1.0 << qint64(0) << qint64(0) << qint64(0) << "";
    }
    void plansReadLeniently() {
        QFETCH(Json, map);
        QFETCH(QString, id);
        QFETCH(double, weight);
        QFETCH(qint64, time);
        QFETCH(qint64, bonusTime);
        QFETCH(qint64, rmb);
        QFETCH(QString, name);
        const Plan plan = parsePlan(map);
        QCOMPARE(plan.id.value_or(QStringLiteral("none")), id);
        QCOMPARE(plan.weight, weight);
        QCOMPARE(plan.time, time);
        QCOMPARE(plan.bonusTime, bonusTime);
        QCOMPARE(plan.rmb, rmb);
        QCOMPARE(plan.name.value_or(QString()), name);
        // In the rows with an unusable price the map does hold flow "1024" and link "3", so the
        // zeros here prove that those fields were skipped too. The flags must also stay off.
        if (rmb == 0) {
            QVERIFY(!plan.popular && !plan.recommended && !plan.show_unit_price);
            QCOMPARE(plan.flow, qint64(0));
            QCOMPARE(plan.link, qint64(0));
        }
        QVERIFY(planText(plan).startsWith(QStringLiteral("Plan {\"id\":")));
    }

    // Absent fields stay distinguishable from empty ones: id and name hold no value, while a
    // missing price becomes an empty object rather than null.
    void aPlanWithoutIdsOrWeightKeepsItsDefaults() {
        const Plan plan = parsePlan(Json{{"pid", "3"}});
        QVERIFY(!plan.id);
        QCOMPARE(plan.weight, 100.0);
        QVERIFY(plan.price.is_object() && plan.price.empty());
        QVERIFY(!plan.name);
        QVERIFY(plan.productIds.isEmpty());
        QCOMPARE(planDisplayName(plan), QString());
        // Nothing throws, whatever arrives.
        (void)parsePlan(Json::array({1, 2}));
        (void)parseOrder(Json("text"));
    }

    // A name is either plain text or JSON text with one entry per language. "Month" is shown as it
    // stands, but the cut-off "{\"en\": " shows nothing, so a failed parse alone must not lead to
    // the raw text being displayed.
    void namesFollowTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString both = QStringLiteral("{\"en\": \"Month\", \"cn\": \"月\"}");
        QTest::newRow("en") << "en" << both << "Month";
        // Under zh_hans the key "cn" is only the second choice; the next row has both keys, and
        // there "zh_hans" wins.
        QTest::newRow("zh_hans falls back to cn") << "zh_hans" << both << "月";
        QTest::newRow("zh_hans first") << "zh_hans"
                                       << "{\"zh_hans\": \"包月\", \"cn\": \"月\"}"
                                       << "包月";
        // No other language is borrowed when neither key fits: the French name is left out and the
        // result is empty.
        QTest::newRow("neither key") << "en"
                                     << "{\"fr\": \"Mois\"}"
                                     << "";
        QTest::newRow("plain") << "zh_hans"
                               << "Month"
                               << "Month";
        QTest::newRow("broken JSON") << "en"
                                     << "{\"en\": "
                                     << "";
    }
    void namesFollowTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // Has to come before parseOrder, because order.name already holds the text for the current
        // language when the order is returned. For a plan the text is asked for through
        // planDisplayName.
        appGlobals().currentLanguage = language;
        QCOMPARE(planDisplayName(parsePlan(Json{{"name", toStd(name)}})), shown);
        const Order order = parseOrder(Json{{"oid", "o1"}, {"name", toStd(name)}});
        QCOMPARE(order.name, shown);
        QCOMPARE(order.oid.value_or(QString()), QStringLiteral("o1"));
    }

    void pricesReadAndFormat() {
        // "USD" and "usd" are given different amounts on purpose, to show that the exact spelling
        // is looked up: 199 gives 1.99 and 150 gives 1.5. CNY in either case reads the "rmb"
        // entry.
        const Plan plan = planPriced("{\"rmb\": 1099, \"USD\": 199, \"usd\": 150}");
        QCOMPARE(priceFromMap(plan.price, QStringLiteral("CNY")), std::optional<double>(10.99));
        QCOMPARE(priceFromMap(plan.price, QStringLiteral("cny")), std::optional<double>(10.99));
        QCOMPARE(priceFromMap(plan.price, QStringLiteral("USD")), std::optional<double>(1.99));
        QCOMPARE(priceFromMap(plan.price, QStringLiteral("usd")), std::optional<double>(1.5));
        // A currency the map lacks yields no value instead of 0, which would read as free.
        QCOMPARE(priceFromMap(plan.price, QStringLiteral("EUR")), std::nullopt);
        QCOMPARE(planPriceIn(plan, QStringLiteral("EUR")), std::nullopt);

        // Whole hundredths, at most two decimals, the CNY symbol for rmb.
        QCOMPARE(formatPlanPrice(plan), symbolled(QStringLiteral("10.99")));
        QVERIFY(formatPlanPrice(plan).contains(QStringLiteral("¥")));
        // The fourth argument replaces the plan's own amount, as the 12.0 case below makes
        // visible. Digits past the hundredths are cut off, so 10.999 becomes 10.99 and not 11, and
        // closing zeros are dropped: 12.0 shows as "12", 10.5 as "10.5".
        QCOMPARE(formatPlanPrice(plan, false, QStringLiteral("rmb"), 10.999),
                 symbolled(QStringLiteral("10.99")));
        QCOMPARE(formatPlanPrice(plan, false, QStringLiteral("rmb"), 12.0),
                 symbolled(QStringLiteral("12")));
        QCOMPARE(formatPlanPrice(plan, false, QStringLiteral("rmb"), 10.5),
                 symbolled(QStringLiteral("10.5")));
        QVERIFY(formatPlanPrice(plan, false, QStringLiteral("usd")).contains(u'$'));
        // Most decimal fractions have no exact binary form, so truncating after multiplying by 100
        // can lose a whole hundredth. This check and the 9.99 one below guard against such a slip.
        QVERIFY(!formatPlanPrice(plan).contains(QStringLiteral("10.98")));
        QCOMPARE(wholeHundredths(9.99), std::optional<qint64>(999));
        QCOMPARE(wholeHundredths(10.999), std::optional<qint64>(1099));
        // 1e30 in hundredths does not fit into a qint64, so there is no result rather than an
        // overflowed one.
        QCOMPARE(wholeHundredths(1e30), std::nullopt);
    }

    // A price that cannot be read is none, not free: no price text (so no buying), and no
    // crossed-out price beside it.
    void unreadablePrices_data() {
        // This column holds raw JSON that is pasted into the price text. That is why the rows for
        // text values carry their own quotes, while 1e30 without quotes is a JSON number.
        QTest::addColumn<QString>("rmb");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<qint64>("hundredths");
        const std::optional<double> none;
        QTest::newRow("readable") << "1099" << std::optional<double>(10.99) << qint64(1099);
        // Free and unreadable prices both leave 0 in plan.rmb. Only the amount column separates
        // them: 0.0 here, no value in the rows below.
        QTest::newRow("free") << "0" << std::optional<double>(0.0) << qint64(0);
        QTest::newRow("1e30") << "1e30" << none << qint64(0);
        QTest::newRow("-1e30") << "-1e30" << none << qint64(0);
        QTest::newRow("text inf") << "\"inf\"" << none << qint64(0);
        QTest::newRow("text -inf") << "\"-inf\"" << none << qint64(0);
        QTest::newRow("text nan") << "\"nan\"" << none << qint64(0);
        QTest::newRow("text 1e400") << "\"1e400\"" << none << qint64(0);
        // The largest qint64 is 9223372036854775807, so this value is the first that no longer
        // fits.
        QTest::newRow("one past 64 bits") << "9223372036854775808" << none << qint64(0);
        QTest::newRow("no rmb") << "" << none << qint64(0);
    }
    void unreadablePrices() {
        QFETCH(QString, rmb);
        QFETCH(std::optional<double>, amount);
        QFETCH(qint64, hundredths);
        // An empty column drops the whole entry, including its comma, so that the price text stays
        // valid JSON with only rmb_display left.
        const QString entry = rmb.isEmpty() ? QString() : QStringLiteral("\"rmb\": %1, ").arg(rmb);
        const Plan plan =
            planPriced(QStringLiteral("{%1\"rmb_display\": 1500}").arg(entry).toUtf8().constData());
        QCOMPARE(plan.rmb, hundredths);
        QCOMPARE(planPriceIn(plan, QStringLiteral("rmb")), amount);
        QCOMPARE(hasReadablePrice(plan), amount.has_value());
        if (amount)
            QCOMPARE(formatPlanPrice(plan),
                     formatPlanPrice(plan, false, QStringLiteral("rmb"), *amount));
        else
            QCOMPARE(formatPlanPrice(plan), QString());
        // rmb_display is 1500, that is 15.0, and it counts as a reference only beside a readable
        // price that differs from it. A free plan therefore has one, while an unreadable price has
        // none. With no store product attached, both values of the flag give the same answer.
        const bool crossedOut = amount && *amount != 15.0;
        QCOMPARE(hasReferencePrice(plan, false), crossedOut);
        QCOMPARE(hasReferencePrice(plan, true), crossedOut);
    }

    // The store product ids keep the plan's own order, each once.
    void storeProductIdsKeepTheirOrder() {
        const QString desc = QStringLiteral(
            "{\"other\": [\"x\"], \"tesk\": [\"zeta\", \"alpha\", \"mid\", \"alpha\", 7]}");
        // Only the list under "tesk" is used. The second "alpha" is dropped, the first keeps its
        // place, and the number 7 turns into text. A single string in place of the list yields no
        // ids.
        QCOMPARE(storeProductIdsOf(desc), (QStringList{"zeta", "alpha", "mid", "7"}));
        QCOMPARE(storeProductIdsOf(QStringLiteral("{\"tesk\": \"zeta\"}")), QStringList());
        QCOMPARE(storeProductIdsOf(QStringLiteral("no JSON")), QStringList());
        QCOMPARE(storeProductIdsOf(std::nullopt), QStringList());
    }

    void referencePrices_data() {
        QTest::addColumn<QString>("price");
        QTest::addColumn<std::optional<double>>("reference");
        QTest::addColumn<bool>("has");
        QTest::newRow("display price")
            << "{\"rmb\": 1000, \"rmb_display\": 1500}" << std::optional<double>(15.0) << true;
        // referencePrice still returns the 10.0, but hasReferencePrice is false since it equals
        // the price itself. Callers that show a crossed-out price need the second function, not
        // just a value from the first.
        QTest::newRow("same display price")
            << "{\"rmb\": 1000, \"rmb_display\": 1000}" << std::optional<double>(10.0) << false;
        QTest::newRow("free") << "{\"rmb\": 0}" << std::optional<double>() << false;
        QTest::newRow("no display price") << "{\"rmb\": 1000}" << std::optional<double>() << false;
        // A display price alone is not enough: without a readable rmb there is nothing to compare
        // it with, and not even referencePrice returns it.
        QTest::newRow("no rmb") << "{\"rmb_display\": 1500}" << std::optional<double>() << false;
    }
    void referencePrices() {
        QFETCH(QString, price);
        QFETCH(std::optional<double>, reference);
        QFETCH(bool, has);
        const Plan plan = planPriced(price.toUtf8().constData());
        QCOMPARE(referencePrice(plan), reference);
        QCOMPARE(hasReferencePrice(plan, false), has);
        if (reference)
            QCOMPARE(referencePriceText(plan, false),
                     formatPlanPrice(plan, false, QStringLiteral("rmb"), *reference));
    }

    void plansSortByWeightPriceAndPid() {
        const auto plan = [](const char* pid, const char* weight, int rmb) {
            return parsePlan(Json{{"pid", pid},
                                  {"weight", weight},
                                  {"price", toStd(QStringLiteral("{\"rmb\": %1}").arg(rmb))}});
        };
        std::vector<Plan> plans = {plan("1", "2", 900), plan("2", "1", 300),  plan("3", "1", 500),
                                   plan("9", "3", 100), plan("12", "3", 100), plan("x", "3", 100)};
        // std::sort needs a strict order, hence the test for below zero: equal plans must not
        // count as smaller than each other.
        std::sort(plans.begin(), plans.end(),
                  [](const Plan& a, const Plan& b) { return comparePlans(a, b) < 0; });
        QStringList pids;
        for (const Plan& p : plans)
            pids << *p.pid;
        // Lower weight comes first, then the higher price: of the two plans with weight 1, "3" at
        // 500 precedes "2" at 300. At equal weight and price the higher pid leads, compared as a
        // number, so 12 stands before 9, and a pid that is no number goes last.
        QCOMPARE(pids, (QStringList{"3", "2", "1", "12", "9", "x"}));
        QCOMPARE(comparePlans(plans[0], plans[0]), 0);
    }

    void ordersRead() {
        // Taken once and passed to secondsLeft, so the remaining times below are exact and do not
        // depend on how long the test runs.
        const QDateTime now = QDateTime::currentDateTime();
        const Order order = parseOrder(Json{{"app", "tesk"},
                                            {"oid", 42},
                                            {"state", "ENABLE"},
                                            {"payno", "P1"},
                                            {"paytime", "2026-12-01 08:00:00"},
                                            {"payamount", "{\"rmb\": \"1999.7\"}"},
                                            {"time", "43200"},
                                            {"end", "2026-12-31T00:00:00Z"},
                                            {"link", 3}});
        QCOMPARE(order.oid.value_or(QString()), QStringLiteral("42"));
        QCOMPARE(order.state.value_or(QString()), QStringLiteral("enable"));
        // The amount arrives as text inside JSON text; "1999.7" is cut to 1999 hundredths, not
        // rounded to 2000.
        QCOMPARE(order.rmb, qint64(1999));
        QCOMPARE(order.time, qint64(43200));
        QCOMPARE(order.link, qint64(3));
        // A paytime without a zone is read as UTC and then held in local time. Comparing through
        // toUTC() keeps the test independent of the machine's time zone.
        QCOMPARE(order.paytime->timeSpec(), Qt::LocalTime);
        QCOMPARE(order.paytime->toUTC(), QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC));
        const Json json = orderToJson(order);
        // Writing back uses other keys than reading: paytime becomes "payTime" and payno becomes
        // "payNum". Times are written in UTC with milliseconds and a closing Z.
        QCOMPARE(jsonString(json, "payTime"), QStringLiteral("2026-12-01 08:00:00.000Z"));
        QCOMPARE(jsonString(json, "end"), QStringLiteral("2026-12-31 00:00:00.000Z"));
        QCOMPARE(jsonString(json, "payNum"), QStringLiteral("P1"));
        QVERIFY(orderText(order).startsWith(QStringLiteral("Order {\"app\":\"tesk\"")));

        // Seconds left: truncated, nothing below one, nothing without an end.
        Order ending;
        ending.end = now.addMSecs(500);
        QCOMPARE(ending.secondsLeft(now), qint64(0));
        ending.end = now.addMSecs(10500);
        QCOMPARE(ending.secondsLeft(now), qint64(10));
        ending.end = now.addSecs(-30);
        QCOMPARE(ending.secondsLeft(now), qint64(0));
        QCOMPARE(Order{}.secondsLeft(now), qint64(0));

        // A broken amount leaves only the amount out.
        const Order broken = parseOrder(Json{{"oid", "o2"}, {"payamount", "{rmb"}, {"time", 60}});
        QVERIFY(!broken.payamount);
        QCOMPARE(broken.rmb, qint64(0));
        // The time survives a broken payamount, unlike in parsePlan, where an unusable price also
        // leaves the time at 0.
        QCOMPARE(broken.time, qint64(60));
        QVERIFY(orderToJson(broken)["end"].is_null());
    }

    // The kind travels as an int and is cast back to the enum in the test. A long currency symbol
    // puts a line break after the leading letters of the price text: "USD9.99" becomes
    // "USD\n9.99", while the one-character "$" leaves it alone.
    void storeProductsAttach_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<QString>("storePrice");
        QTest::addColumn<QString>("storeHundredths");
        const int appStore = int(StoreProductDetails::Kind::AppStore);
        const int googlePlay = int(StoreProductDetails::Kind::GooglePlay);
        QTest::newRow("app store, short symbol") << appStore << "$"
                                                 << "USD9.99"
                                                 << "USD9.99" << true << "9.99"
                                                 << "999";
        QTest::newRow("app store, long symbol") << appStore << "US$$"
                                                << "USD9.99"
                                                << "USD\n9.99" << false << "9.99"
                                                << "999";
        // The break goes in directly after the letters and the existing space is kept, which is
        // why the second line starts with a blank.
        QTest::newRow("google play, long symbol") << googlePlay << "HK$$"
                                                  << "HKD 9.99"
                                                  << "HKD\n 9.99" << true << "9.99"
                                                  << "999";
        // The symbol is long here too, but the text starts with a digit, so there are no leading
        // letters to break after and it stays unchanged.
        QTest::newRow("google play, no letters") << googlePlay << "EURO"
                                                 << "9.99 €"
                                                 << "9.99 €" << false << "9.99"
                                                 << "999";
        // A store price it cannot read travels as 0, as an unparsable price text does.
        QTest::newRow("app store, price beyond range") << appStore << "$"
                                                       << "USD9.99"
                                                       << "USD9.99" << false << "1e30"
                                                       << "0";
        QTest::newRow("google play, price beyond range") << googlePlay << "$"
                                                         << "USD9.99"
                                                         << "USD9.99" << false << "-1e30"
                                                         << "0";
    }
    void storeProductsAttach() {
        QFETCH(int, kind);
        QFETCH(QString, symbol);
        QFETCH(QString, priceText);
        QFETCH(QString, shownText);
        QFETCH(bool, subscription);
        QFETCH(QString, storePrice);
        QFETCH(QString, storeHundredths);
        Plan plan = planPriced("{\"rmb\": 6800}");
        // Attaching nothing is allowed and leaves the plan without a store product.
        attachStoreProduct(plan, std::nullopt);
        QVERIFY(!plan.storeProduct);

        StoreProductDetails details;
        details.kind = StoreProductDetails::Kind(kind);
        details.id = QStringLiteral("month");
        details.priceText = priceText;
        details.currencyCode = QStringLiteral("USD");
        details.currencySymbol = symbol;
        // The same amount is set as text and as a double, so the expected hundredths hold
        // whichever of the two is read for a kind.
        details.priceDecimal = storePrice;
        details.rawPrice = storePrice.toDouble();
        if (subscription) {
            details.periodUnits = 1;
            details.periodUnitName = QStringLiteral("month");
            details.subscriptionType = true;
            // The period fields and the offer phase differ on purpose, 1 and "month" against 2 and
            // "P1M", so that the checks below can tell which source was used: the period fields
            // for the App Store, the phase for Google Play.
            details.offerPhases = {{2, QStringLiteral("P1M")}};
        }
        attachStoreProduct(plan, details);
        QVERIFY(plan.storeProduct);
        const StoreProduct& product = *plan.storeProduct;
        QCOMPARE(product.name, QStringLiteral("Month")); // the title was empty
        QCOMPARE(product.priceText, shownText);
        // The quotation marks are part of the keys themselves, so the text reads
        // {"\"rmb\"":6800,"\"usd\"":999}. The plan's own amount is carried over, and the store's
        // amount is added under its currency code in lower case.
        QCOMPARE(product.priceMapJson,
                 QStringLiteral("{\"\\\"rmb\\\"\":6800,\"\\\"usd\\\"\":%1}").arg(storeHundredths));
        QCOMPARE(product.isSubscription, subscription);
        if (subscription) {
            const bool appStore = details.kind == StoreProductDetails::Kind::AppStore;
            QCOMPARE(product.periodCount, std::optional<int>(appStore ? 1 : 2));
            QCOMPARE(product.periodUnit.value_or(QString()),
                     appStore ? QStringLiteral("month") : QStringLiteral("P1M"));
        }
        // The store's own text wins where asked for, and then there is no crossed-out price.
        QCOMPARE(formatPlanPrice(plan, true), shownText);
        QVERIFY(!hasReferencePrice(plan, true));
    }
};

TESK_TEST(StoreRecordsTest)

#include "tst_store_records.moc"
