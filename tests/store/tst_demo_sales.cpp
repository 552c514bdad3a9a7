#include "api/api_errors.h"
#include "api/remote_config.h"
#include "core/localisation.h"
#include "store/access_model.h"
#include "store/order.h"
#include "store/store_requests.h"

#include "store_fixture.h"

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

QString accountOf(const QString& token) {
    if (token == kTokenA)
        return QStringLiteral("account-a");
    if (token == kTokenB)
        return QStringLiteral("account-b");
    return {};
}

// What the store sends for plan "101", as the checkout and the coupon check build it.
Json planParams(const QStringList& coupons) {
    return Json{
        {"pid", "101"}, {"currency", nullptr}, {"link", "0"}, {"coupons", jsonList(coupons)}};
}

// The order's state as the pending screen's check reads it; "<none>" without an order.
QString polledState(AccessModel& accesses, const QString& oid, const QString& token) {
    std::optional<OrderWithUpgrade> answer;
    try {
        answer = awaitTask(accesses.fetchOrderWithUpgrade(oid, token, false));
    } catch (...) {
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

    Json checkout(const QString& method, const QString& token = kTokenA) {
        return awaitTask(requestPayment(fixture.client, token, method, planParams({})))
            .value_or(Json());
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        answerSales(*fixture.service, std::make_shared<DemoSales>(samplePlans(), accountOf,
                                                                  fixture.service->baseUrl()));
    }
    void cleanup() { fixture.tearDown(); }

    void paymentMethodsOffered() {
        fixture.service->answer(
            QStringLiteral("/api/v3/configurations"),
            FakeAnswer::json(Json{{"status", "ok"}, {"config", demoPaymentConfig()}}));
        const Json answer =
            awaitTask(requestRemoteConfig(fixture.client, QString(), false, QString()))
                .value_or(Json());
        const Json config = answer.value("config", Json::object());
        QCOMPARE(jsonString(config, "payment_methods").split(u'|'),
                 QStringList({"alipay", "wechat", "usdt"}));
        QCOMPARE(jsonString(config, "rec_payment_methods").split(u'|'), QStringList({"alipay"}));
    }

    void couponCheck_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("rejected");
        QTest::addColumn<qint64>("finalRmb");
        QTest::newRow("demo code") << "DEMO10" << false << qint64{1350};
        QTest::newRow("other code") << "SAVE50" << true << qint64{0};
    }
    void couponCheck() {
        QFETCH(QString, code);
        QFETCH(bool, rejected);
        QFETCH(qint64, finalRmb);
        const Json answer =
            awaitTask(requestCouponValidation(fixture.client, kTokenA, planParams({code})))
                .value_or(Json());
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
        QFETCH(QString, settled);
        const Json answer = checkout(method);
        const QString oid = jsonString(answer, "oid");
        QVERIFY(!oid.isEmpty());
        QCOMPARE(jsonString(answer, "method"), method);
        QCOMPARE(jsonString(answer, "mode"), mode);
        QCOMPARE(jsonString(answer, "payurl"),
                 fixture.service->baseUrl() + QStringLiteral("/demo-pay?order=") + oid);
        for (int poll = 0; poll < kDemoPendingPolls; ++poll)
            QCOMPARE(polledState(*fixture.accesses, oid, kTokenA), QStringLiteral("paying"));
        QCOMPARE(polledState(*fixture.accesses, oid, kTokenA), settled);
    }

    void payPageSaysDemoPayment() {
        const QString payUrl = jsonString(checkout(QStringLiteral("alipay")), "payurl");
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(payUrl))));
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
        QString refusal = QStringLiteral("<accepted>");
        try {
            (void)awaitTask(requestPayment(fixture.client, token, QStringLiteral("alipay"),
                                           planParams(coupons)));
        } catch (const ServerReasonException& refused) {
            refusal = refused.message().value_or(QStringLiteral("<no reason>"));
        }
        QCOMPARE(refusal, translate(paymentReasonKey(reason)));
    }
};

TESK_TEST(DemoSalesTest)
#include "tst_demo_sales.moc"
