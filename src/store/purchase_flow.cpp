/*
 * Carries a store purchase from the buy action to the receipt's outcome. buyInStore and
 * startStorePurchase open it with the platform service; its results arrive through
 * onPurchaseUpdates, which handles a batch one by one and sends the receipt of a paid purchase.
 * That purchase is completed with the store once the service accepts the receipt or it is given
 * up, and otherwise stays pending. The shared PurchaseFlowState joins both halves: its count of
 * uncompleted purchases blocks new ones, its set of receipts in flight prevents double sending,
 * and its flag keeps the busy dialog single.
 */
#include "store/purchase_flow.h"

#include "account/user_model.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/crypto.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "store/payment_records.h"
#include "store/pending_transactions.h"
#include "store/store_model.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <utility>

namespace tesk {
namespace {

using FailureTexts = PurchaseFlowUi::FailureTexts;
using FailureTextSource = PurchaseFlowUi::FailureTextSource;

// Both are matched by exact text against the error message of a refused receipt in
// receiptFailureFor.
const QString kRetryable = QStringLiteral("receipt_verification_error_retryable");
const QString kNonRetryable = QStringLiteral("receipt_verification_error_non_retryable");
// A receipt refused this many times is given up.
constexpr qint64 kMaxReceiptAttempts = 3;

std::shared_ptr<PurchaseFlowUi> flowUi() {
    return registry().get<PurchaseFlowUi>();
}

// Without a registered ui the failure is dropped, not kept for later.
void showFailure(FailureTextSource texts) {
    if (const auto ui = flowUi())
        ui->showFailure(std::move(texts));
}

// A translated title over a message that stays as the store or the service wrote it.
FailureTextSource titledMessage(QString titleKey, QString message) {
    // The texts are captured by value because the function may be called after this one has
    // returned. The title is translated at that call and so follows the language then in use.
    return [titleKey, message] { return FailureTexts{translate(titleKey), message}; };
}

// The translation of `key` with the store's translated name as its "store".
QString withStoreName(const QString& key, const QString& method) {
    // The method doubles as a translation key for the store's name.
    return translate(key, std::nullopt, {{QStringLiteral("store"), translate(method)}});
}

FailureTextSource storeTexts(QString titleKey, QString messageKey, QString method) {
    return [titleKey, messageKey, method] {
        return FailureTexts{withStoreName(titleKey, method), withStoreName(messageKey, method)};
    };
}

// What a refused receipt shows, and whether its purchase is given up (completed) or left for
// the store to deliver again.
struct ReceiptFailure {
    bool complete = false;
    FailureTextSource texts;
};

ReceiptFailure receiptFailureFor(QString message, bool exhausted, const QString& method) {
    // At the attempt limit a retryable refusal turns into a final one, so that the purchase is
    // completed instead of being delivered again and again.
    if (exhausted && message == kRetryable)
        message = kNonRetryable;
    if (message == kRetryable) {
        return {false,
                storeTexts(QStringLiteral("receipt_verification_error_retryable_title"),
                           QStringLiteral("receipt_verification_error_retryable_msg"), method)};
    }
    // A final refusal gives the purchase up at once, whatever the number of attempts.
    if (message == kNonRetryable) {
        return {true,
                storeTexts(QStringLiteral("receipt_verification_error_non_retryable_title"),
                           QStringLiteral("receipt_verification_error_non_retryable_msg"), method)};
    }
    const FailureTextSource texts = [message, exhausted, method] {
        QString shown = message;
        if (exhausted)
            shown += QStringLiteral(" -- ") +
                     withStoreName(QStringLiteral("receipt_verification_error_non_retryable_msg"),
                                   method);
        return FailureTexts{translate(QStringLiteral("checkout_failed")), shown};
    };
    // Any other message depends on the attempts alone: the purchase is kept after one or two and
    // given up from the third on, with the store's note added to the message.
    return {exhausted, texts};
}

void showPurchaseProgress() {
    PurchaseFlowState& state = purchaseFlowState();
    const auto ui = flowUi();
    // The flag is raised only when there is a ui to show the dialog, so closePurchaseProgress does
    // not close one that was never opened.
    if (state.purchaseProgressShown || !ui)
        return;
    state.purchaseProgressShown = true;
    ui->showBusy();
}

// Completes the purchase with the store; false when the store refused, so that it stays pending
// and is handled again at its next delivery.
QCoro::Task<bool> completeWithStore(PurchaseUpdate purchase) {
    const auto service = registry().get<PurchaseService>();
    if (!service)
        co_return false;
    try {
        co_await service->completePurchase(std::move(purchase));
    } catch (...) {
        logDebug(QStringLiteral("store purchase: completion failed: ") +
                 describeError(std::current_exception()));
        co_return false;
    }
    co_return true;
}

// Completes the purchase and forgets its deliveries.
QCoro::Task<> settlePurchase(PurchaseUpdate purchase, QString key) {
    // If the store refuses, the count and the recorded attempts both stay: new purchases remain
    // blocked for now, and the next delivery adds to the same attempts.
    if (!co_await completeWithStore(std::move(purchase)))
        co_return;
    int& count = purchaseFlowState().pendingCompletionCount;
    // Another batch may have reset the count to zero during the await, hence the floor.
    count = std::max(0, count - 1);
    detach(removePendingTransaction(key));
}

QCoro::Task<> onInAppPaymentDone(PurchaseUpdate purchase, QString key) {
    // The steps after this run even if the store refused the completion, because the service has
    // already accepted the receipt.
    co_await settlePurchase(std::move(purchase), key);
    closePurchaseProgress();
    // Detached, so that the success screen does not wait for the refresh.
    detach(userModelOf()->refreshUserStatus());
    if (const auto ui = flowUi())
        ui->openRoute(
            QStringLiteral("paymentStatus"),
            outcomeParams(PaymentOutcome{QStringLiteral("success"), std::nullopt, std::nullopt}));
}

QCoro::Task<> onInAppPaymentFailed(PurchaseUpdate purchase, QString key, QString method,
                                   std::exception_ptr error) {
    // An error without a message becomes an empty text, which matches neither known refusal and is
    // judged by the attempts alone.
    const QString message = errorMessageOf(error).value_or(QString());
    const Json transactions = co_await readPendingTransactions();
    // The stored attempts are used rather than a counter in memory, so earlier deliveries of the
    // same key count as well.
    const bool exhausted = purchaseAttempts(transactions, key) >= kMaxReceiptAttempts;
    ReceiptFailure failure = receiptFailureFor(message, exhausted, method);
    // A failure that is not final skips the settling and leaves the purchase pending with the
    // store.
    if (failure.complete)
        co_await settlePurchase(std::move(purchase), key);
    // Closed before the failure is shown, so that the busy dialog and the message are not up
    // together.
    closePurchaseProgress();
    showFailure(std::move(failure.texts));
}

Json receiptParams(const PurchaseUpdate& purchase, const std::optional<Plan>& plan) {
    const std::optional<StoreProduct> product = plan ? plan->storeProduct : std::nullopt;
    // A purchase whose plan or product is unknown still sends all keys, with empty texts for what
    // is missing.
    return Json{
        {"verificationData", toStd(purchase.receipt)},
        {"bid", toStd(appGlobals().bundleId())},
        {"pid", toStd(purchase.productId)},
        {"mappedPid", toStd(plan ? plan->pid.value_or(QString()) : QString())},
        {"name", toStd(product ? product->name : QString())},
        {"amount", toStd(product ? product->priceMapJson : QString())},
    };
}

QCoro::Task<> sendReceipt(PurchaseUpdate purchase, QString key) {
    const auto store = registry().get<StoreModel>();
    if (!store)
        co_return;
    const std::optional<Plan> plan = store->products().value(purchase.productId).plan;
    const QString method = receiptMethod(purchase.verificationSource);
    Json params = receiptParams(purchase, plan);
    // Together with error this tells three outcomes apart: an answer means accepted, an error
    // means refused, and neither leaves the purchase pending.
    std::optional<Json> answer;
    std::exception_ptr error;
    // A payment under way would drop this one: the receipt waits for it instead.
    if (co_await store->waitForPaymentTurn()) {
        try {
            answer = co_await store->pay(nullptr, method, std::move(params));
        } catch (const HandledFailure&) {
            // The session ended: its dialog is all the user sees.
        } catch (...) {
            // Kept for later because a coroutine cannot await inside a catch handler, and the
            // failure path has to await.
            error = std::current_exception();
        }
    }
    if (answer) {
        co_await onInAppPaymentDone(std::move(purchase), key);
    } else if (error) {
        co_await onInAppPaymentFailed(std::move(purchase), key, method, error);
    } else {
        // Nothing came back (no screen, or the session ended and signed the user out): the
        // purchase stays for its next delivery, and nothing is left waiting on screen.
        closePurchaseProgress();
    }
}

QCoro::Task<> handlePurchase(PurchaseUpdate purchase) {
    // Taken first, since the purchase is moved away below while the key is still needed.
    const QString key = purchase.key();
    // Only a delivery that the store wants completed counts as pending and as an attempt. This
    // happens before the status is looked at, so failed and cancelled deliveries count too.
    if (purchase.pendingCompletePurchase) {
        ++purchaseFlowState().pendingCompletionCount;
        detach(countPurchaseAttempt(key, purchase.transactionDate));
    }
    switch (purchase.status) {
    case PurchaseUpdate::Status::Purchased:
    case PurchaseUpdate::Status::Restored: {
        // A purchase the store already regards as complete needs no receipt.
        if (!purchase.pendingCompletePurchase)
            break;
        QSet<QString>& inFlight = purchaseFlowState().receiptsInFlight;
        if (inFlight.contains(key)) {
            // Delivered again while its receipt is on its way: one receipt is one payment.
            logDebug(QStringLiteral("store purchase: a second delivery of a purchase in flight"));
            // Takes back the increment this delivery made above, since only the first delivery
            // goes on to be settled.
            int& count = purchaseFlowState().pendingCompletionCount;
            count = std::max(0, count - 1);
            break;
        }
        inFlight.insert(key);
        // Frees the key on every way out, an exception included; a key left behind would turn
        // later deliveries of this purchase away as duplicates.
        const auto landed =
            qScopeGuard([key] { purchaseFlowState().receiptsInFlight.remove(key); });
        co_await sendReceipt(std::move(purchase), key);
        break;
    }
    case PurchaseUpdate::Status::Pending:
        // The dialog stays up until a later update of the purchase, or a failure, closes it.
        showPurchaseProgress();
        break;
    case PurchaseUpdate::Status::Error:
    case PurchaseUpdate::Status::Canceled: {
        // Status and message are read before the purchase is moved into settlePurchase.
        const bool failed = purchase.status == PurchaseUpdate::Status::Error;
        const QString message = purchase.errorMessage;
        // A failed or cancelled purchase may still have to be completed; skipping that would leave
        // it counted as pending and block new purchases.
        if (purchase.pendingCompletePurchase)
            co_await settlePurchase(std::move(purchase), key);
        closePurchaseProgress();
        // A cancelled purchase closes the dialog without a message.
        if (failed)
            showFailure(titledMessage(QStringLiteral("iap_store_purchase_error"), message));
        break;
    }
    }
}

QString applicationUserName() {
    const std::optional<User>& user = userModelOf()->user();
    const QString uid = user ? user->uid.value_or(QString()) : QString();
    const QString app = user ? user->app.value_or(QString()) : QString();
    // The name depends only on the two ids, so the same user gives the same name at each purchase.
    // A user 42 with app "a" is hashed as "42|a", and without a user just "|" is hashed.
    return crypto::md5Hex((uid + u'|' + app).toUtf8());
}

// Asked again after an await, because the screen that started the purchase may have closed
// meanwhile.
bool viewShown(const InAppStoreState& state) {
    const auto ui = flowUi();
    return state.view && ui && ui->isShown(state.view);
}

} // namespace

PurchaseFlowUi::~PurchaseFlowUi() = default;

PurchaseFlowState& purchaseFlowState() {
    return registry().instance<PurchaseFlowState>();
}

QString receiptMethod(const QString& verificationSource) {
    // remove works in place, so it needs a copy; "app_store" becomes "appstore".
    QString method = verificationSource;
    return method.remove(u'_');
}

void closePurchaseProgress() {
    PurchaseFlowState& state = purchaseFlowState();
    // Calls without an open dialog do nothing, so each path that ends a purchase can call this
    // without checking first.
    if (!state.purchaseProgressShown)
        return;
    state.purchaseProgressShown = false;
    if (const auto ui = flowUi())
        ui->closeBusy();
}

QCoro::Task<> onPurchaseUpdates(QList<PurchaseUpdate> updates) {
    // Each batch counts afresh, and handlePurchase raises the count for each update that still
    // needs completion.
    purchaseFlowState().pendingCompletionCount = 0;
    for (PurchaseUpdate& purchase : updates) {
        // The guard sits inside the loop so that one failing purchase does not keep the rest of
        // the batch from being handled.
        try {
            co_await handlePurchase(std::move(purchase));
        } catch (...) {
            // Nothing may leave the busy dialog up behind it.
            logDebug(QStringLiteral("store purchase: ") + describeError(std::current_exception()));
            closePurchaseProgress();
        }
    }
}

void showStoreProductsError(const QString& message) {
    if (hasScreen())
        showFailure(titledMessage(QStringLiteral("iap_store_products_error"), message));
}

void buyInStore(std::shared_ptr<InAppStoreState> state, std::optional<Plan> plan) {
    if (!state)
        return;
    // Cleared before the sign-in check, so a preselection does not survive a buy that stops there.
    state->preselectedPlanId.reset();
    state->preselectedProductId.reset();
    if (!userModelOf()->isSignedIn()) {
        if (const auto ui = flowUi())
            ui->showAccountRequired(state->view);
        return;
    }
    const auto select = state->onPlanSelected;
    // Without a store product to buy, the plan itself goes to the callback and no store purchase
    // starts.
    if (!plan || !plan->storeProduct || plan->storeProduct->id.isEmpty()) {
        if (select)
            select(plan);
        return;
    }
    detach(startStorePurchase(state, std::move(*plan)));
    // An empty plan tells the callback that the choice was handed to the store and nothing is left
    // to check out.
    if (select)
        select(std::nullopt);
}

QCoro::Task<> startStorePurchase(std::shared_ptr<InAppStoreState> state, Plan plan) {
    if (!state)
        co_return;
    // Checked before anything is sent: while an earlier purchase awaits completion, the user gets
    // an explanation instead of a second purchase.
    if (purchaseFlowState().pendingCompletionCount > 0) {
        showFailure([] {
            return FailureTexts{translate(QStringLiteral("iap_pending_complete_purchase_title")),
                                translate(QStringLiteral("iap_pending_complete_purchase_msg"))};
        });
        co_return;
    }
    // These cases return silently, as a purchase is already under way or there is nothing to buy.
    if (state->busy || purchaseFlowState().purchaseProgressShown || !plan.storeProduct)
        co_return;
    // Set before the first await, so that a second call for the same state during the purchase
    // returns at the check above.
    state->busy = true;
    const auto service = registry().get<PurchaseService>();
    const auto store = registry().get<StoreModel>();
    const StoreProduct product = *plan.storeProduct;
    std::optional<QString> refusal;
    // A product the store model no longer lists has no detail to buy with; the request is then
    // skipped without a message.
    if (service && store && store->products().contains(product.id)) {
        PurchaseParam param{store->products().value(product.id).productDetail,
                            applicationUserName()};
        try {
            // Subscriptions go through the non-consumable call, and all other products are bought
            // as consumables that can be bought again.
            if (product.isSubscription)
                co_await service->buyNonConsumable(std::move(param));
            else
                co_await service->buyConsumable(std::move(param), true);
            // The call's return is not the outcome, which arrives through onPurchaseUpdates; the
            // dialog covers the wait and is left out if the screen has gone.
            if (viewShown(*state))
                showPurchaseProgress();
        } catch (const PurchasePlatformError& error) {
            refusal = error.errorMessage();
        } catch (...) {
            // Only the platform's refusals have something to tell the user.
        }
    }
    // The refusal is shown only on the screen that asked for the purchase; if that has closed, it
    // is dropped.
    if (refusal && viewShown(*state))
        showFailure(titledMessage(QStringLiteral("iap_store_purchase_error"), *refusal));
    state->busy = false;
}

} // namespace tesk
