#pragma once

#include "store/plan.h"
#include "store/purchase_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tesk {

// What the purchase flow shows. The store's screens implement it and the root registers it;
// without one the flow shows nothing and opens nothing.
class PurchaseFlowUi {
public:
    struct FailureTexts {
        QString title;
        QString message;
    };
    // Called again at every change of language, so a dialog on screen follows it.
    using FailureTextSource = std::function<FailureTexts()>;

    virtual ~PurchaseFlowUi();
    // The purchase busy dialog, which no press closes; closeBusy closes it again.
    virtual void showBusy() = 0;
    virtual void closeBusy() = 0;
    // A failure dialog (red title, the brand's failure picture), without waiting for it; nothing
    // while no screen is up.
    virtual void showFailure(FailureTextSource texts) = 0;
    // The account-required sheet over `view`.
    virtual void showAccountRequired(QObject* view) = 0;
    // Moves to a route by name with its parameters; nothing while no screen is up.
    virtual void openRoute(const QString& name, QVariantMap params) = 0;
    // Whether `view` is still on screen.
    virtual bool isShown(const QObject* view) const = 0;
};

// What the home screen and the store screen share of the purchases in flight.
struct PurchaseFlowState {
    // Purchases of the last delivered batch still waiting to be completed.
    int pendingCompletionCount = 0;
    // The purchase busy dialog is on screen.
    bool purchaseProgressShown = false;
    // The purchases whose receipt is on its way to the service, by key: a delivery of one of
    // them again meanwhile is not sent a second time.
    QSet<QString> receiptsInFlight;
};
PurchaseFlowState& purchaseFlowState();

// Handles one batch of the purchase stream, one purchase after another: each delivery awaiting
// completion is counted; a purchased or restored one has its receipt verified by the service
// (waiting its turn behind a payment under way) and is completed once the service took it or
// refused it for good or too often; a pending one shows the busy dialog; an errored or
// canceled one is completed at once.
QCoro::Task<> onPurchaseUpdates(QList<PurchaseUpdate> updates);
// Closes the purchase busy dialog if it is shown.
void closePurchaseProgress();

// "appstore" or "googleplay": the verification source without its "_".
QString receiptMethod(const QString& verificationSource);

// What the store's product query reported as failed, shown while a screen is up.
void showStoreProductsError(const QString& message);

// What the in-app store section keeps between presses. The section owns it (shared, so a
// purchase under way outlives a closed section) and hands it to buyInStore.
struct InAppStoreState {
    // The section on screen; nothing is shown for it once it is gone.
    QPointer<QObject> view;
    bool busy = false;
    std::optional<QString> preselectedPlanId;
    std::optional<QString> preselectedProductId;
    // The store screen's plan selection: a plan to pay for on the web, or none.
    std::function<void(const std::optional<Plan>&)> onPlanSelected;
};

// A press on a plan of the in-app store section: asks for an account first; a plan without a
// store product goes to the plan selection, any other is bought in the store (and the selection
// cleared).
void buyInStore(std::shared_ptr<InAppStoreState> state, std::optional<Plan> plan);
// Buys the plan's store product, unless purchases of the last batch still wait to be completed
// (which a dialog says) or a purchase is under way.
QCoro::Task<> startStorePurchase(std::shared_ptr<InAppStoreState> state, Plan plan);

} // namespace tesk
