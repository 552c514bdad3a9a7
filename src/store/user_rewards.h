#pragma once

#include "account/user_model.h"
#include "store/store_callbacks.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>

namespace tesk {

// The user model's operations of the store: points, the daily check-in and the plan switch. They
// live with the store, which may call the user model; the accounts never call the store. Each
// sends the current record's token ("" without one) and routes failures through the model's
// handleUserError. Nothing happens for a model that is gone.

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

// The status refresh that follows a reward or a redeemed card: `onDone` receives the reward's
// `answer` once the user is refreshed. The reward stands once the service granted it, so a
// refresh that fails still ends in `onDone` and is tried again in the background. Nothing is
// reported when the refresh signed the user out.
QCoro::Task<> refreshAfterReward(QPointer<UserModel> users, Json answer, AnswerCallback onDone);

// Exchanges points for the plan `pid`, then refreshes the user; `onDone` receives the exchange's
// answer.
QCoro::Task<> redeemPoints(QPointer<UserModel> users, ErrorCallback onError, QString pid,
                           AnswerCallback onDone);
// Checks in for the day, then refreshes the user; `onDone` receives the check-in's answer.
QCoro::Task<> checkIn(QPointer<UserModel> users, ErrorCallback onError, AnswerCallback onDone);
// Moves the session to the plan of order `oid` and installs the record the service gives;
// `onDone` receives that record.
QCoro::Task<> switchPlan(QPointer<UserModel> users, QString oid, ErrorCallback onError,
                         UserCallback onDone);

} // namespace tesk
