#pragma once

#include "account/access_facts.h"
#include "account/user_model.h"
#include "core/json.h"
#include "store/order.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// One order asked for, and its pending upgrade.
struct OrderWithUpgrade {
    std::optional<Order> order;
    std::optional<Order> upgrade;
};

// The signed-in user's accesses, enabled and disabled apart, each list newest payment first; the
// accounts load fills them. Beside them the single-order queries of the upgrade and payment
// screens, which keep nothing here.
class AccessModel : public QObject, public AccessListModel {
    Q_OBJECT
public:
    // Null: the registry's client.
    explicit AccessModel(std::shared_ptr<ApiClient> client = nullptr, QObject* parent = nullptr);
    ~AccessModel() override;

    const Json& lastAnswer() const { return lastAnswer_; }
    QList<Order> enabledOrders() const;
    QList<Order> disabledOrders() const;

    bool isLoading() const override { return loading_; }
    void setLoading(bool loading) override { loading_ = loading; }
    void beginLoad(const Json& answer) override;
    AccessFacts parseAccess(const Json& access) override;
    void addParsedAccess(bool enabled) override;
    void sortLists() override;
    void notifyListeners() override { emit changed(); }
    QList<AccessFacts> accessesInOrder() const override;

    // Empties the answer and both lists (no notification).
    void resetAccesses();

    // The order `oid` and, when asked, its pending upgrade. A failure is thrown as by
    // throwStoreFailure.
    QCoro::Task<OrderWithUpgrade> fetchOrderWithUpgrade(QString oid, QString token,
                                                        bool includeUpgrade = false);
    // The discount answer of upgrading `fromOid` to `pid` with `deviceCount` devices (none of
    // them sent when 0 or none). A failure is thrown as by throwStoreFailure.
    QCoro::Task<Json> fetchUpgradeDiscount(QString fromOid, qint64 deviceCount,
                                           std::optional<QString> pid,
                                           std::optional<QString> token);
    // Ends once the service accepted the cancellation; a refusal or a failure is thrown as by
    // throwStoreFailure (a refusal as the translated "plan_upgrade_cancel_failed").
    QCoro::Task<> cancelUpgradePayment(QString fromOid, std::optional<QString> token);

signals:
    void changed();

private:
    struct Entry {
        Order order;
        AccessFacts facts;
    };
    std::shared_ptr<ApiClient> client_;
    Json lastAnswer_ = Json::object();
    QList<Entry> enabled_;
    QList<Entry> disabled_;
    std::optional<Entry> parsed_;
    bool loading_ = false;
};

} // namespace tesk
