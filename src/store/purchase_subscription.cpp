/*
 * Passes the store's purchase batches to onPurchaseUpdates one at a time, holding them back while
 * nobody is signed in. A change in the user model runs followUser, which subscribes, resumes or
 * pauses; the stream's signals run take and end. Batches queue in held_, and handleNext starts a
 * single handleHeld loop that drains the queue.
 */
#include "store/purchase_subscription.h"

#include "account/user_model.h"
#include "core/async.h"
#include "store/purchase_flow.h"

#include <utility>

namespace tesk {

PurchaseSubscription::PurchaseSubscription(UserModel* users,
                                           std::shared_ptr<PurchaseService> service,
                                           QObject* parent)
    : QObject(parent), users_(users), service_(std::move(service)) {
    if (users_)
        connect(users_, &UserModel::changed, this, &PurchaseSubscription::followUser);
    // A user already signed in at construction is picked up here, without waiting for a change.
    followUser();
}

PurchaseSubscription::~PurchaseSubscription() {
    disconnect(updates_);
    disconnect(streamEnd_);
}

void PurchaseSubscription::followUser() {
    if (ended_)
        return;
    const bool signedIn = users_ && users_->isSignedIn();
    if (!subscribed_) {
        if (signedIn)
            subscribe();
        return;
    }
    // Pausing sets just the flag: a batch under way runs on, and handleHeld checks the flag before
    // taking the next.
    if (signedIn && paused_)
        resume();
    else if (!signedIn && !paused_)
        paused_ = true;
}

void PurchaseSubscription::subscribe() {
    if (!service_)
        return;
    // Stays set from here on, so a later sign-in resumes instead of connecting twice and queueing
    // each batch double.
    subscribed_ = true;
    updates_ = connect(service_.get(), &PurchaseService::purchasesUpdated, this,
                       &PurchaseSubscription::take);
    streamEnd_ = connect(service_.get(), &PurchaseService::purchaseStreamEnded, this,
                         &PurchaseSubscription::end);
}

void PurchaseSubscription::resume() {
    paused_ = false;
    handleNext();
}

void PurchaseSubscription::take(const QList<PurchaseUpdate>& updates) {
    held_.append(updates);
    handleNext();
}

void PurchaseSubscription::handleNext() {
    if (!paused_ && !handling_ && !held_.isEmpty())
        detach(handleHeld());
}

QCoro::Task<> PurchaseSubscription::handleHeld() {
    // One batch at a time: the flow counts a batch's purchases, and two batches at once would
    // send the same receipts side by side.
    QPointer<PurchaseSubscription> self(this);
    handling_ = true;
    // The card of checks runs again after each wait, as the object may be gone, paused or ended by
    // then.
    while (self && !self->paused_ && !self->held_.isEmpty()) {
        const QList<PurchaseUpdate> updates = self->held_.takeFirst();
        co_await onPurchaseUpdates(updates);
    }
    if (self)
        self->handling_ = false;
}

void PurchaseSubscription::end() {
    ended_ = true;
    paused_ = false;
    held_.clear();
    disconnect(updates_);
    disconnect(streamEnd_);
}

} // namespace tesk
