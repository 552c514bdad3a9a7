#pragma once

#include "ui/page_scaffold.h"

#include <QPointer>

#include <QCoroTask>

namespace tesk {

class EmailChangeCard;
class PasswordChangeCard;
class PhoneChangeCard;

// Where a signed-in user changes the account's e-mail address, phone number and password: one
// card for each, one under the other. A user who is not signed in gets the account-required
// dialog in place of the page.
class AccountManagePage : public PageScaffold {
    Q_OBJECT
public:
    explicit AccountManagePage(QWidget* parent = nullptr);

    EmailChangeCard* emailCard() const { return email_; }
    PhoneChangeCard* phoneCard() const { return phone_; }
    PasswordChangeCard* passwordCard() const { return password_; }

private:
    void checkSignedIn();
    static QCoro::Task<> askForAccount(QPointer<AccountManagePage> self);

    EmailChangeCard* email_ = nullptr;
    PhoneChangeCard* phone_ = nullptr;
    PasswordChangeCard* password_ = nullptr;
    // One account-required dialog at a time, however often the model changes.
    bool asking_ = false;
};

} // namespace tesk
