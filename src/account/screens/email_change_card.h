#pragma once

#include "account/screens/contact_change_card.h"

namespace tesk {

class EmailCompletionField;

// The e-mail card of the account-manage page: the new address twice, the password and the code
// sent to the new address.
class EmailChangeCard : public ContactChangeCard {
    Q_OBJECT
public:
    explicit EmailChangeCard(QWidget* parent = nullptr);

    EmailCompletionField* newEmailField() const { return newEmail_; }
    EmailCompletionField* confirmEmailField() const { return confirmEmail_; }
    QLabel* newEmailError() const { return newEmailError_; }
    QLabel* confirmEmailError() const { return confirmEmailError_; }

protected:
    std::optional<QString> contact() const override;
    std::optional<QString> repeatedContact() const override;
    void clearContact() override;
    QWidget* firstInput() const override;
    void retranslateForm() override;

private:
    void showFieldErrors();

    bool newEmailTouched_ = false;
    bool confirmEmailTouched_ = false;
    EmailCompletionField* newEmail_ = nullptr;
    EmailCompletionField* confirmEmail_ = nullptr;
    QLabel* newEmailError_ = nullptr;
    QLabel* confirmEmailError_ = nullptr;
};

} // namespace tesk
