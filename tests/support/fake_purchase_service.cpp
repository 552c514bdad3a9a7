/*
 * Plays a store whose replies come from public fields that a test sets beforehand, and whose calls
 * end up in lists the test reads afterwards. Product queries filter the prepared details, buys are
 * recorded and may be refused, and completions are kept in call order. A buy produces no purchase
 * update by itself; the test has to deliver one.
 */
#include "support/fake_purchase_service.h"

#include <utility>

namespace tesk::test {

QCoro::Task<bool> FakePurchaseService::isAvailable() {
    co_return available;
}

QCoro::Task<PurchaseService::ProductQuery> FakePurchaseService::queryProducts(QStringList ids) {
    queries << ids;
    ProductQuery query;
    for (const StoreProductDetails& detail : products) {
        // The details keep the order of `products`, not that of the ids. Asked ids without a match
        // are simply left out.
        if (ids.contains(detail.id))
            query.details.push_back(detail);
    }
    // The error travels beside the details, so a query can return both at once.
    query.errorMessage = queryError;
    co_return query;
}

QCoro::Task<> FakePurchaseService::buyNonConsumable(PurchaseParam param) {
    // Recorded before the refusal is checked, so a refused attempt counts as a buy too.
    buys << Buy{param.productDetails.id, param.applicationUserName, false, false};
    // Thrown inside a coroutine, the error is held by the task and reaches the caller when it
    // awaits.
    if (buyRefusal)
        throw PurchasePlatformError(*buyRefusal);
    co_return;
}

QCoro::Task<> FakePurchaseService::buyConsumable(PurchaseParam param, bool autoConsume) {
    buys << Buy{param.productDetails.id, param.applicationUserName, true, autoConsume};
    if (buyRefusal)
        throw PurchasePlatformError(*buyRefusal);
    co_return;
}

QCoro::Task<> FakePurchaseService::completePurchase(PurchaseUpdate purchase) {
    // Nothing is filtered or checked: completing the same purchase twice leaves two entries.
    completed << std::move(purchase);
    co_return;
}

QStringList FakePurchaseService::completedKeys() const {
    QStringList keys;
    for (const PurchaseUpdate& purchase : completed)
        keys << purchase.key();
    return keys;
}

StoreProductDetails storeProductDetails(const QString& id, const QString& priceText) {
    StoreProductDetails details;
    details.kind = StoreProductDetails::Kind::AppStore;
    details.id = id;
    details.title = QStringLiteral("Plan ") + id;
    details.priceText = priceText;
    details.currencyCode = QStringLiteral("USD");
    details.currencySymbol = QStringLiteral("$");
    // Fixed whatever `priceText` says: with a text of "US$9.99" the decimal price is still "4.99".
    details.priceDecimal = QStringLiteral("4.99");
    return details;
}

PurchaseUpdate purchaseUpdate(const QString& productId, std::optional<QString> purchaseId,
                              PurchaseUpdate::Status status, bool pendingComplete,
                              std::optional<QString> transactionDate) {
    PurchaseUpdate update;
    update.productId = productId;
    update.purchaseId = std::move(purchaseId);
    update.verificationSource = QStringLiteral("app_store");
    // Derived from the product alone, so product "p1" gives "receipt-p1" and two purchases of it
    // share one receipt.
    update.receipt = QStringLiteral("receipt-") + productId;
    update.transactionDate = std::move(transactionDate);
    update.status = status;
    update.pendingCompletePurchase = pendingComplete;
    return update;
}

QStringList RecordingPurchaseUi::failureTitles() const {
    QStringList titles;
    for (const FailureTexts& texts : failures)
        titles << texts.title;
    return titles;
}

} // namespace tesk::test
