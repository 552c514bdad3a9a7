/*
 * Loads the plans, matches them with the platform store's products, and runs payments, coupon
 * checks and code redemption. A load goes from loadPlans() through takePlans() and
 * attachProducts() to the sorted lists, then emits changed(). The operations are coroutines that
 * may outlive the model, so they hold the client by shared pointer and check a QPointer to the
 * model after a wait before touching its members. Failures go through throwStoreFailure();
 * loadPlans() turns them into a result, while the other operations let them reach the caller.
 */
#include "store/store_model.h"

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/refresh_bookkeeping.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "store/purchase_flow.h"
#include "store/purchase_service.h"
#include "store/store_failure.h"
#include "store/store_requests.h"
#include "store/user_rewards.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace tesk {
namespace {

const QString kPlansKey = QStringLiteral("plans");
const QString kAllPlans;
const QString kBuyPlans = QStringLiteral("buy");
const QString kPointPlans = QStringLiteral("point");

// An unknown category counts as "buy", so the bookkeeping keys built from it stay within the three
// known ones.
QString categoryOf(const QString& asked) {
    if (asked == kAllPlans || asked == kBuyPlans || asked == kPointPlans)
        return asked;
    return kBuyPlans;
}

// The sort is stable: plans that compare as equal keep the order the service sent them in.
void sortPlans(QList<Plan>& plans) {
    std::stable_sort(plans.begin(), plans.end(),
                     [](const Plan& a, const Plan& b) { return comparePlans(a, b) < 0; });
}

bool isStoreReceipt(const QString& method) {
    return method == QLatin1String("appstore") || method == QLatin1String("googleplay");
}

} // namespace

// Gives an empty token when nobody is signed in.
QString currentUserToken() {
    const std::optional<User>& user = currentUser();
    return user ? user->token : QString();
}

StoreModel::StoreModel(std::shared_ptr<ApiClient> client, QObject* parent)
    : QObject(parent), client_(client ? std::move(client) : registry().get<ApiClient>()) {
    if (!client_)
        client_ = std::make_shared<ApiClient>();
}

StoreModel::~StoreModel() = default;

// The key has to be built as in loadPlans(), for example "plansbuy", or the flag set there would
// not be found.
bool StoreModel::loadingCategory(const QString& category) const {
    return isLoading(*client_, kPlansKey + categoryOf(category));
}

QCoro::Task<PlansLoadResult> StoreModel::loadPlans(PlansLoad load) {
    const QString category = categoryOf(load.category);
    const QString language = appGlobals().currentLanguage;
    RefreshQuery query;
    query.suffix = category;
    query.maxAge = load.maxAge;
    query.compareServerTime = false;
    // The plans' texts depend on the language, so a load only counts as fresh for the language it
    // was made in.
    query.scope = language;
    if (!needsRefresh(*client_, kPlansKey, query))
        co_return PlansLoadResult{};

    QPointer<StoreModel> self(this);
    // The bookkeeping outlives the model.
    const std::shared_ptr<ApiClient> client = client_;
    const QString inFlightKey = kPlansKey + category;
    loading_ = true;
    setLoading(*client, inFlightKey, true);
    PlansLoadResult result;
    std::exception_ptr failure;
    try {
        const Json answer = co_await fetchPlans(client, category, load.token);
        RefreshMark mark;
        mark.suffix = category;
        mark.scope = language;
        markRefreshed(*client, kPlansKey, mark);
        // The in-flight flag lives in the shared client, so it must be cleared even when the model
        // is gone, or the category would look busy for good.
        if (!self) {
            setLoading(*client, inFlightKey, false);
            co_return result;
        }
        lastPlansAnswer_ = answer;
        takePlans(category, answer);
        // The store is asked in the plans' own order, each id once.
        QStringList ids;
        for (const QList<Plan>* list : {&vipPlans_, &regularPlans_})
            for (const Plan& plan : *list)
                ids += plan.productIds;
        ids.removeDuplicates();
        co_await attachProducts(std::move(ids), load.token, load.askStore);
        if (!self) {
            setLoading(*client, inFlightKey, false);
            co_return result;
        }
        sortPlans(pointPlans_);
        sortPlans(vipPlans_);
        sortPlans(regularPlans_);
        result.loaded = true;
        result.plans = allPlans();
    } catch (...) {
        failure = std::current_exception();
    }
    setLoading(*client, inFlightKey, false);
    if (!self)
        co_return result;
    loading_ = false;
    if (failure) {
        result.failed = true;
        try {
            // This call always throws. A HandledFailure leaves the result failed but without a
            // message, because the user has already been told.
            throwStoreFailure(failure);
        } catch (const HandledFailure&) {
        } catch (...) {
            result.failure = errorMessageOf(std::current_exception());
        }
        emit changed();
        co_return result;
    }
    if (appGlobals().currentLanguage == language) {
        emit changed();
        co_return result;
    }
    // The language changed during the load, so these plans are in the old one. They are loaded
    // again without the age limit, and that second result is returned if it loaded or failed; if
    // it was skipped, the first one stands.
    PlansLoad again = std::move(load);
    again.maxAge.reset();
    PlansLoadResult relocalised = co_await loadPlans(std::move(again));
    co_return relocalised.loaded || relocalised.failed ? relocalised : result;
}

void StoreModel::takePlans(const QString& category, const Json& answer) {
    // Only the lists the category covers are emptied: "buy" clears the VIP and regular plans with
    // their products, "point" the point plans, and all plans clear everything. An answer without a
    // price array therefore leaves them empty.
    if (category != kPointPlans) {
        vipPlans_.clear();
        regularPlans_.clear();
        products_.clear();
    }
    if (category != kBuyPlans)
        pointPlans_.clear();
    const Json prices = answer.is_object() ? answer.value("prices", Json::array()) : Json();
    if (!prices.is_array())
        return;
    for (const Json& map : prices) {
        Plan plan = parsePlan(map);
        // Points are tested first, so a VIP plan paid with points is listed among the point plans
        // only.
        if (plan.method == QLatin1String("point"))
            pointPlans_.append(std::move(plan));
        else if (plan.isVip())
            vipPlans_.append(std::move(plan));
        else
            regularPlans_.append(std::move(plan));
    }
}

QCoro::Task<bool> StoreModel::askStoreAvailable(std::shared_ptr<PurchaseService> service) {
    QPointer<StoreModel> self(this);
    const bool available = service ? co_await service->isAvailable() : false;
    if (self)
        storeAvailable_ = available;
    co_return available;
}

QCoro::Task<> StoreModel::attachProducts(QStringList ids, QString token, bool askStore) {
    if (!purchaseService_)
        purchaseService_ = registry().get<PurchaseService>();
    const std::shared_ptr<PurchaseService> service = purchaseService_;
    QPointer<StoreModel> self(this);
    // An unset storeAvailable_ means not asked yet. With askStore the question is put even if
    // there are no ids or no token to query with; an answer of false is remembered too and not
    // asked again here.
    if (askStore && !storeAvailable_) {
        (void)co_await askStoreAvailable(service);
        if (!self)
            co_return;
    }
    if (ids.isEmpty() || token.isEmpty())
        co_return;
    if (!storeAvailable_) {
        (void)co_await askStoreAvailable(service);
        if (!self)
            co_return;
    }
    if (!storeAvailable_.value_or(false) || !service)
        co_return;
    const PurchaseService::ProductQuery query = co_await service->queryProducts(ids);
    if (!self)
        co_return;
    // An error does not end the work: products that came along with it are still attached.
    if (query.errorMessage)
        showStoreProductsError(*query.errorMessage);
    for (const StoreProductDetails& detail : query.details)
        products_.insert(detail.id, StoreProductEntry{detail, std::nullopt});
    attachStoreProducts(vipPlans_, regularPlans_, products_, QSet<QString>(ids.begin(), ids.end()));
}

// Gives each plan the first of its ids that is still free, and each id to one plan at most, VIP
// plans first. If a VIP plan lists a and b and a regular one a and c, the VIP plan takes a and the
// regular plan c. An id is used up even when the store returned no product for it; the plan then
// stays without one and does not try its next id.
void attachStoreProducts(QList<Plan>& vipPlans, QList<Plan>& regularPlans,
                         QHash<QString, StoreProductEntry>& products, QSet<QString> freeIds) {
    for (QList<Plan>* list : {&vipPlans, &regularPlans}) {
        for (Plan& plan : *list) {
            const QStringList& own = plan.productIds;
            const auto first = std::find_if(
                own.begin(), own.end(), [&](const QString& id) { return freeIds.contains(id); });
            if (first == own.end())
                continue;
            const auto entry = products.find(*first);
            if (entry != products.end()) {
                attachStoreProduct(plan, entry->productDetail);
                // Set after the product is attached, so that the entry's plan includes it.
                entry->plan = plan;
            }
            freeIds.remove(*first);
        }
    }
}

QList<Plan> StoreModel::allPlans() const {
    QList<Plan> all = pointPlans_;
    all.append(regularPlans_);
    all.append(vipPlans_);
    return all;
}

void StoreModel::resetStore() {
    lastPlansAnswer_ = Json::object();
    regularPlans_.clear();
    vipPlans_.clear();
    pointPlans_.clear();
    products_.clear();
    // Each category has its own refresh mark, so all three are invalidated along with the cleared
    // data.
    for (const QString& category : {kAllPlans, kBuyPlans, kPointPlans}) {
        RefreshMark mark;
        mark.suffix = category;
        mark.invalidate = true;
        markRefreshed(*client_, kPlansKey, mark);
    }
}

QCoro::Task<std::optional<Json>> StoreModel::pay(QPointer<QObject> context, QString method,
                                                 Json params) {
    // One payment at a time: a second call gets none at once and sends nothing.
    if (paying_)
        co_return std::nullopt;
    paying_ = true;
    // Whoever waits for its turn goes on once this payment has ended, however it ends.
    paymentEnded_ = Completer<>();
    // Guards run in reverse order, so endPaying clears paying_ before this one wakes the waiters,
    // who would otherwise find the model still paying. It holds its own copy of the completer and
    // so works after the model is gone.
    const auto announceEnd = qScopeGuard([ended = paymentEnded_]() mutable { ended.complete(); });
    QPointer<StoreModel> self(this);
    const auto endPaying = qScopeGuard([self] {
        if (self)
            self->paying_ = false;
    });
    // Without a context or a screen there is nobody to show the payment to. The guards are already
    // set, so this exit frees the turn as well.
    if (!context && !hasScreen())
        co_return std::nullopt;
    const QString token = currentUserToken();
    try {
        if (isStoreReceipt(method))
            co_return co_await requestInAppPayment(client_, token, method, std::move(params));
        if (method == QLatin1String("usdt"))
            co_return co_await requestPayment(client_, token, method, std::move(params));
        co_return co_await requestPayLink(client_, token, method, std::move(params));
    } catch (...) {
        throwStoreFailure(std::current_exception());
    }
}

QCoro::Task<bool> StoreModel::waitForPaymentTurn() {
    QPointer<StoreModel> self(this);
    try {
        // Checked again after each wake-up, since another waiter may have started a payment first.
        // True reserves nothing: the caller still has to start its own pay().
        while (self && self->paying_)
            co_await self->paymentEnded_;
    } catch (const WaitAbandoned&) {
        co_return false;
    }
    co_return bool(self);
}

QCoro::Task<std::optional<Json>> StoreModel::validateCoupons(QPointer<QObject> context,
                                                             Json params) {
    if (!context && !hasScreen())
        co_return std::nullopt;
    try {
        co_return co_await requestCouponValidation(client_, currentUserToken(), std::move(params));
    } catch (...) {
        throwStoreFailure(std::current_exception());
    }
}

QCoro::Task<std::optional<Json>> StoreModel::redeemCode(QString code) {
    if (!hasScreen())
        co_return std::nullopt;
    // Thrown outside the try block, so this message reaches the caller directly and no request is
    // made for an empty code.
    if (code.isEmpty())
        throw ServerReasonException(translate(QStringLiteral("redemption_code_required")));
    Json answer;
    try {
        answer = co_await requestRedeem(client_, currentUserToken(), code);
    } catch (...) {
        throwStoreFailure(std::current_exception());
    }
    // Reached only after a successful redemption, as the catch block above always throws.
    refreshAfterReward(userModelOf());
    co_return answer;
}

} // namespace tesk
