/*
 * Puts the current record's token and old contact into the two contact requests and hands each to
 * the shared account-change helpers. Sending the code only awaits its request; confirming also
 * holds the model busy and ends with a record. No state here links the two steps, so the caller
 * keeps their order.
 */
#include "account/contact_changes.h"

#include "account/account_change.h"
#include "account/account_requests.h"
#include "api/api_client.h"

namespace tesk {
namespace {

const QString kEmail = QStringLiteral("email");

QString currentToken() {
    const std::optional<User>& user = currentUser();
    return user ? user->token : QString();
}

// The confirmation, then the current record, whose token the status refresh uses.
QCoro::Task<User> confirmForCurrentUser(QString code, std::optional<QString> contact, QString type,
                                        QString password) {
    // A copy on purpose: the record changes while the confirmation is under way.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::optional<User> before = currentUser();
    QCoro::Task<> request =
        requestContactConfirm(accountClient(), code, contact, currentContactOf(type), type,
                              password, before ? before->token : QString());
    co_await std::move(request);
    // Still the record from before the await, with the old contact in it; without one, an empty
    // User goes on.
    co_return before.value_or(User{});
}

} // namespace

std::optional<QString> currentContactOf(const QString& type) {
    const std::optional<User>& user = currentUser();
    if (!user)
        return std::nullopt;
    // Any type other than "email" counts as phone, so a misspelt one is not noticed here.
    return type == kEmail ? user->email : user->phone;
}

QCoro::Task<> sendContactCode(UserModel* model, std::optional<QString> contact, QString type,
                              QString password, std::optional<QString> repeatedEmail) {
    QCoro::Task<> request =
        requestContactCode(accountClient(), contact, repeatedEmail, currentContactOf(type), type,
                           password, currentToken());
    co_await runAccountRequest(model, std::move(request));
}

QCoro::Task<std::optional<User>> confirmContactChange(UserModel* model, QString code,
                                                      std::optional<QString> contact, QString type,
                                                      QString password) {
    // Tested before the request is built, so a second confirmation sends nothing while one is
    // running.
    if (model->busy())
        co_return std::nullopt;
    // Held in the coroutine frame, so it lasts across the await and also ends when an exception
    // leaves.
    const BusyScope busy(model);
    QCoro::Task<User> request = confirmForCurrentUser(code, contact, type, password);
    QCoro::Task<User> change = completeAccountChange(model, std::move(request), false);
    User user = co_await std::move(change);
    co_return user;
}

} // namespace tesk
