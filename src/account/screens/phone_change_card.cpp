/*
 * Adds a phone input to the shared contact-change form and keeps its own copy of the number in
 * step with it. Edits reach the copy through onChange, while a reset is written to both sides by
 * hand. contact() reads the copy, not the widget.
 */
#include "account/screens/phone_change_card.h"

#include "account/screens/password_field.h"
#include "account/screens/phone_number_input.h"
#include "account/screens/phone_settings.h"
#include "core/localisation.h"
#include "ui/form_parts.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace tesk {

PhoneChangeCard::PhoneChangeCard(QWidget* parent)
    : ContactChangeCard("phoneChangeCard", QStringLiteral("phone"),
                        {QStringLiteral("phone_number")}, QStringLiteral("phone_edit_desc"),
                        parent) {
    const QStringList allowed = allowedPhoneCountries();
    phoneValue_ = initialPhoneValue(std::nullopt, allowed);
    // Without a route value, initialPhoneValue() does not look at the allowed list, so it is
    // applied here: a configured "DE" with only "CN" allowed becomes "CN".
    if (auto replaced = replacedPhoneValue(phoneValue_, allowed))
        phoneValue_ = *replaced;
    PhoneInputFields fields;
    fields.value = phoneValue_;
    fields.allowedCountries = allowed;
    fields.onChange = [this](const PhoneNumber& value) { phoneValue_ = value; };
    fields.onSubmit = [this] { passwordField()->lineEdit()->setFocus(); };
    phone_ = buildPhoneNumberInput(std::move(fields), form());
    phone_->setObjectName(QStringLiteral("newPhone"));
    formLayout()->addWidget(phone_);
    buildCodeSection();
}

// Gives nothing until a number is set; "+86138" comes out as "86138".
std::optional<QString> PhoneChangeCard::contact() const {
    if (!phoneValue_.number)
        return std::nullopt;
    const QString& number = *phoneValue_.number;
    return number.startsWith(u'+') ? number.mid(1) : number;
}

QWidget* PhoneChangeCard::firstInput() const {
    return phone_->lineEdit();
}

// setValue() does not call onChange, so the copy has to be cleared here as well or contact() would
// still return the old number.
void PhoneChangeCard::clearContact() {
    PhoneNumber cleared;
    cleared.isoCode = phoneValue_.isoCode;
    cleared.dialCode = phoneValue_.dialCode;
    phoneValue_ = cleared;
    phone_->setValue(phoneValue_);
}

void PhoneChangeCard::retranslateForm() {
    ContactChangeCard::retranslateForm();
    phone_->setPlaceholder(phonePlaceholder(QStringLiteral("new")));
    // A new list counts from the next opening of the selector; a country already chosen is not
    // replaced.
    phone_->setAllowedCountries(allowedPhoneCountries());
}

} // namespace tesk
