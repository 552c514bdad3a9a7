#pragma once

#include "account/phone_number.h"
#include "account/screens/contact_change_card.h"

namespace tesk {

class PhoneNumberInput;

// The phone card of the account-manage page: the country and the new number, the password and
// the code sent to the new number. The chosen country stays for the visit of the page.
class PhoneChangeCard : public ContactChangeCard {
    Q_OBJECT
public:
    explicit PhoneChangeCard(QWidget* parent = nullptr);

    const PhoneNumber& phoneValue() const { return phoneValue_; }
    PhoneNumberInput* phoneInput() const { return phone_; }

protected:
    // The full international number without its "+".
    std::optional<QString> contact() const override;
    void clearContact() override;
    QWidget* firstInput() const override;
    void retranslateForm() override;

private:
    PhoneNumber phoneValue_;
    PhoneNumberInput* phone_ = nullptr;
};

} // namespace tesk
