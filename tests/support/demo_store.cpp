/*
 * Wires the demo's plans, accesses, sales and rewards to one fake service. They share one table of
 * standings by account, so a plan switch or a sale shows up in standing().
 */
#include "support/demo_store.h"

#include "support/fake_rewards.h"

#include <utility>

namespace tesk::test {

DemoStore::DemoStore(FakeService& service, DemoSales::AccountOf accountOf)
    : standings_(std::make_shared<QHash<QString, DemoStanding>>()),
      started_(QDateTime::currentDateTimeUtc().addDays(30)) {
    const AnswerOnPaths answerOn = [&service](const StorePaths& paths, FakeHandler handler) {
        answerStore(service, paths, std::move(handler));
    };
    answerPlans(service, samplePlans());
    accesses = installDemoAccesses(
        answerOn,
        [accountOf, standings = standings_,
         end = started_](const QString& token) -> std::optional<DemoPlanHolder> {
            const QString account = accountOf(token);
            if (account.isEmpty())
                return std::nullopt;
            // An account gets its standing on its first request, with the plan end fixed at
            // construction.
            if (!standings->contains(account))
                standings->insert(account, DemoStanding{.planEnd = end});
            // The holder points into the table, so writes through it change the standing. The
            // pointers last until the table next changes, which is why each request looks its
            // holder up again.
            DemoStanding& standing = (*standings)[account];
            return DemoPlanHolder{account, false, &standing.oid, &standing.planEnd, &standing.type};
        },
        acceptingHandler());
    sales = std::make_shared<DemoSales>(samplePlans(), accountOf, service.baseUrl(), accesses);
    answerSales(service, sales);
    answerRewards(answerOn, accountOf, accesses);
}

DemoStanding DemoStore::standing(const QString& account) const {
    return standings_->value(account, DemoStanding{.planEnd = started_});
}

} // namespace tesk::test
