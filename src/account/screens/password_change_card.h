#pragma once

#include "account/screens/change_card.h"

namespace tesk {

// The password card of the account-manage page: the current and the new password, no code.
class PasswordChangeCard : public ChangeCard {
    Q_OBJECT
public:
    explicit PasswordChangeCard(QWidget* parent = nullptr);

    PasswordField* currentPasswordField() const { return current_; }
    PasswordField* newPasswordField() const { return next_; }
    TileButton* confirmButton() const { return confirm_; }

    void confirmPasswordChange();

protected:
    QString currentValue() const override;
    QWidget* firstInput() const override;
    void clearForm() override;

private:
    QCoro::Task<> runConfirm();

    TileController* confirmAnimation_;
    PasswordField* current_ = nullptr;
    PasswordField* next_ = nullptr;
    TileButton* confirm_ = nullptr;
};

} // namespace tesk
