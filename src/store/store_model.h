#pragma once

#include "account/user_model.h"
#include "core/completer.h"
#include "core/json.h"
#include "store/plan.h"
#include "store/store_product.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;
class PurchaseService;

// The options of loadPlans.
struct PlansLoad {
    // "", "buy" or "point"; anything else loads "buy".
    QString category;
    QString token;
    // Without it every call fetches; with it a load of this language younger than this is kept.
    std::optional<std::chrono::milliseconds> maxAge;
    // Ask the purchase service whether the store is available, if not asked yet.
    bool askStore = false;
};

// How a plans load ended.
struct PlansLoadResult {
    // The plans were fetched and taken; false when the load was skipped or failed.
    bool loaded = false;
    // All plans of the load: point plans, then regular, then VIP.
    QList<Plan> plans;
    // The failure's message as its caller shows it; none when the load did not fail, or when
    // its failure ended the session (whose dialog is all the user sees).
    std::optional<QString> failure;
    bool failed = false;
};

// A store product and the plan it went to.
struct StoreProductEntry {
    StoreProductDetails productDetail;
    // A copy of the plan as it was when the product was attached (none before).
    std::optional<Plan> plan;
};

// The store's notifier: the plans of the three kinds with the store's products attached, and
// the one path every payment takes.
class StoreModel : public QObject {
    Q_OBJECT
public:
    // Null: the registry's client.
    explicit StoreModel(std::shared_ptr<ApiClient> client = nullptr, QObject* parent = nullptr);
    ~StoreModel() override;

    const Json& lastPlansAnswer() const { return lastPlansAnswer_; }
    const QList<Plan>& regularPlans() const { return regularPlans_; }
    const QList<Plan>& vipPlans() const { return vipPlans_; }
    const QList<Plan>& pointPlans() const { return pointPlans_; }
    const QHash<QString, StoreProductEntry>& products() const { return products_; }
    // None until the purchase service was asked.
    std::optional<bool> storeAvailable() const { return storeAvailable_; }
    bool loading() const { return loading_; }
    // A fetch of the category's plans ("", "buy" or "point") is under way.
    bool loadingCategory(const QString& category) const;
    bool paying() const { return paying_; }

    // Fetches the plans of a category unless its fetch in the current language is running or is
    // younger than the maximum age; then nothing happens at all. A load that ends in another
    // language than it began loads once more in the new one, which alone notifies. Never throws.
    QCoro::Task<PlansLoadResult> loadPlans(PlansLoad load);
    // Forgets the plans, the products and their fetch times (no notification).
    void resetStore();
    // Sends one payment: "appstore" and "googleplay" as store receipts, "usdt" to the pay
    // endpoint, any other method as a pay link, and gives the service's answer. A payment while
    // one runs is dropped, and so is one without a screen (`context`, else the screen tree's):
    // none then. A failure is thrown as by throwStoreFailure. `paying` ends on every way out.
    QCoro::Task<std::optional<Json>> pay(QPointer<QObject> context, QString method, Json params);
    // Completes once no payment runs (at once when none does), so a caller that must not be
    // dropped pays in its turn; false when the model went meanwhile.
    QCoro::Task<bool> waitForPaymentTurn();
    // The coupon check's answer; none without a screen. A failure is thrown.
    QCoro::Task<std::optional<Json>> validateCoupons(QPointer<QObject> context, Json params);
    // Redeems a card code and gives the redeem answer, the user's refresh started; none without a
    // screen. A failure (an empty code among them) is thrown.
    QCoro::Task<std::optional<Json>> redeemCode(QString code);

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    void takePlans(const QString& category, const Json& answer);
    QCoro::Task<> attachProducts(QStringList ids, QString token, bool askStore);
    QCoro::Task<bool> askStoreAvailable(std::shared_ptr<PurchaseService> service);
    QList<Plan> allPlans() const;

    std::shared_ptr<ApiClient> client_;
    std::shared_ptr<PurchaseService> purchaseService_;
    Json lastPlansAnswer_ = Json::object();
    QList<Plan> regularPlans_;
    QList<Plan> vipPlans_;
    QList<Plan> pointPlans_;
    QHash<QString, StoreProductEntry> products_;
    std::optional<bool> storeAvailable_;
    bool loading_ = false;
    bool paying_ = false;
    // Completed when the payment under way ends.
    Completer<> paymentEnded_;
};

// Gives each store product to one plan only: VIP plans first, each plan in list order taking
// the first of its product ids (in the plan's order) still free. Point plans never get one.
void attachStoreProducts(QList<Plan>& vipPlans, QList<Plan>& regularPlans,
                         QHash<QString, StoreProductEntry>& products, QSet<QString> freeIds);

// The token of the current user record, "" without one.
QString currentUserToken();

} // namespace tesk
