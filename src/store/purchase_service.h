#pragma once

#include "core/error_message.h"
#include "store/store_product.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <vector>

namespace tesk {

// One purchase as the store's purchase stream delivers it.
struct PurchaseUpdate {
    enum class Status { Pending = 0, Purchased = 1, Error = 2, Restored = 3, Canceled = 4 };

    QString productId;
    std::optional<QString> purchaseId;
    // Names the store ("app_store", "google_play").
    QString verificationSource;
    // What the service verifies.
    QString receipt;
    // Milliseconds since the epoch as text.
    std::optional<QString> transactionDate;
    Status status = Status::Pending;
    QString errorMessage;
    // The store delivers the purchase again until it is completed.
    bool pendingCompletePurchase = false;

    // The product id followed by the purchase id, when there is one.
    QString key() const { return productId + purchaseId.value_or(QString()); }
};

// What a purchase is asked with.
struct PurchaseParam {
    StoreProductDetails productDetails;
    // Ties the purchase to the account that made it.
    QString applicationUserName;
};

// A buy call the store's platform refused.
class PurchasePlatformError : public std::exception, public MessageCarrier {
public:
    explicit PurchasePlatformError(QString message)
        : message_(std::move(message)), text_(message_.toUtf8()) {}
    const char* what() const noexcept override { return text_.constData(); }
    std::optional<QString> errorMessage() const override { return message_; }

private:
    QString message_;
    QByteArray text_;
};

// A mobile store's purchase service. Only store editions register one; without it the store
// counts as unavailable and no purchase is ever delivered.
class PurchaseService : public QObject {
    Q_OBJECT
public:
    struct ProductQuery {
        std::vector<StoreProductDetails> details;
        // The store's own message when the query failed in part or in whole.
        std::optional<QString> errorMessage;
    };

    ~PurchaseService() override;
    virtual QCoro::Task<bool> isAvailable() = 0;
    // The ids in the order the plans list them, each once.
    virtual QCoro::Task<ProductQuery> queryProducts(QStringList ids) = 0;
    // Starts a purchase whose outcome arrives on the stream (purchasesUpdated). Throw
    // PurchasePlatformError when the platform refuses to start it.
    virtual QCoro::Task<> buyNonConsumable(PurchaseParam param) = 0;
    // `autoConsume`: the store consumes the product itself once it is completed.
    virtual QCoro::Task<> buyConsumable(PurchaseParam param, bool autoConsume) = 0;
    // Tells the store the purchase is dealt with, so it is not delivered again.
    virtual QCoro::Task<> completePurchase(PurchaseUpdate purchase) = 0;

signals:
    // The purchase stream: each batch of updates in the order the store gives them.
    void purchasesUpdated(const QList<tesk::PurchaseUpdate>& updates);
    // Nothing more comes.
    void purchaseStreamEnded();
};

} // namespace tesk
