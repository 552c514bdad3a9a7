#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QPointer>

#include <QCoroTask>

#include <exception>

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

// The end of a failed account operation: UserModel::throwFailure, or HandledFailure when the
// model is gone.
[[noreturn]] void throwAccountFailure(const QPointer<UserModel>& model, std::exception_ptr error,
                                      bool notify);

// The rest of an operation that ends in a new session once its request runs: the status
// refresh with the new session's token. Gives the refreshed record; a failure of either step
// is thrown as by throwAccountFailure, the listeners notified.
QCoro::Task<User> completeAccountChange(UserModel* model, QCoro::Task<User> request, bool markNew);

// An operation that only asks the service: ends once its request ran; a failure is thrown as
// by throwAccountFailure, without a notification.
QCoro::Task<> runAccountRequest(UserModel* model, QCoro::Task<> request);

} // namespace tesk
