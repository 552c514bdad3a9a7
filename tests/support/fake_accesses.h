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

// Where an account of the demo stands, so that a switch can move it.
struct DemoPlanHolder {
    QString uid;
    bool guest = false;
    QString* oid = nullptr;
    QDateTime* planEnd = nullptr;
    QString* type = nullptr;
};

// Each account's orders, made at its first look from where it stands: the order it is on,
// another usable one for fewer devices to switch to, and one used up. A switch moves the account
// onto another usable order (its id, end and type) and answers the account's status.
class DemoAccesses {
public:
    // The account of a session token; none when the token is no session.
    using HolderOf = std::function<std::optional<DemoPlanHolder>(const QString& token)>;

    DemoAccesses(HolderOf holderOf, FakeHandler status);

    FakeAnswer accesses(const RecordedRequest& request);
    FakeAnswer switchPlan(const RecordedRequest& request);

private:
    Json& ordersOf(const DemoPlanHolder& holder);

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
