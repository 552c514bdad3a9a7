#pragma once

// The upgrade answers of the demo: the demo account's current order can be upgraded, an older
// order of it has run out and cannot be.

#include "support/fake_store.h"

#include "core/json.h"

#include <QString>

#include <functional>
#include <memory>

namespace tesk::test {

inline constexpr StorePaths kAccessListPaths{"/api/v3/user/access/get",
                                             "/light/dispatch/v2?cmd=accesses"};
// The demo account's orders: the current one (a VIP month of plan "201") and an expired one.
inline constexpr char kDemoUpgradableOid[] = "90001";
inline constexpr char kDemoExpiredOid[] = "90000";
inline constexpr char kDemoUpgradablePid[] = "201";
// What the current order is credited with, in hundredths.
inline constexpr qint64 kDemoTradeIn = 1500;

class DemoUpgrades {
public:
    // `plans` are the plans the demo sells; `sales` answers the single-order queries of its own
    // orders (the pending polls).
    DemoUpgrades(Json plans, DemoSales::AccountOf accountOf, std::shared_ptr<DemoSales> sales);

    // One order with its upgrade: the two orders of the account, else the sales' orders.
    FakeAnswer order(const RecordedRequest& request);
    // The trade-in of the current order towards a plan and device count; the price follows both.
    FakeAnswer discount(const RecordedRequest& request) const;
    // The account's order list as `base` answers it, its current order of plan "201" and the
    // expired order added.
    FakeAnswer accessList(const RecordedRequest& request, const FakeHandler& base) const;

private:
    Json orderRecord(const QString& oid) const;

    Json plans_;
    DemoSales::AccountOf accountOf_;
    std::shared_ptr<DemoSales> sales_;
};

// Registers a handler on a request's current and legacy path (the demo checks signatures there).
using AnswerOnPaths = std::function<void(const StorePaths& paths, FakeHandler handler)>;

// The order query, the discount and the order list answered by `upgrades`; `accessList` is the
// list's own handler, which the upgrades extend.
void answerUpgrades(const AnswerOnPaths& answerOn, std::shared_ptr<DemoUpgrades> upgrades,
                    FakeHandler accessList);

} // namespace tesk::test
