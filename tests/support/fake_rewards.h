#pragma once

// The rewards of the service for tests and the demo: redeem cards, the points history and the
// daily check-in, each for the account the request's token is signed in to.

#include "support/fake_store.h"

#include "core/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace tesk::test {

// The one card code the demo redeems, for kDemoRedeemDays; any other is "not found".
inline constexpr char kDemoRedeemCode[] = "DEMO-REDEEM";
inline constexpr qint64 kDemoRedeemDays = 7;

// A few entries of each kind, as the service sends them.
Json samplePointsHistory();

class DemoRewards {
public:
    // The account a session token belongs to; empty when the token is no session.
    using AccountOf = std::function<QString(const QString& token)>;
    // A redeemed card's days go to the plan the account is on in `orders`, when it is given.
    explicit DemoRewards(AccountOf accountOf, std::shared_ptr<DemoOrderBook> orders = {});

    FakeAnswer redeemCode(const RecordedRequest& request) const;
    FakeAnswer pointsHistory(const RecordedRequest& request) const;
    // Once per account in 24 hours (by the process's clock); "already checkin" before.
    FakeAnswer checkIn(const RecordedRequest& request);

private:
    AccountOf accountOf_;
    std::shared_ptr<DemoOrderBook> orders_;
    QHash<QString, QDateTime> checkIns_; // by account
};

// Answers the three rewards through `answer` from one DemoRewards.
void answerRewards(const AnswerOnPaths& answer, DemoRewards::AccountOf accountOf,
                   std::shared_ptr<DemoOrderBook> orders = {});

} // namespace tesk::test
