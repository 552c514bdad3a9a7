#pragma once

// The store endpoints of the service for tests and the demo: plans, payments, coupons, redeem
// cards, points, check-in, plan switches and the single-order queries, each on its current and
// its legacy path.

#include "support/fake_service.h"

#include "core/json.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace tesk::test {

struct StorePaths {
    const char* current;
    // The same request in API mode "1".
    const char* legacy;
};

inline constexpr StorePaths kPlansPaths{"/api/v3/plan/get", "/light/dispatch/v2?cmd=price"};
// The pay endpoint has no legacy form; in API mode "1" a pay link goes to its own path.
inline constexpr StorePaths kPaymentPaths{"/api/v3/pay", "/light/spy/pay/v2"};
inline constexpr StorePaths kInAppPaymentPaths{"/api/v3/pay/iap", "/api/app/pay"};
inline constexpr StorePaths kCouponPaths{"/api/v3/coupons/validate", "/api/v2/coupons/validate"};
inline constexpr StorePaths kRedeemPaths{"/api/v3/store_credit/redeem",
                                         "/light/dispatch/v2?cmd=card"};
inline constexpr StorePaths kPointsRedeemPaths{"/api/v3/points/redeem",
                                               "/light/dispatch/v2?cmd=exchange"};
inline constexpr StorePaths kCheckInPaths{"/api/v3/user/checkin", "/light/dispatch/v2?cmd=checkin"};
inline constexpr StorePaths kPlanSwitchPaths{"/api/v3/user/plan/switch",
                                             "/api/app/user_plan/switch"};
inline constexpr StorePaths kAccessPaths{"/api/v3/access/get", "/api/app/access"};
inline constexpr StorePaths kUpgradeDiscountPaths{"/api/v3/pay/discount",
                                                  "/api/app/upgrade/discount"};
inline constexpr StorePaths kPaymentCancelPaths{"/api/v3/pay/cancel", "/api/app/upgrade/cancel"};
inline constexpr StorePaths kPointsHistoryPaths{"/api/v3/user/points_history",
                                                "/api/app/user/points_history"};

// One element of the plans answer's "prices": its price map travels as JSON text. "method"
// "point" makes a point plan, "type" "vip" a VIP plan. `extra` entries are added or replace the
// defaults.
Json planEntry(const QString& pid, const QString& type, const QString& method, qint64 rmb,
               double weight, const Json& extra = Json::object());
// A few plans of each kind, as the demo shows them.
Json samplePlans();

// The plans of the request's category: "point" the point plans, "buy" the others, "" all.
FakeHandler plansHandler(Json plans);
// {"status": "ok"} with `extra` merged over it.
FakeHandler acceptingHandler(Json extra = Json::object());
// {"status": "fail", "reason": reason}.
FakeHandler refusingHandler(const QString& reason);

// A handler on both paths.
void answerStore(FakeService& service, const StorePaths& paths, FakeHandler handler);
void answerPlans(FakeService& service, Json plans);

// The coupon the demo accepts: 10 % off.
inline constexpr char kDemoCoupon[] = "DEMO10";
// The demo's own pay page; its "order" query names the order.
inline constexpr char kDemoPayPath[] = "/demo-pay";
// The payment methods: "alipay" pays by the browser, "wechat" by a QR code in the app, and a
// "usdt" order never arrives and times out, so both ends of the pending screen can be seen.
inline constexpr char kDemoPaymentMethods[] = "alipay|wechat|usdt";
inline constexpr char kDemoRecommendedMethods[] = "alipay";
// The pending polls an order answers before it settles.
inline constexpr int kDemoPendingPolls = 3;

// The configuration entries that offer the demo's payment methods.
Json demoPaymentConfig();

// The sales of the demo: checkouts of the plans it lists, coupon checks and the order polls,
// each for the account the request's token is signed in to. Orders live in memory.
class DemoSales {
public:
    // The account a session token belongs to; empty when the token is no session.
    using AccountOf = std::function<QString(const QString& token)>;

    // `payBase` is the address the pay page is reached at ("http://127.0.0.1:PORT").
    DemoSales(Json plans, AccountOf accountOf, QString payBase);

    FakeAnswer checkout(const RecordedRequest& request);
    FakeAnswer validateCoupons(const RecordedRequest& request) const;
    FakeAnswer pollOrder(const RecordedRequest& request);
    // A small HTML page in place of a payment provider's.
    FakeAnswer payPage(const RecordedRequest& request) const;

private:
    struct Sale {
        QString account;
        QString method;
        Json plan;
        qint64 rmb = 0;
        int polls = 0;
    };

    const Json* planNamed(const QString& pid) const;

    Json plans_;
    AccountOf accountOf_;
    QString payBase_;
    QHash<QString, Sale> sales_; // by order id
    int nextOrder_ = 1;
};

// The sales requests on both their paths and the pay page, answered by `sales`.
void answerSales(FakeService& service, std::shared_ptr<DemoSales> sales);

} // namespace tesk::test
