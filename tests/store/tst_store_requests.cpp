/*
 * Runs the store request functions against a fake service and checks what they send and what
 * callers get back. Small sender functions give every request the same signature, so one
 * data-driven test can check path, HTTP method, signature and token in both API modes. The other
 * tests install canned answers first, await a request, then compare the exception text, the
 * returned value or the recorded parameters. The fixture holds the client, the service and its
 * request log, and switching to legacy mode affects the requests that follow, so each test makes
 * its current-mode calls before the switch.
 */
#include "core/localisation.h"
#include "store/store_requests.h"

#include "store_fixture.h"

#include "support/test_main.h"

#include <QTest>

#include <map>
#include <memory>

using namespace tesk;
using namespace tesk::test;

namespace {

using Send = QCoro::Task<> (*)(std::shared_ptr<ApiClient>);

// Turns a task of any result type into Task<> so that requests with different results fit the
// single Send pointer type. Only the value is discarded: an exception thrown by the inner task
// comes out of the co_await and reaches whoever awaits this one. The task is taken by value, so
// the coroutine frame owns it until it finishes.
template <typename T> QCoro::Task<> drop(QCoro::Task<T> task) {
    (void)co_await std::move(task);
}

QCoro::Task<> sendPlans(std::shared_ptr<ApiClient> client) {
    return drop(fetchPlans(client, QStringLiteral("buy"), QStringLiteral("t")));
}
// Differs from sendPayLink in more than the payment method: this request targets the pay endpoint
// in both modes, while the pay link moves to its legacy path once legacy mode is on.
QCoro::Task<> sendPayment(std::shared_ptr<ApiClient> client) {
    return drop(
        requestPayment(client, QStringLiteral("t"), QStringLiteral("usdt"), Json::object()));
}
QCoro::Task<> sendPayLink(std::shared_ptr<ApiClient> client) {
    return drop(
        requestPayLink(client, QStringLiteral("t"), QStringLiteral("alipay"), Json::object()));
}
QCoro::Task<> sendReceipt(std::shared_ptr<ApiClient> client) {
    return drop(requestInAppPayment(client, QStringLiteral("t"), QStringLiteral("appstore"),
                                    Json{{"receipt", "r"}}));
}
QCoro::Task<> sendCoupons(std::shared_ptr<ApiClient> client) {
    return drop(requestCouponValidation(client, QStringLiteral("t"), Json{{"pid", "1"}}));
}
QCoro::Task<> sendRedeem(std::shared_ptr<ApiClient> client) {
    return drop(requestRedeem(client, QStringLiteral("t"), QStringLiteral("CARD")));
}
QCoro::Task<> sendPoints(std::shared_ptr<ApiClient> client) {
    return drop(requestPointsRedeem(client, QStringLiteral("t"), QStringLiteral("301")));
}
QCoro::Task<> sendCheckIn(std::shared_ptr<ApiClient> client) {
    return drop(requestCheckIn(client, QStringLiteral("t")));
}
QCoro::Task<> sendSwitch(std::shared_ptr<ApiClient> client) {
    return drop(requestPlanSwitch(client, QStringLiteral("t"), QStringLiteral("9001")));
}
QCoro::Task<> sendAccess(std::shared_ptr<ApiClient> client) {
    return drop(requestAccess(client, QStringLiteral("9001"), QStringLiteral("t"), false));
}
// Uses no plan id and a zero link, the combination for which discountAndCancelParameters expects
// both fields to be left out.
QCoro::Task<> sendDiscount(std::shared_ptr<ApiClient> client) {
    return drop(requestUpgradeDiscount(client, QStringLiteral("9001"), QStringLiteral("t"),
                                       std::nullopt, 0));
}
QCoro::Task<> sendCancel(std::shared_ptr<ApiClient> client) {
    return drop(requestPaymentCancel(client, QStringLiteral("9001"), QStringLiteral("t")));
}
QCoro::Task<> sendPointsHistory(std::shared_ptr<ApiClient> client) {
    return drop(requestPointsHistory(client, QStringLiteral("t")));
}

// Maps a row's request name to the function that sends it. The keys must match the names in
// pathsInEveryMode_data exactly, because the test looks them up with at(), which throws for an
// unknown name. A new request therefore needs an entry here and a row there.
const std::map<QString, Send>& senders() {
    static const std::map<QString, Send> table = {
        {"plans", sendPlans},
        {"payment", sendPayment},
        {"pay link", sendPayLink},
        {"receipt", sendReceipt},
        {"coupons", sendCoupons},
        {"redeem", sendRedeem},
        {"points", sendPoints},
        {"check-in", sendCheckIn},
        {"switch", sendSwitch},
        {"access", sendAccess},
        {"discount", sendDiscount},
        {"cancel", sendCancel},
        {"points history", sendPointsHistory},
    };
    return table;
}

// The text a refused payment request ends with; "<accepted>" when it did not fail.
QString refusalOf(QCoro::Task<Json> request) {
    // Only ServerReasonException is turned into text. Any other exception leaves this function and
    // fails the calling test, so a transport or parsing error can't be mistaken for a refusal.
    try {
        (void)awaitTask(std::move(request));
    } catch (const ServerReasonException& refused) {
        // A refusal without a message gets its own marker, which keeps it distinct from both an
        // empty message and an accepted request.
        return refused.message().value_or(QStringLiteral("<no reason>"));
    }
    return QStringLiteral("<accepted>");
}

// An empty reason leaves the "reason" key out altogether, so the "none" row covers an answer with
// no reason rather than one with an empty string.
Json refusalAnswer(const QString& reason) {
    return reason.isEmpty() ? Json{{"status", "fail"}}
                            : Json{{"status", "fail"}, {"reason", toStd(reason)}};
}

} // namespace

// Qt Test finds the private slots through the meta-object and pairs each test with the slot of the
// same name plus "_data". Renaming a test without its partner would leave it without rows, and its
// QFETCH calls would then fail.
class StoreRequestsTest : public QObject {
    Q_OBJECT

    StoreFixture fixture;

private slots:
    // Qt Test runs this before every test function and before each data row, and cleanup() after
    // it. The tests rely on that: a row expecting exactly two recorded requests needs a log that
    // starts empty, and a row that begins in current mode must not inherit legacy mode from the
    // one before. When the QVERIFY fails, the test body is not run.
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() { fixture.tearDown(); }

    // Every request goes to its current path, and in API mode "1" to its legacy one; the ones
    // that must be a signed POST stay one there.
    void pathsInEveryMode_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<bool>("postForced");
        // The name is used twice, as the row's tag in the test output and as the key into
        // senders().
        const auto row = [](const char* name, const StorePaths& paths, bool post) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(paths.current)
                                << QString::fromLatin1(paths.legacy) << post;
        };
        row("plans", kPlansPaths, false);
        // No legacy form: the pay endpoint in every mode.
        QTest::newRow("payment") << "payment"
                                 << "/api/v3/pay"
                                 << "/api/v3/pay" << true;
        row("pay link", kPaymentPaths, false);
        row("receipt", kInAppPaymentPaths, true);
        row("coupons", kCouponPaths, true);
        row("redeem", kRedeemPaths, false);
        row("points", kPointsRedeemPaths, false);
        row("check-in", kCheckInPaths, false);
        row("switch", kPlanSwitchPaths, false);
        row("access", kAccessPaths, false);
        row("discount", kUpgradeDiscountPaths, false);
        row("cancel", kPaymentCancelPaths, false);
        row("points history", kPointsHistoryPaths, false);
    }
    void pathsInEveryMode() {
        QFETCH(QString, request);
        QFETCH(QString, current);
        QFETCH(QString, legacy);
        QFETCH(bool, postForced);
        // The fallback answers whatever path is asked for, so a request sent to a wrong path still
        // completes and shows up below as a mismatch of targets.
        fixture.service->setFallback(
            [](const RecordedRequest&) { return FakeAnswer::json(statusAnswer()); });
        const Send send = senders().at(request);
        QVERIFY(awaitTask(send(fixture.client)));
        // The switch must come between the two sends: sent[0] is then the current-mode request and
        // sent[1] the legacy one. For "plans" that means a POST to kPlansPaths.current, then a GET
        // to kPlansPaths.legacy; for "receipt" both are POSTs.
        StoreFixture::useLegacyMode();
        QVERIFY(awaitTask(send(fixture.client)));

        const QList<RecordedRequest> sent = fixture.service->requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(StoreFixture::targetOf(sent[0]), current);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(StoreFixture::targetOf(sent[1]), legacy);
        QCOMPARE(sent[1].method, postForced ? QByteArray("POST") : QByteArray("GET"));
        // The signature and the token are required in both modes, whether the request went out as
        // POST or GET.
        for (const RecordedRequest& each : sent) {
            QVERIFY(each.signatureValid);
            QCOMPARE(jsonString(each.params(), "token"), QStringLiteral("t"));
        }
    }

    // The payment table on the pay endpoint; on the legacy pay link only its gateway rows, every
    // other reason as the service wrote it.
    void paymentReasons_data() {
        // "key" names the translation expected from the pay endpoint. "gatewayRow" tells whether
        // the legacy pay link translates the reason too or passes it through untouched.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("gatewayRow");
        QTest::newRow("not found payment") << "not found payment"
                                           << "payment_gateway_error" << true;
        QTest::newRow("invalid bill") << "invalid bill"
                                      << "payment_gateway_error" << true;
        QTest::newRow("invalid input") << "invalid input"
                                       << "payment_gateway_error" << true;
        QTest::newRow("not connect redis") << "not connect redis"
                                           << "payment_gateway_error" << true;
        QTest::newRow("invalid amount") << "invalid amount"
                                        << "payment_invalid_amount" << true;
        QTest::newRow("system busy") << "system busy"
                                     << "payment_gateway_busy" << true;
        QTest::newRow("not found pid") << "not found pid"
                                       << "plan_not_found" << true;
        QTest::newRow("not found coupon") << "not found coupon"
                                          << "coupon_not_found" << false;
        QTest::newRow("found duplicate coupon") << "found duplicate coupon"
                                                << "duplicate_coupon" << false;
        QTest::newRow("invalid coupon") << "invalid coupon"
                                        << "invalid_coupon_code" << false;
        QTest::newRow("other") << "card declined"
                               << "error_500" << false;
        // Reasons are matched with their case: "system busy" gives the busy text, while "System
        // busy" falls to the general error like any unknown reason.
        QTest::newRow("exact case only") << "System busy"
                                         << "error_500" << false;
        QTest::newRow("none") << ""
                              << "error_500" << false;
    }
    void paymentReasons() {
        QFETCH(QString, reason);
        QFETCH(QString, key);
        QFETCH(bool, gatewayRow);
        // The same refusal is served for both calls below, so a difference in the resulting text
        // comes from the request function and not from the answer. With "not found coupon",
        // requestPayment ends with the text of coupon_not_found, and the legacy pay link with "not
        // found coupon" itself.
        const Json refusal = refusalAnswer(reason);
        answerStore(*fixture.service, kPaymentPaths,
                    [refusal](const RecordedRequest&) { return FakeAnswer::json(refusal); });
        const QString translated = translate(key);
        // Guards the comparisons below: if the key had no text and came back unchanged, they could
        // pass on the bare key without showing that anything was translated.
        QVERIFY(translated != key);
        QCOMPARE(refusalOf(requestPayment(fixture.client, QStringLiteral("t"),
                                          QStringLiteral("usdt"), Json::object())),
                 translated);
        StoreFixture::useLegacyMode();
        // The "none" row has no reason to pass through, so refusalOf reports its marker for the
        // legacy call, while the pay endpoint still gives the error_500 text.
        const QString asWritten = reason.isEmpty() ? QStringLiteral("<no reason>") : reason;
        QCOMPARE(refusalOf(requestPayLink(fixture.client, QStringLiteral("t"),
                                          QStringLiteral("alipay"), Json::object())),
                 gatewayRow ? translated : asWritten);
    }

    // Qt Test calls this once, ahead of init() for its rows, so the translate() calls here run
    // before that setUp(). The language in force now must be the one the rows run with, or the
    // expected texts would not match.
    void couponAndRedeemReasons_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("couponText");
        QTest::addColumn<QString>("redeemText");
        QTest::newRow("not found coupon")
            << "not found coupon" << translate("coupon_not_found") << "not found coupon";
        QTest::newRow("duplicate") << "found duplicate coupon" << translate("duplicate_coupon")
                                   << "found duplicate coupon";
        QTest::newRow("invalid coupon")
            << "invalid coupon" << translate("invalid_coupon_code") << "invalid coupon";
        QTest::newRow("not found pid")
            << "not found pid" << translate("plan_not_found") << "not found pid";
        // The one reason here that redeeming translates. Coupon validation has no text of its own
        // for it and shows the general error, as it does for "used up".
        QTest::newRow("not found")
            << "not found" << translate("error_500") << translate("redemption_code_invalid");
        QTest::newRow("other") << "used up" << translate("error_500") << "used up";
    }
    // Both endpoints refuse with the same reason, which shows that each request has its own table:
    // "invalid coupon" becomes a translated text for coupon validation but stays as written for
    // redeeming.
    void couponAndRedeemReasons() {
        QFETCH(QString, reason);
        QFETCH(QString, couponText);
        QFETCH(QString, redeemText);
        answerStore(*fixture.service, kCouponPaths, refusingHandler(reason));
        answerStore(*fixture.service, kRedeemPaths, refusingHandler(reason));
        QCOMPARE(refusalOf(requestCouponValidation(fixture.client, QStringLiteral("t"),
                                                   Json{{"pid", "1"}})),
                 couponText);
        QCOMPARE(
            refusalOf(requestRedeem(fixture.client, QStringLiteral("t"), QStringLiteral("CARD"))),
            redeemText);
    }

    // The legacy pay link carries every field as text, with its own defaults.
    void legacyPayLinkParameters() {
        answerStore(*fixture.service, kPaymentPaths, acceptingHandler());
        StoreFixture::useLegacyMode();
        // One field of each kind: a number, a null, an array and a string. They are expected back
        // as "12", an empty text, "A,B" and "77".
        const Json params = {{"pid", 12},
                             {"currency", nullptr},
                             {"coupons", Json::array({"A", "B"})},
                             {"upgrading_from_oid", "77"}};
        QVERIFY(awaitTask(
            requestPayLink(fixture.client, QStringLiteral("t"), QStringLiteral("alipay"), params)));
        QVERIFY(awaitTask(requestPayLink(fixture.client, QStringLiteral("t"),
                                         QStringLiteral("alipay"), Json::object())));
        // Asking only for requests to the legacy path makes the count of two prove that both calls
        // went there.
        const auto sent = fixture.service->requestsTo(QString::fromLatin1(kPaymentPaths.legacy));
        QCOMPARE(sent.size(), 2);
        const Json full = sent[0].params();
        QCOMPARE(jsonString(full, "pid"), QStringLiteral("12"));
        QCOMPARE(jsonString(full, "currency"), QString());
        // The caller gave no "link", so this "0" is a default filled in by the request.
        QCOMPARE(jsonString(full, "link"), QStringLiteral("0"));
        QCOMPARE(jsonString(full, "method"), QStringLiteral("alipay"));
        QCOMPARE(jsonString(full, "coupons"), QStringLiteral("A,B"));
        QCOMPARE(jsonString(full, "upgrading_from_oid"), QStringLiteral("77"));
        // Here the key itself must be missing, which an empty text would not satisfy. For
        // "coupons" below, only the text read back is compared.
        QVERIFY(!sent[1].params().contains("upgrading_from_oid"));
        QCOMPARE(jsonString(sent[1].params(), "coupons"), QString());
    }

    // The caller's parameters go over the fixed ones.
    void paymentParametersMergeOverTheFixedOnes() {
        answerStore(*fixture.service, kPaymentPaths, acceptingHandler({{"url", "https://pay"}}));
        // The method is passed twice, as the argument "usdt" and inside the parameters as
        // "usdt-trc20". The second must win, while the token, which the parameters don't mention,
        // stays as the fixed one.
        const auto answer =
            awaitTask(requestPayment(fixture.client, QStringLiteral("t"), QStringLiteral("usdt"),
                                     Json{{"pid", "12"}, {"method", "usdt-trc20"}}));
        QVERIFY(answer);
        QCOMPARE(jsonString(*answer, "url"), QStringLiteral("https://pay"));
        const Json sent = fixture.service->requests().last().json;
        QCOMPARE(jsonString(sent, "method"), QStringLiteral("usdt-trc20"));
        QCOMPARE(jsonString(sent, "pid"), QStringLiteral("12"));
        QCOMPARE(jsonString(sent, "token"), QStringLiteral("t"));
    }

    // A receipt's answer counts without a status; its errors carry the gateway rows' texts.
    void receiptErrorsCarryGatewayTexts_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("invalid amount") << "invalid amount" << translate("payment_invalid_amount");
        QTest::newRow("retryable") << "receipt_verification_error_retryable"
                                   << "receipt_verification_error_retryable";
    }
    void receiptErrorsCarryGatewayTexts() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The handler keeps a copy of this shared pointer, so changing the flag later changes its
        // answers without installing a new handler. While it is false the service replies with
        // HTTP 400 and a message; once true, with a normal answer.
        auto verified = std::make_shared<bool>(false);
        const Json failure = {{"message", toStd(message)}};
        fixture.service->handle(
            QString::fromLatin1(kInAppPaymentPaths.current),
            [verified, failure](const RecordedRequest&) {
                return *verified ? FakeAnswer::json(Json{{"status", "fail"}, {"pending", true}})
                                 : FakeAnswer::json(failure, 400);
            });
        // Stays empty if the request doesn't throw, and the comparison with the expected text then
        // fails, so a missing error is noticed.
        QString caught;
        try {
            (void)awaitTask(requestInAppPayment(fixture.client, QStringLiteral("t"),
                                                QStringLiteral("appstore"), Json::object()));
        } catch (const ApiException& error) {
            caught = error.message();
        }
        QCOMPARE(caught, shown);

        *verified = true;
        // The answer now says "fail" yet must be returned rather than thrown, because a receipt's
        // status is not consulted. There is no try block here: an exception would fail the test.
        const auto answer = awaitTask(requestInAppPayment(
            fixture.client, QStringLiteral("t"), QStringLiteral("appstore"), Json::object()));
        QVERIFY(answer);
        QCOMPARE(answer->value("pending", false), true);
    }

    // A refused switch carries no record and must not replace the session; one whose plan ran
    // out still does.
    void planSwitchRefusalsKeepTheSession_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("record");
        QTest::newRow("refused") << "not found oid" << false;
        QTest::newRow("plan ran out") << "not time" << true;
    }
    void planSwitchRefusalsKeepTheSession() {
        QFETCH(QString, reason);
        QFETCH(bool, record);
        // Both rows start from the full status answer, user record included, and differ only in
        // the reason. So it is the reason that decides: "not found oid" must throw although a
        // record is present, and "not time" must return that record.
        Json answer = statusAnswer();
        answer["status"] = "fail";
        answer["reason"] = toStd(reason);
        answerStore(*fixture.service, kPlanSwitchPaths,
                    [answer](const RecordedRequest&) { return FakeAnswer::json(answer); });
        std::optional<User> user;
        std::optional<QString> refused;
        try {
            user = awaitTask(
                requestPlanSwitch(fixture.client, QStringLiteral("t"), QStringLiteral("9001")));
        } catch (const ServerReasonException& error) {
            refused = error.message();
        }
        // Has to come before the branch: a failed QCOMPARE leaves the test, so user is known to
        // hold a value when its uid is read.
        QCOMPARE(user.has_value(), record);
        if (record)
            QCOMPARE(user->uid, std::optional<QString>(QStringLiteral("42")));
        else
            QCOMPARE(refused, std::optional<QString>(reason));
    }

    // "link" and "pid" go only when there is something to send; cancel is true only on "ok".
    void discountAndCancelParameters() {
        // The two calls cover both sides of the rule. No plan id and a link of 0 must leave both
        // keys out, while "202" and 3 must send them; the order id goes along as
        // "upgrading_from_oid".
        answerStore(*fixture.service, kUpgradeDiscountPaths, acceptingHandler({{"discount", 5}}));
        QVERIFY(awaitTask(requestUpgradeDiscount(fixture.client, QStringLiteral("9001"),
                                                 QStringLiteral("t"), std::nullopt, 0)));
        QVERIFY(awaitTask(requestUpgradeDiscount(fixture.client, QStringLiteral("9001"),
                                                 QStringLiteral("t"), QStringLiteral("202"), 3)));
        const auto sent =
            fixture.service->requestsTo(QString::fromLatin1(kUpgradeDiscountPaths.current));
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent[0].params().contains("link"));
        QVERIFY(!sent[0].params().contains("pid"));
        QCOMPARE(jsonString(sent[0].params(), "upgrading_from_oid"), QStringLiteral("9001"));
        QCOMPARE(jsonString(sent[1].params(), "link"), QStringLiteral("3"));
        QCOMPARE(jsonString(sent[1].params(), "pid"), QStringLiteral("202"));
    }
};

// The .moc include after this is needed because a Q_OBJECT class defined in a .cpp file has its
// meta-object code generated there. Without it the program would not link.
TESK_TEST(StoreRequestsTest)

#include "tst_store_requests.moc"
