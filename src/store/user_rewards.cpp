#include "store/user_rewards.h"

#include "account/account_requests.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "store/store_requests.h"

#include <utility>

namespace tesk {
namespace {

QString tokenOf(const UserModel& users) {
    return users.user() ? users.user()->token : QString();
}

// The reward request's answer, then the status refresh with it; `onDone` receives the answer.
QCoro::Task<> rewardThenRefresh(QPointer<UserModel> users, QCoro::Task<Json> request,
                                ErrorCallback onError, AnswerCallback onDone) {
    Json answer;
    try {
        answer = co_await std::move(request);
    } catch (...) {
        if (users)
            users->handleUserError(std::current_exception(), std::move(onError));
        co_return;
    }
    co_await refreshAfterReward(users, std::move(answer), std::move(onDone));
}

} // namespace

RewardTimings& rewardTimings() {
    return registry().instance<RewardTimings>();
}

QCoro::Task<> refreshAfterReward(QPointer<UserModel> users, Json answer, AnswerCallback onDone) {
    bool refreshed = false;
    for (int attempt = 0; users && !refreshed; ++attempt) {
        if (attempt > 0) {
            if (attempt > rewardTimings().refreshRetries)
                co_return;
            co_await sleepFor(rewardTimings().refreshRetryDelay);
            if (!users)
                co_return;
        }
        UserStatusOptions options;
        options.onError = [](std::exception_ptr) {};
        options.onDone = [&refreshed](const User&) { refreshed = true; };
        co_await users->refreshUserStatus(std::move(options));
        // A refresh that signed the user out leaves nothing to report or retry.
        if (!users || !users->isSignedIn())
            co_return;
        if (attempt == 0 && onDone)
            std::exchange(onDone, nullptr)(answer);
    }
}

QCoro::Task<> redeemPoints(QPointer<UserModel> users, ErrorCallback onError, QString pid,
                           AnswerCallback onDone) {
    if (!users)
        return doneTask();
    return rewardThenRefresh(users, requestPointsRedeem(accountClient(), tokenOf(*users), pid),
                             std::move(onError), std::move(onDone));
}

QCoro::Task<> checkIn(QPointer<UserModel> users, ErrorCallback onError, AnswerCallback onDone) {
    if (!users)
        return doneTask();
    return rewardThenRefresh(users, requestCheckIn(accountClient(), tokenOf(*users)),
                             std::move(onError), std::move(onDone));
}

QCoro::Task<> switchPlan(QPointer<UserModel> users, QString oid, ErrorCallback onError,
                         UserCallback onDone) {
    if (!users)
        co_return;
    try {
        const User user = co_await requestPlanSwitch(accountClient(), tokenOf(*users), oid);
        if (!users)
            co_return;
        const bool adopted = co_await users->adoptServiceRecord(user);
        if (!adopted)
            co_return;
        if (onDone)
            onDone(user);
        if (users)
            users->notifyListeners();
    } catch (...) {
        if (users)
            users->handleUserError(std::current_exception(), std::move(onError));
    }
}

bool holdsExtendablePlan(const QString& accessType) {
    return accessType == QLatin1String("vip") || accessType == QLatin1String("regular");
}

} // namespace tesk
