#pragma once

#include "account/phone_number.h"
#include "ui/country_picker.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace tesk {

struct PhoneCountry;

// What the phone input makes of the typed text for a country: the national digits (a pasted
// number that starts with "+" and the country's code loses that code) in libphonenumber's
// as-you-type national format, and the value with the full number "+", code and digits.
struct TypedPhone {
    PhoneNumber value;
    QString nationalText;
};
TypedPhone phoneValueOfTyped(const QString& typed, const PhoneCountry& country);

// How one edit of the phone field ends: the value kept, the text and cursor the field gets
// (none: it keeps its own), and whether the screen hears of the change.
struct PhoneEdit {
    PhoneNumber value;
    std::optional<QString> text;
    std::optional<int> cursor;
    bool report = true;
};
// `typed` is the field's text after the edit and `cursor` its cursor (none when it has none);
// `parsed` is what phoneValueOfTyped made of it.
PhoneEdit applyPhoneEdit(const QString& typed, std::optional<int> cursor, const TypedPhone& parsed);

struct PhoneInputFields {
    PhoneNumber value;
    QString placeholder;
    // The countries the selector offers (ISO codes); empty offers every country.
    QStringList allowedCountries;
    std::function<void(const PhoneNumber&)> onChange;
    std::function<void()> onSubmit;
};

// The phone-number input: a country selector (flag and dial code) and the national number,
// formatted as it is typed.
class PhoneNumberInput : public QWidget {
    Q_OBJECT
public:
    explicit PhoneNumberInput(PhoneInputFields fields, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QPushButton* countryButton() const { return countryButton_; }
    const PhoneNumber& value() const { return fields_.value; }
    // Replaces the value (the field shows its national part) without reporting it.
    void setValue(const PhoneNumber& value);
    void setAllowedCountries(const QStringList& countries);
    void setPlaceholder(const QString& placeholder);
    // Takes the country of `isoCode` as a choice in the selector does.
    void chooseCountry(const QString& isoCode);
    // Opens the selector dialog.
    void openCountrySelector();

private:
    void edited(const QString& text);
    void showCountry();
    const PhoneCountry* country() const;

    PhoneInputFields fields_;
    QPushButton* countryButton_;
    QLineEdit* edit_;
};

// The shared phone input of the code-request and register screens and the phone change card.
PhoneNumberInput* buildPhoneNumberInput(PhoneInputFields fields, QWidget* parent = nullptr);

} // namespace tesk
