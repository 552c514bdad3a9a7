#include "account/account_change.h"

#include <optional>

namespace tesk {

QCoro::Task<> runAccountChange(UserModel* model, QCoro::Task<User> request, ErrorCallback onError,
                               UserCallback onDone, bool markNew) {
    QPointer<UserModel> self(model);
    std::optional<User> user;
    try {
        user = co_await std::move(request);
    } catch (...) {
        if (self) {
            self->setBusy(false);
            self->handleUserError(std::current_exception(), onError);
        }
        co_return;
    }
    if (!self)
        co_return;
    UserStatusOptions options;
    options.token = user->token;
    options.onDone = std::move(onDone);
    options.onError = std::move(onError);
    options.markNew = markNew;
    co_await self->refreshUserStatus(std::move(options));
}

QCoro::Task<> runAccountRequest(UserModel* model, QCoro::Task<> request, ErrorCallback onError,
                                std::function<void()> onDone) {
    QPointer<UserModel> self(model);
    try {
        co_await std::move(request);
    } catch (...) {
        if (self)
            self->handleUserError(std::current_exception(), onError, false);
        co_return;
    }
    if (onDone)
        onDone();
}

} // namespace tesk
