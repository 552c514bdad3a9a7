#include "store/access_model.h"

#include "api/api_client.h"
#include "core/service_registry.h"
#include "store/store_requests.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace tesk {
namespace {

std::optional<Order> orderUnder(const Json& answer, const char* key) {
    const auto it = answer.is_object() ? answer.find(key) : answer.end();
    if (it == answer.end() || !it->is_object())
        return std::nullopt;
    return parseOrder(*it);
}

} // namespace

AccessModel::AccessModel(std::shared_ptr<ApiClient> client, QObject* parent)
    : QObject(parent), client_(client ? std::move(client) : registry().get<ApiClient>()) {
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
    parsed_ = Entry{parseOrder(access), readAccessFacts(access)};
    return parsed_->facts;
}

void AccessModel::addParsedAccess(bool enabled) {
    if (!parsed_)
        return;
    (enabled ? enabled_ : disabled_).append(std::move(*parsed_));
    parsed_.reset();
}

void AccessModel::sortLists() {
    const auto newestFirst = [](const Entry& a, const Entry& b) {
        return compareOrders(a.order, b.order) < 0;
    };
    std::stable_sort(enabled_.begin(), enabled_.end(), newestFirst);
    std::stable_sort(disabled_.begin(), disabled_.end(), newestFirst);
}

QList<AccessFacts> AccessModel::accessesInOrder() const {
    QList<AccessFacts> facts;
    for (const QList<Entry>* list : {&enabled_, &disabled_})
        for (const Entry& entry : *list)
            facts.append(entry.facts);
    return facts;
}

void AccessModel::resetAccesses() {
    lastAnswer_ = Json::object();
    enabled_.clear();
    disabled_.clear();
    parsed_.reset();
}

void AccessModel::handleError(std::exception_ptr error, ErrorCallback onError) {
    userModelOf()->handleAccessError(this, std::move(error), std::move(onError), false);
}

QCoro::Task<OrderWithUpgrade> AccessModel::fetchOrderWithUpgrade(QString oid, QString token,
                                                                 bool includeUpgrade) {
    QPointer<AccessModel> self(this);
    OrderWithUpgrade result;
    try {
        const Json answer = co_await requestAccess(client_, oid, token, includeUpgrade);
        result.order = orderUnder(answer, "access");
        result.upgrade = orderUnder(answer, "upgrade_access");
    } catch (...) {
        if (self)
            handleError(std::current_exception());
        co_return OrderWithUpgrade{};
    }
    co_return result;
}

QCoro::Task<> AccessModel::fetchUpgradeDiscount(QString fromOid, qint64 deviceCount,
                                                ErrorCallback onError, std::optional<QString> pid,
                                                AnswerCallback onDone,
                                                std::optional<QString> token) {
    QPointer<AccessModel> self(this);
    try {
        const Json answer = co_await requestUpgradeDiscount(
            client_, fromOid, token.value_or(QString()), pid, deviceCount);
        if (onDone)
            onDone(answer);
    } catch (...) {
        if (self)
            handleError(std::current_exception(), std::move(onError));
    }
}

QCoro::Task<bool> AccessModel::cancelUpgradePayment(QString fromOid, std::optional<QString> token) {
    QPointer<AccessModel> self(this);
    try {
        const bool accepted =
            co_await requestPaymentCancel(client_, fromOid, token.value_or(QString()));
        co_return accepted;
    } catch (...) {
        if (self)
            handleError(std::current_exception());
    }
    co_return false;
}

} // namespace tesk
