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
#include <optional>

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
// Registers a handler on a request's current and legacy path (the demo checks signatures there).
using AnswerOnPaths = std::function<void(const StorePaths& paths, FakeHandler handler)>;
void answerPlans(FakeService& service, Json plans);

// The coupon the demo accepts: 10 % off the price of the devices chosen.
inline constexpr char kDemoCoupon[] = "DEMO10";
// Devices a checkout may add above the plan's own, as the client offers them by default.
inline constexpr qint64 kDemoMaxExtraDevices = 20;
// What an upgraded order is credited with, in hundredths.
inline constexpr qint64 kDemoTradeIn = 1500;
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

// A plan's price for `devices` devices in hundredths: its price covers its own count ("link",
// one device when it names none), and each device above that costs its share.
qint64 demoDevicePrice(const Json& plan, qint64 devices);

// The orders of the demo's accounts: where a paid sale and a redeemed reward land, so that they
// show in the account's order list and in its time left.
class DemoOrderBook {
public:
    virtual ~DemoOrderBook() = default;
    // The order `oid` of the token's account as its order list shows it; none when the token is
    // no session or its account holds no such order.
    virtual std::optional<Json> orderOf(const QString& token, const QString& oid) = 0;
    // A paid order joins the account's list, running from now for its "time" (seconds), and the
    // account moves onto it. `replaced` names the order it upgrades, which is used up by it.
    virtual void addPaid(const QString& token, Json order, const QString& replaced) = 0;
    // Time added to the plan the account is on, and so to its time left.
    virtual void extendCurrent(const QString& token, qint64 seconds) = 0;
};

// The sales of the demo: checkouts of the plans it lists (for the devices chosen, less the
// coupon, or less the trade-in of an upgraded order), coupon checks and the order queries, each
// for the account the request's token is signed in to. Sales live in memory; a paid one goes
// into `orders` when it is given.
class DemoSales {
public:
    // The account a session token belongs to; empty when the token is no session.
    using AccountOf = std::function<QString(const QString& token)>;

    // `payBase` is the address the pay page is reached at ("http://127.0.0.1:PORT").
    DemoSales(Json plans, AccountOf accountOf, QString payBase,
              std::shared_ptr<DemoOrderBook> orders = {});

    FakeAnswer checkout(const RecordedRequest& request);
    FakeAnswer validateCoupons(const RecordedRequest& request) const;
    // One order: the account's own from its order list, else a sale of it still being paid.
    FakeAnswer pollOrder(const RecordedRequest& request);
    // A small HTML page in place of a payment provider's.
    FakeAnswer payPage(const RecordedRequest& request) const;
    // The trade-in of an order towards a plan and device count ("link" counts every device
    // here); the price follows both.
    FakeAnswer upgradeDiscount(const RecordedRequest& request) const;
    // What upgrading the token's order `fromOid` to `plan` for `devices` devices costs, in
    // hundredths; none when that order cannot be upgraded (not the account's, used up, or of a
    // plan the demo does not sell).
    std::optional<qint64> upgradePrice(const QString& token, const QString& fromOid,
                                       const Json& plan, qint64 devices) const;
    // A plan the demo sells for money; null for none.
    const Json* planNamed(const QString& pid) const;

private:
    struct Sale {
        QString account;
        QString method;
        Json plan;
        qint64 devices = 0;
        qint64 rmb = 0;
        // The order this sale upgrades; empty for a plain purchase.
        QString upgrading;
        int polls = 0;
        bool settled = false;
    };

    Json saleRecord(const QString& oid, const Sale& sale, const char* state) const;

    Json plans_;
    AccountOf accountOf_;
    QString payBase_;
    std::shared_ptr<DemoOrderBook> orders_;
    QHash<QString, Sale> sales_; // by order id
    int nextOrder_ = 1;
};

// The sales requests (checkouts, coupon checks, order queries, upgrade discounts) through
// `answerOn`, and the pay page on `service` (unsigned, the browser opens it), answered by
// `sales`.
void answerSales(const AnswerOnPaths& answerOn, FakeService& service,
                 std::shared_ptr<DemoSales> sales);
// The same with every request on both its paths of `service`.
void answerSales(FakeService& service, std::shared_ptr<DemoSales> sales);

} // namespace tesk::test
