#pragma once

#include "account/user.h"
#include "account/user_model.h"
#include "core/json.h"
#include "store/order.h"
#include "store/plan.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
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

// What the two loads ask of the plan upgrade screen; the screen implements it. The loads hold it
// while they wait and, after each wait, touch the state only while isMounted() says the screen
// is still shown.
class UpgradeScreen {
public:
    virtual ~UpgradeScreen();
    virtual bool isMounted() const = 0;
    // After a flag of the state changed.
    virtual void rebuild() = 0;
    // The screen's preselection for the current order's plan id.
    virtual std::optional<Plan> pickDefaultPlan(const QList<Plan>& plans,
                                                const std::optional<QString>& pid) = 0;
    virtual void openPaymentPending(const PendingUpgradeRoute& route) = 0;
    // The current order could not be read: nothing is known of what can be upgraded.
    virtual void contextFailed(std::exception_ptr error) = 0;
    virtual void discountLoaded(const Json& answer) = 0;
    virtual void discountFailed(std::exception_ptr error) = 0;
};

// The first load of the upgrade screen: the current order with its pending upgrade, then (for
// an order that can be upgraded) the plans, the preselection and the discount.
QCoro::Task<> loadUpgradeContext(std::shared_ptr<UpgradeScreenState> state,
                                 std::shared_ptr<UpgradeScreen> screen,
                                 QPointer<AccessModel> accesses, QPointer<StoreModel> store);
// Asks for the trade-in of the current order towards the selected plan and device count. A
// call that is not silent does nothing while the screen is loading. An answer for a plan or a
// device count that changed meanwhile is not taken: the load asks again for the new ones.
QCoro::Task<> loadUpgradeDiscount(std::shared_ptr<UpgradeScreenState> state,
                                  std::shared_ptr<UpgradeScreen> screen,
                                  QPointer<AccessModel> accesses, bool silent = false);

} // namespace tesk
