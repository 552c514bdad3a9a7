/*
 * Holds the parsed accesses in two lists, each entry pairing an Order with its AccessFacts, and
 * runs three service requests that leave those lists alone. A load runs in a fixed order:
 * beginLoad, then parseAccess and addParsedAccess for an access at a time, then sortLists. Between
 * the middle two, parsed_ carries the entry. None of these steps emits changed(); notifyListeners
 * does that. Request failures pass through throwStoreFailure, so callers see store failures rather
 * than raw request errors.
 */
#include "store/access_model.h"

#include "api/api_client.h"
#include "api/api_errors.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "store/store_failure.h"
#include "store/store_requests.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace tesk {
namespace {

// An answer that is not an object starts at end(), so one test covers it, a missing key and a null
// value.
std::optional<Order> orderUnder(const Json& answer, const char* key) {
    const auto it = answer.is_object() ? answer.find(key) : answer.end();
    if (it == answer.end() || !it->is_object())
        return std::nullopt;
    return parseOrder(*it);
}

} // namespace

AccessModel::AccessModel(std::shared_ptr<ApiClient> client, QObject* parent)
    : QObject(parent), client_(client ? std::move(client) : registry().get<ApiClient>()) {
    // The last resort is a client made here, so the requests below never get a null one.
    if (!client_)
        client_ = std::make_shared<ApiClient>();
}

AccessModel::~AccessModel() = default;

QList<Order> AccessModel::enabledOrders() const {
    QList<Order> orders;
    for (const Entry& entry : enabled_)
        orders.append(entry.order);
    return orders;
}

QList<Order> AccessModel::disabledOrders() const {
    QList<Order> orders;
    for (const Entry& entry : disabled_)
        orders.append(entry.order);
    return orders;
}

void AccessModel::beginLoad(const Json& answer) {
    lastAnswer_ = answer;
    enabled_.clear();
    disabled_.clear();
}

AccessFacts AccessModel::parseAccess(const Json& access) {
    // Replaces an entry that was parsed but never added, so an access the caller leaves out needs
    // no clean-up.
    parsed_ = Entry{parseOrder(access), readAccessFacts(access)};
    return parsed_->facts;
}

void AccessModel::addParsedAccess(bool enabled) {
    if (!parsed_)
        return;
    (enabled ? enabled_ : disabled_).append(std::move(*parsed_));
    // Moving out of the optional leaves it engaged; without the reset a second call would append a
    // hollow entry.
    parsed_.reset();
}

void AccessModel::sortLists() {
    const auto newestFirst = [](const Entry& a, const Entry& b) {
        return compareOrders(a.order, b.order) < 0;
    };
    // Two orders without a payment time compare as 1 both ways, which `< 0` treats as equal. The
    // stable sort then keeps them in the order they were added, so the list does not shuffle
    // between loads of the same answer.
    std::stable_sort(enabled_.begin(), enabled_.end(), newestFirst);
    std::stable_sort(disabled_.begin(), disabled_.end(), newestFirst);
}

QList<AccessFacts> AccessModel::accessesInOrder() const {
    QList<AccessFacts> facts;
    // Enabled accesses come first, then disabled ones; after sortLists each part is newest first,
    // but the whole is not.
    for (const QList<Entry>* list : {&enabled_, &disabled_})
        for (const Entry& entry : *list)
            facts.append(entry.facts);
    return facts;
}

void AccessModel::resetAccesses() {
    lastAnswer_ = Json::object();
    enabled_.clear();
    disabled_.clear();
    // A parsed entry still waiting goes too, or a late addParsedAccess would put it into the
    // emptied lists.
    parsed_.reset();
}

QCoro::Task<OrderWithUpgrade> AccessModel::fetchOrderWithUpgrade(QString oid, QString token,
                                                                 bool includeUpgrade) {
    try {
        const Json answer = co_await requestAccess(client_, oid, token, includeUpgrade);
        co_return OrderWithUpgrade{orderUnder(answer, "access"),
                                   orderUnder(answer, "upgrade_access")};
    } catch (...) {
        throwStoreFailure(std::current_exception());
    }
}

QCoro::Task<Json> AccessModel::fetchUpgradeDiscount(QString fromOid, qint64 deviceCount,
                                                    std::optional<QString> pid,
                                                    std::optional<QString> token) {
    try {
        // A missing token is sent as an empty text, while a missing pid stays none for the request
        // to handle.
        co_return co_await requestUpgradeDiscount(client_, fromOid, token.value_or(QString()), pid,
                                                  deviceCount);
    } catch (...) {
        throwStoreFailure(std::current_exception());
    }
}

QCoro::Task<> AccessModel::cancelUpgradePayment(QString fromOid, std::optional<QString> token) {
    bool accepted = false;
    try {
        accepted = co_await requestPaymentCancel(client_, fromOid, token.value_or(QString()));
    } catch (...) {
        // A refusal, whatever its words, means the upgrade may still be paid: the user is told
        // so. Anything else is told as it is.
        if (!isServiceRefusal(std::current_exception()))
            throwStoreFailure(std::current_exception());
    }
    // Reached with false either from the answer itself or from a swallowed refusal. The throw
    // stands outside the try so that its own exception is not caught and converted again.
    if (!accepted)
        throw ServerReasonException(translate(QStringLiteral("plan_upgrade_cancel_failed")));
}

} // namespace tesk
