/*
 * Drives StoreModel against a fake service and checks which requests go out, what the three plan
 * lists hold, and how loads, payments, coupon checks and redemptions end. Small coroutines turn
 * each result or exception into a record held by shared pointer, so a test can start a call, look
 * at the model's flags while it runs, and read the outcome after awaiting it. A handler has to be
 * installed on the service before the call that reaches it, and delays in the answers hold a
 * request open where two calls must overlap. The last tests need no service: they call
 * attachStoreProducts() and throwStoreFailure() directly.
 */
#include "api/refresh_bookkeeping.h"
#include "core/clock.h"
#include "core/localisation.h"
#include "store/store_failure.h"
#include "store/store_model.h"

#include "store_fixture.h"

#include "support/test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <variant>

using namespace tesk;
using namespace tesk::test;
using namespace std::chrono_literals;

namespace {

// A plan without a pid becomes "?", so the result keeps one entry per plan and a missing id shows
// up in a failed comparison instead of shortening the list.
QStringList pidsOf(const QList<Plan>& plans) {
    QStringList pids;
    for (const Plan& plan : plans)
        pids << plan.pid.value_or(QStringLiteral("?"));
    return pids;
}

// The last argument is the weight. Plan 12 (weight 1) stands after 11 (weight 2) and costs more,
// so neither the order given here nor an order by price yields the expected 12, 11.
Json firstPlans() {
    return Json::array({
        planEntry("11", "basic", "money", 1000, 2),
        planEntry("12", "basic", "money", 1500, 1),
        planEntry("21", "vip", "money", 3000, 1),
        // A point plan stays a point plan whatever its tier.
        planEntry("31", "vip", "point", 100, 1),
    });
}

// Shares no pid with firstPlans(), so a pid in a list tells which of the two loads filled it.
// There is one plan per list, which keeps the expected values short.
Json secondPlans() {
    return Json::array({
        planEntry("13", "basic", "money", 900, 1),
        planEntry("22", "vip", "money", 2000, 1),
        planEntry("32", "basic", "point", 200, 1),
    });
}

// What loads ended with.
struct LoadRecord {
    // Counts the loads that delivered plans. A load that was skipped leaves it as it was, which is
    // how the tests tell a skipped load from a repeated one.
    int loaded = 0;
    // Replaced by each load that delivers, so it holds the latest result only, while `errors`
    // below grows with each failure.
    QStringList plans;
    QStringList errors;
};

// A load of `category` whose result goes into `record`.
QCoro::Task<> recordedLoad(StoreModel* store, QString category, std::shared_ptr<LoadRecord> record,
                           std::optional<std::chrono::milliseconds> maxAge = std::nullopt) {
    // The parameters are taken by value because the coroutine goes on after its caller's
    // expression has ended; the shared record stays alive for whichever of the test and the
    // coroutine finishes last.
    PlansLoad load;
    load.category = category;
    load.token = QStringLiteral("session-token-1");
    load.maxAge = maxAge;
    const PlansLoadResult result = co_await store->loadPlans(std::move(load));
    // The two checks are independent: a load that ends with neither plans nor a failure, such as
    // one dropped because the same category is on its way, leaves the record untouched.
    if (result.loaded) {
        ++record->loaded;
        record->plans = pidsOf(result.plans);
    }
    if (result.failure)
        record->errors << *result.failure;
}

// What payments ended with.
struct PayRecord {
    // Gets an entry only when pay() returns a value. A dropped payment therefore shows as two
    // empty lists, not as a null answer.
    QList<Json> answers;
    QStringList errors;
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and again around each data row, so
// the fixture is set up afresh for a row such as "point" after "buy".
class StoreModelTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;

    // True means that the task ended, not that plans arrived: a refused load still returns true
    // and leaves its reason in `record`. Tests need to check the record as well.
    bool load(const QString& category, std::shared_ptr<LoadRecord> record,
              std::optional<std::chrono::milliseconds> maxAge = std::nullopt) {
        return awaitTask(recordedLoad(fixture.store.get(), category, record, maxAge));
    }

    // Static and fed by value, so that the coroutine frame owns what it needs apart from the store
    // and the context, which have to outlive the payment.
    static QCoro::Task<> recordedPay(StoreModel* store, QString method,
                                     std::shared_ptr<PayRecord> record, QObject* context,
                                     std::function<void()> onAnswer) {
        // Holds nothing but the pid. The token and the method that payRoutesByMethod() finds in
        // the request are therefore added by the model.
        const Json params{{"pid", "12"}};
        try {
            // An empty optional means that the payment was dropped; neither list is touched then.
            const std::optional<Json> answer = co_await store->pay(context, method, params);
            if (answer) {
                // Recorded before the callback runs, and the callback runs inside the try. A
                // callback that throws thus leaves one answer and one error, as the "callback
                // throws" row expects.
                record->answers << *answer;
                if (onAnswer)
                    onAnswer();
            }
        } catch (...) {
            record->errors << messageOf(std::current_exception());
        }
    }
    // Not a coroutine itself: it hands back a task that has already run up to its first
    // suspension, so a test can check paying() right after this call, before awaiting anything.
    QCoro::Task<> pay(const QString& method, std::shared_ptr<PayRecord> record,
                      QObject* context = nullptr, std::function<void()> onAnswer = {}) {
        return recordedPay(fixture.store.get(), method, std::move(record), context,
                           std::move(onAnswer));
    }

    // A coupon check's answer, else its failure's message.
    std::variant<Json, QString> checkCoupon(const char* coupon) {
        try {
            // Two optionals are unwrapped here, the outer one from awaitTask() and the inner one
            // from the model. If either is empty the result is a null Json, which the test's check
            // for the discount would then reject.
            return awaitTask(fixture.store->validateCoupons(
                                 nullptr, Json{{"pid", "12"}, {"coupons", Json::array({coupon})}}))
                .value_or(std::nullopt)
                .value_or(Json());
        } catch (...) {
            return messageOf(std::current_exception());
        }
    }

private slots:
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() { fixture.tearDown(); }

    // "" fills all three lists, "buy" (and any unknown category) the regular and VIP ones,
    // "point" the point plans only; each list sorted, the callback given point, regular, VIP.
    void categoriesFillTheirLists_data() {
        // `sent` is the method the second request must carry, the three list columns are the
        // store's lists after it, and `loaded` is what the caller receives.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("regular");
        QTest::addColumn<QStringList>("vip");
        QTest::addColumn<QStringList>("point");
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("all") << ""
                             << "" << QStringList{"13"} << QStringList{"22"} << QStringList{"32"}
                             << QStringList{"32", "13", "22"};
        // The point list keeps 31 from the first load because "buy" does not touch it, and the
        // caller still gets that older plan in front: 31, then 13 and 22 from the second load.
        QTest::newRow("buy") << "buy"
                             << "buy" << QStringList{"13"} << QStringList{"22"} << QStringList{"31"}
                             << QStringList{"31", "13", "22"};
        // Expects the same as the "buy" row: "vip" goes out as "buy" and fills the regular list
        // too, not just the VIP one.
        QTest::newRow("vip loads buy") << "vip"
                                       << "buy" << QStringList{"13"} << QStringList{"22"}
                                       << QStringList{"31"} << QStringList{"31", "13", "22"};
        // The reverse of "buy": 32 replaces 31, while 12, 11 and 21 stay from the first load.
        QTest::newRow("point") << "point"
                               << "point" << QStringList{"12", "11"} << QStringList{"21"}
                               << QStringList{"32"} << QStringList{"32", "12", "11", "21"};
    }
    void categoriesFillTheirLists() {
        QFETCH(QString, category);
        QFETCH(QString, sent);
        QFETCH(QStringList, regular);
        QFETCH(QStringList, vip);
        QFETCH(QStringList, point);
        QFETCH(QStringList, loaded);
        // Shared with the handler, which reads it anew for each request. Assigning secondPlans()
        // to it later changes the next answer without installing another handler.
        auto plans = std::make_shared<Json>(firstPlans());
        answerStore(*fixture.service, kPlansPaths, [plans](const RecordedRequest& request) {
            return plansHandler(*plans)(request);
        });
        // This load fills all three lists. Without it, a list that the second load must leave
        // alone would be empty and the test could not tell "kept" from "never filled".
        auto first = std::make_shared<LoadRecord>();
        QVERIFY(load("", first));
        // Weight first, so 12 (weight 1) sorts before 11; point plans, regular, VIP.
        QCOMPARE(first->plans, (QStringList{"31", "12", "11", "21"}));

        *plans = secondPlans();
        auto record = std::make_shared<LoadRecord>();
        QVERIFY(load(category, record));
        const RecordedRequest last = fixture.service->requests().last();
        QCOMPARE(jsonString(last.params(), "method"), sent);
        QCOMPARE(jsonString(last.params(), "token"), QStringLiteral("session-token-1"));
        QCOMPARE(pidsOf(fixture.store->regularPlans()), regular);
        QCOMPARE(pidsOf(fixture.store->vipPlans()), vip);
        QCOMPARE(pidsOf(fixture.store->pointPlans()), point);
        QCOMPARE(record->plans, loaded);
        // The kept answer is the latest one as received, not the merged lists: three entries for
        // "", two for "buy" (13 and 22), one for "point" (32).
        QCOMPARE(fixture.store->lastPlansAnswer().value("prices", Json()).size(),
                 std::size_t(sent.isEmpty()                 ? 3
                             : sent == QLatin1String("buy") ? 2
                                                            : 1));
    }

    // The same category again within the maximum age calls nothing at all; without one, or
    // once it has passed, the plans are fetched again.
    void maximumAgeKeepsFreshPlans() {
        answerPlans(*fixture.service, firstPlans());
        // The clock is set by hand so that the later advance of 11 s takes the plans past their
        // maximum age of 10 s without any waiting.
        Clock::setNow(QDateTime::currentDateTimeUtc());
        auto record = std::make_shared<LoadRecord>();
        QSignalSpy changed(fixture.store.get(), &StoreModel::changed);
        QVERIFY(load("buy", record, 10s));
        // Within the maximum age this load ends at once: no plans for the caller, no signal, no
        // request. Both counts below therefore stay at 1.
        QVERIFY(load("buy", record, 10s));
        QCOMPARE(record->loaded, 1);
        QCOMPARE(changed.count(), 1);
        // Another category, another language: their own fetch times.
        QVERIFY(load("point", record, 10s));
        QCOMPARE(record->loaded, 2);
        // The "buy" plans are now 11 s old, over the limit of 10 s, so the next load fetches them.
        Clock::advance(11s);
        QVERIFY(load("buy", record, 10s));
        QCOMPARE(record->loaded, 3);
        // Passes no maximum age, so the plans are fetched although the clock has not moved since
        // the load before.
        QVERIFY(load("buy", record));
        QCOMPARE(record->loaded, 4);
        // Four requests for five loads: buy, point, buy, buy. The second load of "buy" is the one
        // that sent nothing.
        QCOMPARE(fixture.storeTargets().size(), 4);
        // Forgotten by the reset: fetched again at once.
        fixture.store->resetStore();
        QVERIFY(fixture.store->vipPlans().isEmpty());
        QVERIFY(load("point", record, 10s));
        QCOMPARE(record->loaded, 5);
    }

    // A second load of a category while one is on its way returns at once.
    void inFlightLoadIsNotRepeated() {
        const Json plans = firstPlans();
        answerStore(*fixture.service, kPlansPaths, [plans](const RecordedRequest& request) {
            FakeAnswer answer = plansHandler(plans)(request);
            // Keeps the "buy" request open long enough for the loads below to run beside it.
            answer.delayMs = 300;
            return answer;
        });
        auto first = std::make_shared<LoadRecord>();
        auto second = std::make_shared<LoadRecord>();
        // The task runs up to its request before it is awaited, so both loading flags can be
        // checked on the next lines.
        QCoro::Task<> running = recordedLoad(fixture.store.get(), "buy", first);
        QVERIFY(fixture.store->loading());
        QVERIFY(isLoading(*fixture.client, QStringLiteral("plansbuy")));
        // "vip" is loaded as "buy", so it counts as the category already on its way. It ends
        // without plans and without waiting for the first load's answer.
        QVERIFY(load("vip", second));
        QCOMPARE(second->loaded, 0);
        // Another category is not held up.
        QVERIFY(load("point", second));
        QCOMPARE(second->loaded, 1);
        QVERIFY(awaitTask(std::move(running)));
        QCOMPARE(first->loaded, 1);
        QVERIFY(!fixture.store->loading());
        QVERIFY(!isLoading(*fixture.client, QStringLiteral("plansbuy")));
        // One request for "buy" and one for "point"; the "vip" load added none.
        QCOMPARE(fixture.storeTargets().size(), 2);
    }

    // A failed load clears both flags, ends with the reason, and announces that it ended (the
    // screens stop showing it under way); the next load fetches again.
    void failedLoadClearsItsFlags_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // A refusal comes with HTTP status 200 and is recognised by the body's "status", whereas
        // the other row fails by its HTTP status.
        QTest::newRow("refused") << 200 << "no plans today";
        QTest::newRow("server error") << 500 << "plans are down";
    }
    void failedLoadClearsItsFlags() {
        QFETCH(int, status);
        QFETCH(QString, error);
        // The text sits under "reason" in a refusal and under "message" in a server error. Both
        // must reach the caller unchanged.
        const Json answer = status == 200 ? Json{{"status", "fail"}, {"reason", toStd(error)}}
                                          : Json{{"message", toStd(error)}};
        answerStore(*fixture.service, kPlansPaths, [answer, status](const RecordedRequest&) {
            return FakeAnswer::json(answer, status);
        });
        auto record = std::make_shared<LoadRecord>();
        QSignalSpy changed(fixture.store.get(), &StoreModel::changed);
        QVERIFY(load("buy", record));
        QCOMPARE(record->errors, QStringList{error});
        QCOMPARE(record->loaded, 0);
        // The signal comes although no list changed: a screen that shows a load under way has
        // nothing else to tell it that the load is over.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!fixture.store->loading());
        QVERIFY(!isLoading(*fixture.client, QStringLiteral("plansbuy")));
        // The maximum age matters here: if the failed load had been noted as a fresh fetch, this
        // one would be skipped and the error count would stay at 1.
        QVERIFY(load("buy", record, 10s));
        QCOMPARE(record->errors.size(), 2);
    }

    // "invalid token" signs a signed-in user out instead of reaching the callback; a user who is
    // not signed in gets it like any other error.
    void sessionEndingReasons_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void sessionEndingReasons() {
        QFETCH(bool, signedIn);
        // Installed before the load, since the notice is shown as part of the sign-out that the
        // answer sets off.
        auto notice = install<RecordingSessionEndNotice>();
        if (signedIn)
            fixture.signIn();
        answerStore(*fixture.service, kPlansPaths, refusingHandler("invalid token"));
        auto record = std::make_shared<LoadRecord>();
        QVERIFY(load("buy", record));
        // The load itself ends with neither plans nor an error. The sign-out may finish after it,
        // hence the wait for the user to be gone before the notices are counted.
        if (signedIn) {
            QVERIFY(record->errors.isEmpty());
            QVERIFY(QTest::qWaitFor([&] { return !fixture.users->user(); }, 3000));
            QCOMPARE(notice->shown, 1);
        } else {
            QCOMPARE(record->errors, QStringList{"invalid token"});
            QCOMPARE(notice->shown, 0);
        }
    }

    // A language switch while plans load brings one more load in the new language, and only
    // that one announces the change.
    void languageSwitchLoadsAgain() {
        const Json plans = firstPlans();
        answerStore(*fixture.service, kPlansPaths, [plans](const RecordedRequest& request) {
            FakeAnswer answer = plansHandler(plans)(request);
            // Leaves time to switch the language while the first answer is still outstanding.
            answer.delayMs = 200;
            return answer;
        });
        auto record = std::make_shared<LoadRecord>();
        QSignalSpy changed(fixture.store.get(), &StoreModel::changed);
        // The first request is already built with "en" when the language changes below. The
        // maximum age of 10 s must not let its answer pass for fresh plans in the new language.
        QCoro::Task<> running = recordedLoad(fixture.store.get(), "buy", record, 10s);
        appGlobals().currentLanguage = QStringLiteral("zh_hans");
        QVERIFY(awaitTask(std::move(running)));
        const auto sent = fixture.service->requestsTo(QString::fromLatin1(kPlansPaths.current));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(jsonString(sent[0].params(), "lang"), QStringLiteral("en"));
        QCOMPARE(jsonString(sent[1].params(), "lang"), QStringLiteral("zh_hans"));
        // One answer for the caller: the plans in the language now shown.
        QCOMPARE(record->loaded, 1);
        // The outdated "en" answer is not announced, so two requests give one signal.
        QCOMPARE(changed.count(), 1);
        // The language is global state, so it is put back for the tests that run after this one.
        appGlobals().currentLanguage = QStringLiteral("en");
    }

    // The method picks the endpoint: store receipts, the pay endpoint for "usdt", a pay link
    // (the pay endpoint outside API mode "1") for anything else.
    void payRoutesByMethod_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("target");
        // `target` is the exact path expected. The legacy rows matter most for the two link
        // methods: "usdt" keeps its path in legacy mode, while "alipay" moves to the legacy
        // payment path.
        QTest::newRow("appstore") << "appstore" << false << kInAppPaymentPaths.current;
        QTest::newRow("googleplay legacy") << "googleplay" << true << kInAppPaymentPaths.legacy;
        QTest::newRow("usdt") << "usdt" << false << "/api/v3/pay";
        QTest::newRow("usdt legacy") << "usdt" << true << "/api/v3/pay";
        QTest::newRow("alipay") << "alipay" << false << "/api/v3/pay";
        QTest::newRow("alipay legacy") << "alipay" << true << kPaymentPaths.legacy;
    }
    void payRoutesByMethod() {
        QFETCH(QString, method);
        QFETCH(bool, legacy);
        QFETCH(QString, target);
        // Answers every path, so a payment sent to the wrong endpoint still succeeds and shows up
        // as a wrong target in the comparison below.
        fixture.service->setFallback([](const RecordedRequest&) {
            return FakeAnswer::json(Json{{"status", "ok"}, {"url", "https://pay"}});
        });
        if (legacy)
            StoreFixture::useLegacyMode();
        fixture.signIn();
        auto record = std::make_shared<PayRecord>();
        QVERIFY(awaitTask(pay(method, record)));
        QCOMPARE(fixture.storeTargets(), QStringList{target});
        QCOMPARE(record->answers.size(), 1);
        const Json sent = fixture.service->requests().last().params();
        QCOMPARE(jsonString(sent, "token"), QStringLiteral("session-token-1"));
        QCOMPARE(jsonString(sent, "method"), method);
    }

    // `paying` is on while the request runs and off on every way out; no way out calls both
    // callbacks.
    void payingEndsOnEveryWayOut_data() {
        // `error` is the exact text expected, with two special values: empty means no error at
        // all, and "*" means one error with any text.
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("answers");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << "accepted" << 1 << "";
        // The service's "system busy" does not reach the caller as it is; the model turns it into
        // the translated text for a busy gateway.
        QTest::newRow("refused") << "refused" << 0 << translate("payment_gateway_busy");
        QTest::newRow("http failure") << "http" << 0 << "pay is down";
        // Whatever text the transport failure carries.
        QTest::newRow("connection dropped") << "dropped" << 0 << "*";
        QTest::newRow("callback throws") << "throws" << 1 << "screen failed";
        QTest::newRow("no screen") << "no screen" << 0 << "";
    }
    void payingEndsOnEveryWayOut() {
        QFETCH(QString, outcome);
        QFETCH(int, answers);
        QFETCH(QString, error);
        answerStore(*fixture.service, kPaymentPaths, [outcome](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}});
            if (outcome == QLatin1String("refused"))
                answer = FakeAnswer::json(Json{{"status", "fail"}, {"reason", "system busy"}});
            else if (outcome == QLatin1String("http"))
                answer = FakeAnswer::json(Json{{"message", "pay is down"}}, 500);
            answer.dropConnection = outcome == QLatin1String("dropped");
            // Keeps the request open so that paying() can be seen on before the outcome arrives.
            answer.delayMs = 100;
            return answer;
        });
        // The payment is started without a context object, so once the screen tree is gone there
        // is no screen to report to and nothing must be sent.
        if (outcome == QLatin1String("no screen"))
            pretendScreenUp(false);
        auto record = std::make_shared<PayRecord>();
        std::function<void()> onAnswer;
        if (outcome == QLatin1String("throws"))
            onAnswer = [] { throw std::runtime_error("screen failed"); };
        QCoro::Task<> running = pay(QStringLiteral("alipay"), record, nullptr, onAnswer);
        // In the "no screen" row the payment is over before pay() returns, so there is no running
        // state to see.
        if (outcome != QLatin1String("no screen"))
            QVERIFY(fixture.store->paying());
        QVERIFY(awaitTask(std::move(running)));
        QVERIFY(!fixture.store->paying());
        QCOMPARE(record->answers.size(), answers);
        QCOMPARE(record->errors.size(), error.isEmpty() ? 0 : 1);
        if (error != QLatin1String("*") && !error.isEmpty())
            QCOMPARE(record->errors, QStringList{error});
        if (outcome == QLatin1String("no screen"))
            QVERIFY(fixture.service->requests().isEmpty());
    }

    // A payment while one runs is dropped without a request or a callback; a screen of the
    // caller's own is enough without the screen tree.
    void secondPaymentIsDropped() {
        answerStore(*fixture.service, kPaymentPaths, [](const RecordedRequest&) {
            FakeAnswer answer = FakeAnswer::json(Json{{"status", "ok"}});
            answer.delayMs = 200;
            return answer;
        });
        // With the screen tree gone, the QObject passed as context is what allows these payments,
        // in contrast to the "no screen" row above.
        pretendScreenUp(false);
        QObject screen;
        auto first = std::make_shared<PayRecord>();
        auto second = std::make_shared<PayRecord>();
        QCoro::Task<> running = pay(QStringLiteral("alipay"), first, &screen);
        // The second payment ends while the first is still waiting for its delayed answer, as
        // paying() on the next line shows; it is dropped, not queued.
        QVERIFY(awaitTask(pay(QStringLiteral("alipay"), second, &screen)));
        QVERIFY(fixture.store->paying());
        QVERIFY(awaitTask(std::move(running)));
        QCOMPARE(first->answers.size(), 1);
        QVERIFY(second->answers.isEmpty());
        QVERIFY(second->errors.isEmpty());
        QCOMPARE(fixture.storeTargets().size(), 1);
    }

    // The coupon answer reaches the screen; a refusal its coupon text. Neither announces.
    void couponsAreValidated() {
        // Json arrays compare by content, so the code is known only if the list is exactly
        // "SPRING". A request without coupons falls back to an empty list and is refused.
        answerStore(*fixture.service, kCouponPaths, [](const RecordedRequest& request) {
            const bool known =
                request.params().value("coupons", Json::array()) == Json::array({"SPRING"});
            return FakeAnswer::json(known
                                        ? Json{{"status", "ok"}, {"discount", 300}}
                                        : Json{{"status", "fail"}, {"reason", "not found coupon"}});
        });
        // Watches both checks: a coupon concerns the screen that asked, and the store's plans do
        // not change with it.
        QSignalSpy changed(fixture.store.get(), &StoreModel::changed);
        const std::variant<Json, QString> known = checkCoupon("SPRING");
        const std::variant<Json, QString> unknown = checkCoupon("WINTER");
        QVERIFY(std::holds_alternative<Json>(known));
        QCOMPARE(std::get<Json>(known).value("discount", 0), 300);
        // The raw reason "not found coupon" must arrive as the translated text, not as the service
        // worded it.
        QCOMPARE(std::get<QString>(unknown), translate("coupon_not_found"));
        QCOMPARE(changed.count(), 0);
        const auto sent = fixture.service->requestsTo(QString::fromLatin1(kCouponPaths.current));
        QCOMPARE(sent[0].method, QByteArray("POST"));
    }

    // A redeemed card hands the redeem answer on and refreshes the user behind it; an empty code
    // is refused before any request.
    void redeemCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("targets");
        // The order of the targets counts: the user is fetched after the card is redeemed, since
        // it is the redemption that changes the account.
        QTest::newRow("redeemed") << "CARD-1"
                                  << "" << QStringList{kRedeemPaths.current, "/api/v3/user/get"};
        QTest::newRow("unknown card") << "CARD-2" << translate("redemption_code_invalid")
                                      << QStringList{kRedeemPaths.current};
        QTest::newRow("empty") << "" << translate("redemption_code_required") << QStringList{};
    }
    void redeemCodes() {
        QFETCH(QString, code);
        QFETCH(QString, error);
        QFETCH(QStringList, targets);
        fixture.signIn();
        answerStore(*fixture.service, kRedeemPaths, [](const RecordedRequest& request) {
            const bool known = jsonString(request.params(), "cardno") == QLatin1String("CARD-1");
            return FakeAnswer::json(known ? Json{{"status", "ok"}, {"days", 30}}
                                          : Json{{"status", "fail"}, {"reason", "not found"}});
        });
        std::optional<Json> answer;
        QStringList errors;
        try {
            // Flattens the awaited optional in the same way as checkCoupon(), except that a
            // missing answer stays empty here, so it can be told from a real one.
            answer = awaitTask(fixture.store->redeemCode(code)).value_or(std::nullopt);
        } catch (...) {
            errors << messageOf(std::current_exception());
        }
        // Collects the paths of all requests so far, in order, so that an unexpected request
        // anywhere makes the comparison fail.
        auto sent = [this] {
            QStringList paths;
            for (const RecordedRequest& request : fixture.service->requests())
                paths << QString::fromUtf8(request.path);
            return paths;
        };
        // The user refresh runs behind the redeem answer and may not have been sent yet when that
        // answer arrives, so the list is polled for up to 3 s.
        QVERIFY(QTest::qWaitFor([&] { return sent() == targets; }, 3000));
        if (error.isEmpty()) {
            QVERIFY(answer);
            QCOMPARE(answer->value("days", 0), 30);
            QVERIFY(errors.isEmpty());
        } else {
            QVERIFY(!answer);
            QCOMPARE(errors, QStringList{error});
        }
    }

    // A product goes to one plan only, VIP plans first; a plan whose id has no product gets
    // none.
    void productsGoToOnePlanEach() {
        // Builds an ordinary plan and then sets its product ids directly, since the ids are all
        // that differs between the plans here.
        const auto withIds = [](const char* pid, const char* type, QStringList ids) {
            Plan plan = parsePlan(planEntry(pid, type, "money", 1000, 1));
            plan.productIds = std::move(ids);
            return plan;
        };
        // "shared" is wanted by plan 11 and by VIP plan 21, "own" by plan 12 alone, and "missing"
        // by plan 13 although no such product is put into the table below.
        QList<Plan> regular = {withIds("11", "basic", {"shared"}), withIds("12", "basic", {"own"}),
                               withIds("13", "basic", {"missing"})};
        QList<Plan> vip = {withIds("21", "vip", {"shared"})};
        QHash<QString, StoreProductEntry> products;
        for (const char* id : {"shared", "own"}) {
            StoreProductDetails details;
            details.id = QString::fromLatin1(id);
            details.title = QStringLiteral("Product ") + details.id;
            details.priceText = QStringLiteral("$9.99");
            products.insert(details.id, StoreProductEntry{details, std::nullopt});
        }
        // The VIP list comes first in the arguments. Plan 21 takes "shared", which leaves 11 with
        // nothing; 12 takes "own"; 13 gets none, although "missing" is among the requested ids.
        attachStoreProducts(vip, regular, products, {"shared", "own", "missing"});
        QVERIFY(vip[0].storeProduct);
        QCOMPARE(vip[0].storeProduct->id, QStringLiteral("shared"));
        QVERIFY(!regular[0].storeProduct);
        QVERIFY(regular[1].storeProduct);
        QCOMPARE(regular[1].storeProduct->id, QStringLiteral("own"));
        QVERIFY(!regular[2].storeProduct);
        // The link is set in both directions, and the product's side must name the same plan that
        // received it.
        QCOMPARE(products["shared"].plan->pid, std::optional<QString>("21"));
        QCOMPARE(products["own"].plan->pid, std::optional<QString>("12"));
    }

    // A plan with several products takes the first one in its own order.
    void aPlanTakesItsFirstProduct_data() {
        QTest::addColumn<QStringList>("ids");
        // Each id comes first in one row, so neither alphabetical order nor any fixed order of a
        // hash or set can satisfy all three rows.
        QTest::newRow("zeta first") << QStringList{"zeta", "alpha", "mid"};
        QTest::newRow("alpha first") << QStringList{"alpha", "zeta", "mid"};
        QTest::newRow("mid first") << QStringList{"mid", "zeta", "alpha"};
    }
    void aPlanTakesItsFirstProduct() {
        QFETCH(QStringList, ids);
        Plan plan = parsePlan(planEntry("11", "basic", "money", 1000, 1));
        plan.productIds = ids;
        QList<Plan> regular = {plan};
        QList<Plan> vip;
        QHash<QString, StoreProductEntry> products;
        for (const QString& id : ids) {
            StoreProductDetails details;
            details.id = id;
            products.insert(id, StoreProductEntry{details, std::nullopt});
        }
        // The ids are passed as a set and the products as a hash, both unordered, so the order can
        // come only from the plan's own productIds.
        attachStoreProducts(vip, regular, products, QSet<QString>(ids.begin(), ids.end()));
        QVERIFY(regular[0].storeProduct);
        QCOMPARE(regular[0].storeProduct->id, ids.first());
    }

    // An error without a message reaches the caller as the translated "unexpected_error".
    void errorsWithoutMessage() {
        QStringList errors;
        try {
            // An int is not a std::exception and carries no text, so there is no message to pass
            // on.
            throwStoreFailure(std::make_exception_ptr(42));
        } catch (...) {
            errors << messageOf(std::current_exception());
        }
        QCOMPARE(errors, QStringList{translate("unexpected_error")});
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc file has to be included at the end, after the
// class is complete.
TESK_TEST(StoreModelTest)

#include "tst_store_model.moc"
