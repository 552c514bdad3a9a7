#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QPointer>

#include <QCoroTask>

#include <functional>

namespace tesk {

// Holds the user model's busy flag for one operation and clears it on every way out, the
// model's own refresh having cleared it or not.
class BusyScope {
public:
    explicit BusyScope(UserModel* model) : model_(model) { model->setBusy(true); }
    ~BusyScope() {
        if (model_)
            model_->setBusy(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<UserModel> model_;
};

// The rest of an operation that ends in a new session once its request runs: the status
// refresh with the new session's token, or the error handler.
QCoro::Task<> runAccountChange(UserModel* model, QCoro::Task<User> request, ErrorCallback onError,
                               UserCallback onDone, bool markNew);

// An operation that only asks the service: `onDone` once its request ran, else the error
// handler without a notification.
QCoro::Task<> runAccountRequest(UserModel* model, QCoro::Task<> request, ErrorCallback onError,
                                std::function<void()> onDone);

} // namespace tesk
