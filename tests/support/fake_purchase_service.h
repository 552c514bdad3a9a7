#pragma once

// A mobile store's purchase service for tests: it answers availability and product queries as
// told, delivers the purchase batches a test feeds it, and records every buy and completion.
// Beside it, a purchase flow UI that records what the flow shows.

#include "store/purchase_flow.h"
#include "store/purchase_service.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace tesk::test {

class FakePurchaseService : public PurchaseService {
public:
    struct Buy {
        QString productId;
        QString applicationUserName;
        bool consumable = false;
        bool autoConsume = false;
    };

    bool available = true;
    // What a query answers: the details of the asked ids found here, and this error.
    std::vector<StoreProductDetails> products;
    std::optional<QString> queryError;
    QList<QStringList> queries;
    // When set, a buy throws PurchasePlatformError with this message.
    std::optional<QString> buyRefusal;
    QList<Buy> buys;
    QList<PurchaseUpdate> completed;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<ProductQuery> queryProducts(QStringList ids) override;
    QCoro::Task<> buyNonConsumable(PurchaseParam param) override;
    QCoro::Task<> buyConsumable(PurchaseParam param, bool autoConsume) override;
    QCoro::Task<> completePurchase(PurchaseUpdate purchase) override;

    // Delivers one batch on the purchase stream.
    void deliver(const QList<PurchaseUpdate>& updates) { emit purchasesUpdated(updates); }
    void endStream() { emit purchaseStreamEnded(); }
    // The keys of the completed purchases, in order.
    QStringList completedKeys() const;
};

// The App Store's details of a product.
StoreProductDetails storeProductDetails(const QString& id,
                                        const QString& priceText = QStringLiteral("US$4.99"));

// One delivered purchase of the App Store with its receipt "receipt-" + productId.
PurchaseUpdate purchaseUpdate(const QString& productId, std::optional<QString> purchaseId,
                              PurchaseUpdate::Status status, bool pendingComplete = true,
                              std::optional<QString> transactionDate = std::nullopt);

// Records what the purchase flow shows; the texts of each failure as they read when shown.
struct RecordingPurchaseUi : PurchaseFlowUi {
    using Interface = PurchaseFlowUi;
    int busyShown = 0;
    int busyClosed = 0;
    QList<FailureTexts> failures;
    int accountRequired = 0;
    QList<QPair<QString, QVariantMap>> routes;
    // What isShown answers for a view that still exists.
    bool viewsShown = true;

    bool busyOpen() const { return busyShown > busyClosed; }
    QStringList failureTitles() const;

    void showBusy() override { ++busyShown; }
    void closeBusy() override { ++busyClosed; }
    void showFailure(FailureTextSource texts) override { failures << texts(); }
    void showAccountRequired(QObject*) override { ++accountRequired; }
    void openRoute(const QString& name, QVariantMap params) override {
        routes << qMakePair(name, params);
    }
    bool isShown(const QObject* view) const override { return view && viewsShown; }
};

} // namespace tesk::test
