#pragma once

// The demo's store over the fake service for tests that read the demo's plans, orders, sales and
// rewards through the client's own requests.

#include "support/fake_accesses.h"
#include "support/fake_service.h"
#include "support/fake_store.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

namespace tesk::test {

// Where an account stands, as the service's status reports it.
struct DemoStanding {
    QString oid = QString::fromLatin1(kDemoUpgradableOid);
    QDateTime planEnd;
    QString type = QStringLiteral("vip");
};

class DemoStore {
public:
    // Answers the demo's plans, orders and plan switch, sales and rewards on `service`, each for
    // the account `accountOf` names for the request's token; every account starts as the demo
    // account does, on its VIP month with 30 days left.
    DemoStore(FakeService& service, DemoSales::AccountOf accountOf);

    // Where `account` stands now; as it started before its first request.
    DemoStanding standing(const QString& account) const;

    std::shared_ptr<DemoAccesses> accesses;
    std::shared_ptr<DemoSales> sales;

private:
    std::shared_ptr<QHash<QString, DemoStanding>> standings_;
    QDateTime started_;
};

} // namespace tesk::test
