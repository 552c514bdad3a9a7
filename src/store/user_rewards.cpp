/*
 * Sends point exchanges, check-ins and plan switches to the service with the current user's token.
 * The two rewards share a helper that waits for the answer and then starts a detached status
 * refresh, so the caller neither waits for that refresh nor sees it fail. A plan switch instead
 * installs the received record before it returns. The model is held by a QPointer and tested again
 * after a wait, since it can be destroyed meanwhile.
 */
#include "store/user_rewards.h"

#include "account/account_requests.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/service_registry.h"
#include "store/store_failure.h"
#include "store/store_requests.h"

#include <utility>

namespace tesk {
namespace {

// The process's last check-in and the account it was for (a registry value: a reset registry
// forgets it).
struct LastCheckIn {
    std::optional<QString> uid;
    std::optional<QDateTime> at;
};

QString tokenOf(const UserModel& users) {
    return users.user() ? users.user()->token : QString();
}

// The reward request's answer; the status refresh follows on its own.
QCoro::Task<Json> rewardThenRefresh(QPointer<UserModel> users, QCoro::Task<Json> request) {
    Json answer;
    try {
        answer = co_await std::move(request);
    } catch (...) {
        // A failed request leaves here, so no refresh starts for a reward that was not granted.
        throwStoreFailure(std::current_exception());
    }
    refreshAfterReward(users);
    co_return answer;
}

QCoro::Task<> refreshUntilDone(QPointer<UserModel> users) {
    // The first pass is not a retry: with refreshRetries at 2, attempts 0, 1 and 2 run, at most
    // three refreshes with two pauses. The condition also catches a model destroyed during the
    // pause.
    for (int attempt = 0; users; ++attempt) {
        bool refreshed = false;
        bool failed = false;
        UserStatusOptions options;
        // Only a failure that left the session standing comes here; one that ended it was
        // handed to the signed-out dialog instead.
        options.onError = [&failed](std::exception_ptr) { failed = true; };
        options.onDone = [&refreshed](const User&) { refreshed = true; };
        co_await users->refreshUserStatus(std::move(options));
        if (refreshed || !failed || !users || !users->isSignedIn() ||
            attempt >= rewardTimings().refreshRetries)
            co_return;
        try {
            co_await sleepFor(rewardTimings().refreshRetryDelay);
        } catch (const WaitAbandoned&) {
            // The application ended first.
            co_return;
        }
    }
}

} // namespace

RewardTimings& rewardTimings() {
    return registry().instance<RewardTimings>();
}

void refreshAfterReward(QPointer<UserModel> users) {
    if (users)
        detach(refreshUntilDone(std::move(users)));
}

QCoro::Task<Json> redeemPoints(QPointer<UserModel> users, QString pid) {
    if (!users)
        throw HandledFailure();
    co_return co_await rewardThenRefresh(
        users, requestPointsRedeem(accountClient(), tokenOf(*users), pid));
}

QCoro::Task<Json> checkIn(QPointer<UserModel> users) {
    if (!users)
        throw HandledFailure();
    // Taken before the wait: if the account changes while the request runs, the check-in is still
    // booked to the one that sent it.
    const std::optional<QString> uid = users->user() ? users->user()->uid : std::nullopt;
    Json answer =
        co_await rewardThenRefresh(users, requestCheckIn(accountClient(), tokenOf(*users)));
    // One slot for the process: a check-in for another account replaces it, and a failed one does
    // not get here.
    registry().instance<LastCheckIn>() = LastCheckIn{uid, Clock::now()};
    co_return answer;
}

std::optional<QDateTime> lastCheckInOf(const std::optional<User>& user) {
    const LastCheckIn& last = registry().instance<LastCheckIn>();
    // The uid is tested first because two empty optionals compare equal: a user without one would
    // match an unfilled slot.
    if (!user || !user->uid || last.uid != user->uid)
        return std::nullopt;
    return last.at;
}

QCoro::Task<User> switchPlan(QPointer<UserModel> users, QString oid) {
    if (!users)
        throw HandledFailure();
    User user;
    try {
        user = co_await requestPlanSwitch(accountClient(), tokenOf(*users), oid);
    } catch (...) {
        throwStoreFailure(std::current_exception());
    }
    if (!users)
        throw HandledFailure();
    const bool adopted = co_await users->adoptServiceRecord(user);
    // A record that was not adopted ends the switch before the listeners are told.
    if (!adopted || !users)
        throw HandledFailure();
    users->notifyListeners();
    co_return user;
}

bool holdsExtendablePlan(const QString& accessType) {
    return accessType == QLatin1String("vip") || accessType == QLatin1String("regular");
}

} // namespace tesk
