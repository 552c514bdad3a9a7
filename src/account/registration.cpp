#include "account/registration.h"

#include "account/account_change.h"
#include "account/account_requests.h"
#include "api/api_client.h"

#include <QPointer>

namespace tesk {

QHash<QString, QString>& verificationImages() {
    static QHash<QString, QString> images;
    return images;
}

QCoro::Task<> sendVerificationCode(UserModel* model, ErrorCallback onError, bool phone,
                                   QString typeWord, std::function<void()> onDone, QString purpose,
                                   std::optional<QString> account, bool resend) {
    QPointer<UserModel> self(model);
    try {
        const QString image = co_await requestVerificationCode(
            accountClient(), phone, typeWord, resend, purpose, account.value_or(QString()));
        if (account && !image.isEmpty())
            verificationImages().insert(*account, image);
        if (onDone)
            onDone();
    } catch (...) {
        if (self)
            self->handleUserError(std::current_exception(), onError, false);
    }
}

QCoro::Task<> signUp(UserModel* model, std::optional<QString> channel, QString code,
                     ErrorCallback onError, QString invitationCode, bool newsletter,
                     QString password, QString typeWord, UserCallback onDone, QString account) {
    if (model->busy())
        co_return;
    const BusyScope busy(model);
    QCoro::Task<User> request = requestSignUp(accountClient(), channel, code, invitationCode,
                                              newsletter, password, typeWord, account);
    co_await runAccountChange(model, std::move(request), std::move(onError), std::move(onDone),
                              true);
}

QCoro::Task<> changePassword(UserModel* model, QString code, ErrorCallback onError,
                             QString newPassword, UserCallback onDone, QString account) {
    if (model->busy())
        co_return;
    const BusyScope busy(model);
    QCoro::Task<User> request = requestPasswordChange(accountClient(), code, newPassword, account);
    co_await runAccountChange(model, std::move(request), std::move(onError), std::move(onDone),
                              false);
}

QCoro::Task<> suggestUsername(UserModel* model, ErrorCallback onError,
                              std::function<void(const QStringList&)> onDone) {
    QPointer<UserModel> self(model);
    try {
        const QStringList names = co_await requestUsernameSuggestion(accountClient());
        if (onDone)
            onDone(names);
    } catch (...) {
        if (self)
            self->handleUserError(std::current_exception(), onError, false);
    }
}

} // namespace tesk
