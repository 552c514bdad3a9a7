#pragma once

#include "app/app_root.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/flags.h"
#include "store/payment_records.h"
#include "store/screens/payment_pending_page.h"
#include "store/screens/payment_status_page.h"
#include "store/screens/store_routes.h"
#include "ui/navigation.h"

#include "support/home_root.h"
#include "support/recording_parts.h"
#include "ui/ui_fixture.h"

#include "store_fixture.h"

#include <QTest>

#include <chrono>
#include <memory>

namespace tesk::test {

inline const QString kOrderPath = QString::fromLatin1(kAccessPaths.current);
inline const QString kUserStatusPath = QStringLiteral("/api/v3/user/get");
inline const QString kAccessListPath = QStringLiteral("/api/v3/user/access/get");
inline const QString kInquiryLink = QStringLiteral("https://help.example/pay?order={{oid}}");
inline const QDateTime kPaymentStart(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The access query's answer for the order `oid` in `state`.
inline Json orderAnswer(const QString& oid, const QString& state) {
    return Json{{"status", "ok"},
                {"access", {{"oid", toStd(oid)}, {"state", toStd(state)}, {"name", "Premium"}}}};
}

// The store fixture under the client's root view and router, signed in, with the two payment
// screens routed as the app wires them and links recorded instead of opened. The clock stands
// still and the countdown's own timer is too slow to fire: tests move the clock and tick.
struct PaymentScreenFixture {
    StoreFixture store;
    std::unique_ptr<AppRoot> root;
    Router* router = nullptr;
    std::shared_ptr<RecordingOpener> opener;
    std::shared_ptr<RecordingAnalytics> analytics;

    bool setUp() {
        if (!store.setUp())
            return false;
        paymentTimings().tick = std::chrono::hours(1);
        Clock::setNow(kPaymentStart);
        opener = install<RecordingOpener>();
        analytics = install<RecordingAnalytics>();
        registerRouteScreen(paymentPendingRoute());
        registerRouteScreen(paymentStatusRoute());
        root = startRootAtHome();
        router = root->router();
        store.signIn();
        store.service->answer(kOrderPath, FakeAnswer::json(orderAnswer("o-1", "paying")));
        store.service->answer(
            kAccessListPath, FakeAnswer::json(Json{{"status", "ok"}, {"accesses", Json::array()}}));
        return true;
    }

    void tearDown() {
        root.reset();
        unregisterRouteScreen(QStringLiteral("paymentPending"));
        unregisterRouteScreen(QStringLiteral("paymentStatus"));
        appGlobals().remoteConfig = Json::object();
        opener.reset();
        analytics.reset();
        store.tearDown();
    }

    // The inquiry link of the configuration, and the opener taking it once filled for `oid`.
    void offerInquiryLink(const QString& oid = QStringLiteral("o-1")) {
        appGlobals().remoteConfig["payment_inquiry_link"] = toStd(kInquiryLink);
        opener->launchable << filledInquiryLink(oid);
    }
    static QString filledInquiryLink(const QString& oid) {
        return QString(kInquiryLink).replace(QStringLiteral("{{oid}}"), oid);
    }

    QWidget* top() const { return router->currentScreen(); }
    template <typename Page> Page* topAs() const { return qobject_cast<Page*>(top()); }
    int screenCount() const { return int(router->screens().size()); }

    // The screen of `Page` once it is on top; none when it did not come.
    template <typename Page> Page* waitForTop() const {
        Page* page = nullptr;
        const bool shown = QTest::qWaitFor([&] { return (page = topAs<Page>()) != nullptr; }, 3000);
        return shown ? page : nullptr;
    }

    void open(const QString& route, QVariantMap params) {
        NavigateOptions options;
        options.routeParams = std::move(params);
        navigateTo(route, top(), std::move(options));
    }
    // The pending screen of the checkout that `params` describes with the keys of a payment
    // answer ("oid", "method", "payurl", "amount", "expire", "mode"), "qrcode", "fromOid" and
    // the two orders, as the client's own checkout opens it.
    PaymentPendingPage* openPending(const QVariantMap& params) {
        open(QStringLiteral("paymentPending"), checkoutParams(checkoutOf(params)));
        return waitForTop<PaymentPendingPage>();
    }
    // The status screen of the outcome that `params` describes: "status", "link" (else "url")
    // and the "success" flag, as texts.
    PaymentStatusPage* openStatus(const QVariantMap& params) {
        PaymentOutcome outcome;
        outcome.status = params.value(QStringLiteral("status")).toString();
        const QVariant link = params.contains(QStringLiteral("link"))
                                  ? params.value(QStringLiteral("link"))
                                  : params.value(QStringLiteral("url"));
        if (link.isValid())
            outcome.link = link.toString();
        if (params.contains(QStringLiteral("success")))
            outcome.success = parseFlag(params.value(QStringLiteral("success")).toString());
        open(QStringLiteral("paymentStatus"), outcomeParams(outcome));
        return waitForTop<PaymentStatusPage>();
    }

    static PaymentCheckout checkoutOf(const QVariantMap& params) {
        Json answer = Json::object();
        for (const char* key : {"oid", "method", "payurl", "amount", "expire", "mode"}) {
            const QVariant value = params.value(QLatin1String(key));
            if (value.isValid())
                answer[key] = toStd(value.toString());
        }
        const QString mode = params.value(QStringLiteral("mode")).toString().toLower();
        const bool qrCode =
            params.value(QStringLiteral("qrcode")).toBool() || mode == QLatin1String("qrcode");
        const QVariant fromOid = params.value(QStringLiteral("fromOid"));
        PaymentCheckout checkout =
            checkoutFromAnswer(answer, params.value(QStringLiteral("method")).toString(), qrCode,
                               fromOid.isValid() ? std::optional<QString>(fromOid.toString())
                                                 : std::nullopt)
                .value_or(PaymentCheckout{});
        const QVariant current = params.value(QStringLiteral("currentOrder"));
        if (current.metaType() == QMetaType::fromType<Order>())
            checkout.currentOrder = current.value<Order>();
        const QVariant upgrade = params.value(QStringLiteral("upgradeOrder"));
        if (upgrade.metaType() == QMetaType::fromType<Order>())
            checkout.upgradeOrder = upgrade.value<Order>();
        return checkout;
    }

    int requestCount(const QString& path) const {
        return int(store.service->requestsTo(path).size());
    }
    // Waits until `path` has had `count` requests.
    bool waitForRequests(const QString& path, int count) const {
        return QTest::qWaitFor([&] { return requestCount(path) >= count; }, 5000);
    }

    // The clock one second on, and the countdown's step.
    static void tickOneSecond(PaymentPendingPage* page) {
        Clock::advance(std::chrono::seconds(1));
        page->paymentPendingTick();
    }

    // Returns once every answer the service sent before now has reached the client: an order
    // query of the test's own goes the same way and comes back after them.
    void flushAnswers() const {
        try {
            (void)awaitTask(store.accesses->fetchOrderWithUpgrade(
                QStringLiteral("flush"), QStringLiteral("session-token-1")));
        } catch (...) {
            // Its answer is all that counts, whatever it says.
        }
        QTest::qWait(0);
    }
};

} // namespace tesk::test
