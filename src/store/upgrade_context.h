#pragma once

#include "account/user.h"
#include "account/user_model.h"
#include "store/order.h"
#include "store/plan.h"
#include "store/store_callbacks.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tesk {

class AccessModel;
class StoreModel;

// What the plan upgrade screen keeps that its two loads read and set.
struct UpgradeScreenState {
    bool loading = false;
    bool upgradable = true;
    // VIP plans, then regular ones, of the "buy" category.
    QList<Plan> plans;
    std::optional<Plan> selectedPlan;
    qint64 deviceCount = 0;
    std::optional<Order> currentOrder;
    std::optional<Order> upgradeOrder;
    std::optional<User> currentUser;
};

// Where a pending upgrade payment sends the screen ("paymentPending", replacing it).
struct PendingUpgradeRoute {
    QString oid;
    QString fromOid;
    std::optional<Order> currentOrder;
    std::optional<Order> upgradeOrder;
};

// The screen's own parts the loads call; each may be empty.
struct UpgradeScreenHooks {
    // Whether the screen is still shown; a load that finds it gone changes nothing more.
    std::function<bool()> mounted;
    // After a flag of the state changed.
    std::function<void()> rebuild;
    // The screen's preselection for the current order's plan id.
    std::function<std::optional<Plan>(const QList<Plan>&, const std::optional<QString>& pid)>
        pickDefaultPlan;
    std::function<void(const PendingUpgradeRoute&)> openPaymentPending;
    AnswerCallback onDiscount;
    ErrorCallback onDiscountError;
};

// The first load of the upgrade screen: the current order with its pending upgrade, then (for
// an order that can be upgraded) the plans, the preselection and the discount.
QCoro::Task<> loadUpgradeContext(std::shared_ptr<UpgradeScreenState> state,
                                 UpgradeScreenHooks hooks, QPointer<AccessModel> accesses,
                                 QPointer<StoreModel> store);
// Asks for the trade-in of the current order towards the selected plan and device count. A
// call that is not silent does nothing while the screen is loading.
QCoro::Task<> loadUpgradeDiscount(std::shared_ptr<UpgradeScreenState> state,
                                  UpgradeScreenHooks hooks, QPointer<AccessModel> accesses,
                                  bool silent = false);

} // namespace tesk
