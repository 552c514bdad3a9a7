#pragma once

// The demo account's accesses and the plan switch between them, for the demo service.

#include "support/fake_service.h"
#include "support/fake_store.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tesk::test {

// The accesses of the signed-in user.
inline constexpr StorePaths kUserAccessesPaths{"/api/v3/user/access/get",
                                               "/light/dispatch/v2?cmd=accesses"};
// The seeded orders of the demo account: the one it is on, of the VIP monthly plan, and one
// used up.
inline constexpr char kDemoUpgradableOid[] = "90001";
inline constexpr char kDemoExpiredOid[] = "90001-1";

// Where an account of the demo stands, so that a switch can move it.
struct DemoPlanHolder {
    QString uid;
    bool guest = false;
    QString* oid = nullptr;
    QDateTime* planEnd = nullptr;
    QString* type = nullptr;
};

// Each account's orders, made at its first look from where it stands: the order it is on (of
// the VIP monthly plan, with a device added), another usable one for fewer devices to switch to,
// and two used up. A switch moves the account onto another usable order (its id, end and type)
// and answers the account's status; so do a paid order and an upgrade, and added time lengthens
// the order the account is on.
class DemoAccesses : public DemoOrderBook {
public:
    // The account of a session token; none when the token is no session.
    using HolderOf = std::function<std::optional<DemoPlanHolder>(const QString& token)>;

    DemoAccesses(HolderOf holderOf, FakeHandler status);

    FakeAnswer accesses(const RecordedRequest& request);
    FakeAnswer switchPlan(const RecordedRequest& request);

    std::optional<Json> orderOf(const QString& token, const QString& oid) override;
    void addPaid(const QString& token, Json order, const QString& replaced) override;
    void extendCurrent(const QString& token, qint64 seconds) override;

private:
    Json& ordersOf(const DemoPlanHolder& holder);
    // The account's order `oid`; null when it holds none such.
    Json* entryOf(const DemoPlanHolder& holder, const QString& oid);

    HolderOf holderOf_;
    FakeHandler status_;
    QHash<QString, Json> orders_; // by account
};

// Answers the accesses and the plan switch through `answer` (a handler on both paths of a
// request); the returned object keeps the orders.
std::shared_ptr<DemoAccesses>
installDemoAccesses(const std::function<void(const StorePaths&, FakeHandler)>& answer,
                    DemoAccesses::HolderOf holderOf, FakeHandler status);

} // namespace tesk::test
