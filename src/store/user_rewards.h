#pragma once

#include "account/user_model.h"
#include "core/json.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tesk {

// The user model's operations of the store: points, the daily check-in and the plan switch. They
// live with the store, which may call the user model; the accounts never call the store. Each
// sends the current record's token ("" without one) and throws its failure as by
// throwStoreFailure (HandledFailure as well for a model that is gone).

// The pace of the status refresh after a reward: a refresh that fails is tried again this many
// times, this far apart. Tests shorten it (a registry value: a reset registry starts from the
// defaults).
struct RewardTimings {
    int refreshRetries = 2;
    std::chrono::milliseconds refreshRetryDelay{5000};
};
RewardTimings& rewardTimings();

// Whether a user of this access type holds a plan that redeemed time extends: exactly "vip"
// and "regular".
bool holdsExtendablePlan(const QString& accessType);

// The status refresh that follows a reward or a redeemed card, on its own: the reward stands
// once the service granted it, so nobody waits for this. A refresh that fails is tried again;
// one whose failure ended the session stops (its dialog is all the user sees).
void refreshAfterReward(QPointer<UserModel> users);

// Exchanges points for the plan `pid`; gives the exchange's answer, the status refresh started.
QCoro::Task<Json> redeemPoints(QPointer<UserModel> users, QString pid);
// Checks in for the day; gives the check-in's answer, the status refresh started.
QCoro::Task<Json> checkIn(QPointer<UserModel> users);
// When this process last checked in the account of `user` (none for another account, or before
// any check-in), so that a view built later, after a change of language say, still shows it.
std::optional<QDateTime> lastCheckInOf(const std::optional<User>& user);
// Moves the session to the plan of order `oid` and installs the record the service gives, which
// it gives back.
QCoro::Task<User> switchPlan(QPointer<UserModel> users, QString oid);

} // namespace tesk
