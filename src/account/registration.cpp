/*
 * Carries out the account requests around registration, in two ways. Code requests and name
 * suggestions leave the busy state alone, catch a failure and pass it to throwAccountFailure.
 * Sign-up and password change give up at once on a busy model, otherwise hold a BusyScope while
 * completeAccountChange takes the request through to the final user record.
 */
#include "account/registration.h"

#include "account/account_change.h"
#include "account/account_requests.h"
#include "api/api_client.h"
#include "core/service_registry.h"

#include <QPointer>

namespace tesk {

// The local struct gives the map a type of its own in the registry, so it cannot be mixed up with
// another map of strings. Callers get a reference to the stored map, and what one inserts the next
// one sees.
QHash<QString, QString>& verificationImages() {
    struct VerificationImages {
        QHash<QString, QString> images;
    };
    return registry().instance<VerificationImages>().images;
}

QCoro::Task<> sendVerificationCode(UserModel* model, bool phone, QString typeWord, QString purpose,
                                   std::optional<QString> account, bool resend) {
    // The model may be destroyed while the request is awaited; the guarded pointer then turns null
    // instead of dangling.
    QPointer<UserModel> self(model);
    std::exception_ptr failure;
    try {
        const QString image = co_await requestVerificationCode(
            accountClient(), phone, typeWord, resend, purpose, account.value_or(QString()));
        // A repeated request for the same account replaces its earlier picture; a reply without a
        // picture leaves the earlier one in place.
        if (account && !image.isEmpty())
            verificationImages().insert(*account, image);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throwAccountFailure(self, failure, false);
}

QCoro::Task<std::optional<User>> signUp(UserModel* model, std::optional<QString> channel,
                                        QString code, QString invitationCode, bool newsletter,
                                        QString password, QString typeWord, QString account) {
    // Nothing is awaited between this test and the scope below, so no second call on the same
    // thread can slip in between.
    if (model->busy())
        co_return std::nullopt;
    // Lives in the coroutine's frame, so it spans the await and ends on a thrown failure as well
    // as on a normal return.
    const BusyScope busy(model);
    QCoro::Task<User> request = requestSignUp(accountClient(), channel, code, invitationCode,
                                              newsletter, password, typeWord, account);
    QCoro::Task<User> change = completeAccountChange(model, std::move(request), true);
    User user = co_await std::move(change);
    co_return user;
}

QCoro::Task<std::optional<User>> changePassword(UserModel* model, QString code, QString newPassword,
                                                QString account) {
    if (model->busy())
        co_return std::nullopt;
    const BusyScope busy(model);
    QCoro::Task<User> request = requestPasswordChange(accountClient(), code, newPassword, account);
    // The false is what sets this apart from signUp: the record is not marked as a new user's.
    QCoro::Task<User> change = completeAccountChange(model, std::move(request), false);
    User user = co_await std::move(change);
    co_return user;
}

QCoro::Task<QStringList> suggestUsername(UserModel* model) {
    QPointer<UserModel> self(model);
    QStringList names;
    std::exception_ptr failure;
    try {
        names = co_await requestUsernameSuggestion(accountClient());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throwAccountFailure(self, failure, false);
    co_return names;
}

} // namespace tesk
