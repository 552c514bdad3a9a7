/*
 * Runs the order model against a fake service and checks how orders are sorted, how a load splits
 * them into enabled and disabled ones, and how single requests for an order, a discount or a
 * cancellation end. The service tests set the answer first, run the call to its end with
 * awaitTask, and then look at the result and at the request the service recorded. A spy on the
 * changed signal tells the two kinds of call apart: a load announces itself once, while a direct
 * request leaves the count at zero. The fixture is set up and torn down around each data row.
 */
#include "store/access_model.h"
#include "store/order.h"

#include "store_fixture.h"

#include "support/test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace tesk;
using namespace tesk::test;

// Lets Json be the type of a test data column, as in addColumn<Json> and QFETCH(Json, ...). It has
// to stand at global scope, before the first use.
Q_DECLARE_METATYPE(tesk::Json)

namespace {

// Builds one order entry of the service's answer. A null paytime leaves the key out altogether,
// which is how an unpaid order looks. The payamount is a string that itself holds JSON, not a
// nested object, so the 1500 checked after the load is reached only if that text is parsed too.
Json access(const QString& oid, const QString& state, const char* paytime) {
    Json map = {{"app", "tesk"},
                {"oid", toStd(oid)},
                {"pid", "12"},
                {"state", toStd(state)},
                {"payamount", "{\"rmb\": 1500}"}};
    if (paytime)
        map["paytime"] = paytime;
    return map;
}

// Gives the oids in list order. An order without an oid shows as "?", so it keeps its place and a
// comparison fails visibly instead of seeing a shorter list.
QStringList oidsOf(const QList<Order>& orders) {
    QStringList oids;
    for (const Order& order : orders)
        oids << order.oid.value_or(QStringLiteral("?"));
    return oids;
}

} // namespace

class AccessModelTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;

private slots:
    // A failed set-up fails init, and Qt Test then does not run the test function on a half-built
    // fixture.
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() { fixture.tearDown(); }

    // Each row gives the payment times going in and the order expected out. An empty text stands
    // for an order without a paytime, so "newest first, unpaid last" turns 1 May, unpaid, 3 May
    // into 3 May, 1 May, unpaid.
    void compareOrdersEdgeCases_data() {
        QTest::addColumn<QStringList>("paytimes");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("newest first, unpaid last")
            << QStringList{"2024-05-01 10:00:00", "", "2024-05-03 10:00:00"}
            << QStringList{"2024-05-03 10:00:00", "2024-05-01 10:00:00", ""};
        QTest::newRow("equal times keep their order")
            << QStringList{"2024-05-01 10:00:00", "2024-05-01 10:00:00"}
            << QStringList{"2024-05-01 10:00:00", "2024-05-01 10:00:00"};
        QTest::newRow("all unpaid") << QStringList{"", ""} << QStringList{"", ""};
        QTest::newRow("seconds apart") << QStringList{"2024-05-01 10:00:00", "2024-05-01 10:00:01"}
                                       << QStringList{"2024-05-01 10:00:01", "2024-05-01 10:00:00"};
    }
    // Builds orders through the parser, sorts them by the sign of compareOrders and turns them
    // back into texts. The times are read back as UTC, so on a machine in another zone a row
    // matches only if the parser took the text as UTC.
    void compareOrdersEdgeCases() {
        QFETCH(QStringList, paytimes);
        QFETCH(QStringList, sorted);
        QList<Order> orders;
        // The unpaid order omits the paytime key rather than sending an empty text, like an entry
        // of the service.
        for (const QString& time : paytimes)
            orders << parseOrder(time.isEmpty() ? Json{{"oid", "x"}}
                                                : Json{{"oid", "x"}, {"paytime", toStd(time)}});
        // Equal orders must give false here, as the standard sorts require a strict ordering; "<
        // 0" does that when the comparison is 0.
        std::stable_sort(orders.begin(), orders.end(),
                         [](const Order& a, const Order& b) { return compareOrders(a, b) < 0; });
        QStringList times;
        for (const Order& order : orders)
            times << (order.paytime ? order.paytime->toUTC().toString("yyyy-MM-dd HH:mm:ss")
                                    : QString());
        QCOMPARE(times, sorted);
        // The sort uses only the sign, so the exact results 1, -1 and 0 are checked apart. The
        // paid order gets a time of its own because in the "all unpaid" row the first order has
        // none; the default Order serves as the unpaid one.
        Order paid = orders.first();
        paid.paytime = QDateTime::currentDateTime();
        Order unpaid;
        QCOMPARE(compareOrders(unpaid, paid), 1);
        QCOMPARE(compareOrders(paid, unpaid), -1);
        QCOMPARE(compareOrders(paid, paid), 0);
    }

    // The accounts' load fills the model through its interface; both lists come out in the one
    // order of compareOrders, and the reset empties them without announcing it.
    void accountsLoadSortsTheLists() {
        // The entries arrive unsorted and with mixed states. Enabled are 1, 3 and 6, where
        // "ENABLE" counts despite its case, and they sort to 3, 1, 6 with the unpaid one last.
        // Disabled are 2 and 5, which sort to 5, 2. Order 4 is "paying" and belongs to neither
        // list, although it has the newest time.
        const Json answer = {
            {"status", "ok"},
            {"accesses",
             Json::array(
                 {access("1", "enable", "2024-05-01 10:00:00"), access("2", "disable", nullptr),
                  access("3", "ENABLE", "2024-05-03 10:00:00"),
                  access("4", "paying", "2024-05-04 10:00:00"),
                  access("5", "disable", "2024-04-01 10:00:00"), access("6", "enable", nullptr)})}};
        fixture.service->answer(QStringLiteral("/api/v3/user/access/get"),
                                FakeAnswer::json(answer));
        fixture.signIn();
        // The spy starts after the sign-in, so that the count of one belongs to the load alone.
        QSignalSpy changed(fixture.accesses.get(), &AccessModel::changed);
        QVERIFY(awaitTask(fixture.users->loadAccesses(fixture.accesses.get(),
                                                      QStringLiteral("session-token-1"))));
        QCOMPARE(oidsOf(fixture.accesses->enabledOrders()), (QStringList{"3", "1", "6"}));
        QCOMPARE(oidsOf(fixture.accesses->disabledOrders()), (QStringList{"5", "2"}));
        QCOMPARE(fixture.accesses->enabledOrders().first().rmb, 1500);
        // Five facts, not six: the paying order is left out here as well. The first is 3 and the
        // last is 2, which fits the enabled orders followed by the disabled ones; one list sorted
        // by time alone would end with 6, since 2 comes before 6 in the answer.
        const QList<AccessFacts> facts = fixture.accesses->accessesInOrder();
        QCOMPARE(facts.size(), 5);
        QCOMPARE(facts.first().oid, std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(facts.last().oid, std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!fixture.accesses->isLoading());

        // The last answer becomes an empty object, not null, and the signal count stays at the one
        // from the load.
        fixture.accesses->resetAccesses();
        QVERIFY(fixture.accesses->enabledOrders().isEmpty());
        QVERIFY(fixture.accesses->disabledOrders().isEmpty());
        QVERIFY(fixture.accesses->lastAnswer() == Json::object());
        QCOMPARE(changed.count(), 1);
    }

    // An answer without an order object gives none; a refusal or a failure is thrown, so that
    // nobody takes it for an order that is not there. Nothing is announced.
    void orderWithUpgrade_data() {
        // The status column is the HTTP status, apart from the "status" inside the answer.
        // "<thrown>" in the order column marks a row that must end in an exception, and an empty
        // text means that no order is given.
        QTest::addColumn<Json>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("upgrade");
        const Json current = access("9001", "enable", "2024-05-01 10:00:00");
        const Json pending = access("9002", "paying", nullptr);
        QTest::newRow("both") << Json{{"status", "ok"},
                                      {"access", current},
                                      {"upgrade_access", pending}}
                              << 200 << "9001"
                              << "9002";
        QTest::newRow("upgrade null")
            << Json{{"status", "ok"}, {"access", current}, {"upgrade_access", nullptr}} << 200
            << "9001"
            << "";
        QTest::newRow("access no object") << Json{{"status", "ok"}, {"access", "9001"}} << 200 << ""
                                          << "";
        // A refusal arrives with HTTP 200, so it can be told only from the body; the next row
        // fails by its HTTP status.
        QTest::newRow("refused") << Json{{"status", "fail"}, {"reason", "not found"}} << 200
                                 << "<thrown>"
                                 << "";
        QTest::newRow("server error") << Json{{"message", "down"}} << 500 << "<thrown>"
                                      << "";
    }
    void orderWithUpgrade() {
        QFETCH(Json, answer);
        QFETCH(int, status);
        QFETCH(QString, order);
        QFETCH(QString, upgrade);
        // The handler runs later, during the wait, and holds its own copies of the row's values.
        answerStore(*fixture.service, kAccessPaths, [answer, status](const RecordedRequest&) {
            return FakeAnswer::json(answer, status);
        });
        QSignalSpy changed(fixture.accesses.get(), &AccessModel::changed);
        std::optional<OrderWithUpgrade> result;
        // Both directions are covered. An exception in a row that expects "9001" fails in the
        // catch block, and a row marked "<thrown>" that returns normally fails below, where its
        // oid is compared with that mark.
        try {
            result = awaitTask(fixture.accesses->fetchOrderWithUpgrade(QStringLiteral("9001"),
                                                                       QStringLiteral("t"), true));
        } catch (...) {
            QCOMPARE(order, QStringLiteral("<thrown>"));
            QCOMPARE(changed.count(), 0);
            return;
        }
        QVERIFY(result);
        // A missing order is compared as an empty text, the way the rows write it.
        QCOMPARE(result->order ? *result->order->oid : QString(), order);
        QCOMPARE(result->upgrade ? *result->upgrade->oid : QString(), upgrade);
        if (result->upgrade)
            QCOMPARE(result->upgrade->state, std::optional<QString>(QStringLiteral("paying")));
        QCOMPARE(changed.count(), 0);
        const Json sent = fixture.service->requests().last().params();
        QCOMPARE(jsonString(sent, "include_upgrade_access"), QStringLiteral("true"));
        QCOMPARE(jsonString(sent, "oid"), QStringLiteral("9001"));
    }

    // Without the third argument the key must be missing from the request, not sent as false. The
    // QVERIFY asks only that the task gave a value, not that an order is in it.
    void upgradeFlagOnlyWhenAsked() {
        answerStore(*fixture.service, kAccessPaths, acceptingHandler());
        QVERIFY(awaitTask(
            fixture.accesses->fetchOrderWithUpgrade(QStringLiteral("9001"), QStringLiteral("t"))));
        QVERIFY(!fixture.service->requests().last().params().contains("include_upgrade_access"));
    }

    // The discount answer is given; a refusal is thrown with its reason, with no announcement.
    void upgradeDiscount() {
        // One handler serves both calls; the shared flag is flipped between them, so the first is
        // accepted and the second refused.
        auto refuse = std::make_shared<bool>(false);
        answerStore(*fixture.service, kUpgradeDiscountPaths, [refuse](const RecordedRequest&) {
            return FakeAnswer::json(*refuse ? Json{{"status", "fail"}, {"reason", "too late"}}
                                            : Json{{"status", "ok"}, {"discount", 700}});
        });
        QSignalSpy changed(fixture.accesses.get(), &AccessModel::changed);
        QList<Json> answers;
        QStringList errors;
        // Puts the outcome of a call into one of two lists, the answer or the error text. One
        // entry in each list then shows that the first call succeeded and the second threw.
        auto ask = [&](qint64 devices, std::optional<QString> pid, std::optional<QString> token) {
            try {
                answers << awaitTask(fixture.accesses->fetchUpgradeDiscount(QStringLiteral("9001"),
                                                                            devices, pid, token))
                               .value_or(Json());
            } catch (...) {
                errors << messageOf(std::current_exception());
            }
        };
        ask(3, QStringLiteral("202"), std::nullopt);
        *refuse = true;
        ask(0, std::nullopt, QStringLiteral("t"));
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].value("discount", 0), 700);
        QCOMPARE(errors, QStringList{"too late"});
        QCOMPARE(changed.count(), 0);
        // The requests are in the order of the calls. The first carries its 3 devices as link; in
        // the second, a count of 0 and an absent pid leave both keys out.
        const auto sent = fixture.service->requests();
        QCOMPARE(jsonString(sent[0].params(), "token"), QString());
        QCOMPARE(jsonString(sent[0].params(), "link"), QStringLiteral("3"));
        QVERIFY(!sent[1].params().contains("link"));
        QVERIFY(!sent[1].params().contains("pid"));
    }

    // Ends only when the service accepted; anything else is thrown, a refusal as the cancel's
    // own failure text. Nothing is announced.
    void cancelOnlyOnAcceptance_data() {
        // The "status case" row shows that the acceptance is matched exactly: "OK" is a failure
        // here, although the load above takes the state "ENABLE" for "enable".
        QTest::addColumn<Json>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("accepted") << Json{{"status", "ok"}} << 200 << true;
        QTest::newRow("refused") << Json{{"status", "fail"}, {"reason", "paid"}} << 200 << false;
        QTest::newRow("status case") << Json{{"status", "OK"}} << 200 << false;
        QTest::newRow("server error") << Json::object() << 502 << false;
    }
    void cancelOnlyOnAcceptance() {
        QFETCH(Json, answer);
        QFETCH(int, status);
        QFETCH(bool, cancelled);
        answerStore(
            *fixture.service, kPaymentCancelPaths,
            [answer, status](const RecordedRequest&) { return FakeAnswer::json(answer, status); });
        QSignalSpy changed(fixture.accesses.get(), &AccessModel::changed);
        // Stays false when the call throws, so one comparison serves accepted and failed rows
        // alike. The catch block also asks that the failure has a text to show.
        bool ended = false;
        try {
            ended = awaitTask(fixture.accesses->cancelUpgradePayment(QStringLiteral("9001"),
                                                                     QStringLiteral("t")));
        } catch (...) {
            QVERIFY(!messageOf(std::current_exception()).isEmpty());
        }
        QCOMPARE(ended, cancelled);
        QCOMPARE(changed.count(), 0);
        // The oid travels as upgrading_from_oid, not as oid. This is checked in the failing rows
        // too, because the request goes out before its answer is known.
        QCOMPARE(jsonString(fixture.service->requests().last().params(), "upgrading_from_oid"),
                 QStringLiteral("9001"));
    }
};

// The moc include below is needed because a Q_OBJECT class is defined in a source file, and it
// must come after the class.
TESK_TEST(AccessModelTest)

#include "tst_access_model.moc"
