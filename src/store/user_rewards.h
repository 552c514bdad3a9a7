#pragma once

#include "account/user_model.h"
#include "store/store_callbacks.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

namespace tesk {

// The user model's operations of the store: points, the daily check-in and the plan switch. They
// live with the store, which may call the user model; the accounts never call the store. Each
// sends the current record's token ("" without one) and routes failures through the model's
// handleUserError. Nothing happens for a model that is gone.

// The status refresh that follows a reward or a redeemed card: `onDone` receives the reward's
// `answer` once the user is refreshed.
QCoro::Task<> refreshAfterReward(QPointer<UserModel> users, Json answer, ErrorCallback onError,
                                 AnswerCallback onDone);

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
