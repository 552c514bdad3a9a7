/*
 * Awaits account requests on behalf of a UserModel that may be destroyed meanwhile, hence the
 * QPointer checks after each request. After a change, only the token of the returned user is used:
 * a status refresh with it supplies the record the caller gets. Failed requests go through the
 * model, or become HandledFailure when it is gone.
 */
#include "account/account_change.h"

namespace tesk {
namespace {

// What the status refresh handed to its callbacks; they run before it ends.
struct RefreshOutcome {
    bool done = false;
    User user;
    std::exception_ptr failure;
};

} // namespace

void throwAccountFailure(const QPointer<UserModel>& model, std::exception_ptr error, bool notify) {
    if (!model)
        throw HandledFailure();
    model->throwFailure(std::move(error), notify);
}

QCoro::Task<User> completeAccountChange(UserModel* model, QCoro::Task<User> request, bool markNew) {
    QPointer<UserModel> self(model);
    User user;
    std::exception_ptr failure;
    try {
        user = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            self->setBusy(false);
        throwAccountFailure(self, failure, true);
    }
    if (!self)
        throw HandledFailure();
    RefreshOutcome outcome;
    UserStatusOptions options;
    options.token = user.token;
    // The callbacks may hold a reference to outcome because it lives in this coroutine's frame,
    // which outlasts the awaited refresh.
    options.onDone = [&outcome](const User& record) {
        outcome.done = true;
        outcome.user = record;
    };
    options.onError = [&outcome](std::exception_ptr error) { outcome.failure = error; };
    options.markNew = markNew;
    co_await self->refreshUserStatus(std::move(options));
    // The refresh's own error handling has run: shown failures reach the caller as they are.
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    // Neither callback ran, so there is no record to return and no error to pass on.
    if (!outcome.done)
        throw HandledFailure();
    co_return outcome.user;
}

QCoro::Task<> runAccountRequest(UserModel* model, QCoro::Task<> request) {
    QPointer<UserModel> self(model);
    std::exception_ptr failure;
    try {
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throwAccountFailure(self, failure, false);
}

} // namespace tesk
