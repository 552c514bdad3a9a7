#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tesk {

// A value of the phone input: the full number (dial code included, with a leading "+"), the dial
// code (with "+") and the ISO 3166 alpha-2 code of the country; each may be absent. It travels in
// route parameters as a QVariant of this type.
struct PhoneNumber {
    std::optional<QString> number;
    std::optional<QString> dialCode;
    std::optional<QString> isoCode;

    // The full number with its dial code removed: what the phone field shows.
    QString nationalPart() const;
    bool operator==(const PhoneNumber&) const = default;
};

// The number named by the route parameters "phone", "isoCode" and "dialCode" (a link spells it in
// parts). None without "phone", or when "phone" already holds a PhoneNumber. A full number
// without a dial code takes the longest known dial code among its starts shorter than five
// characters, and the first country of the table with it when no ISO code is given; a given ISO
// code that has none of those dial codes leaves the number without one.
std::optional<PhoneNumber> phoneNumberFromParams(const QVariantMap& params);

// Whether libphonenumber reads `number` as a valid number of the country `isoCode`: a number
// beginning with "+" as an international one, any other as a national one of that country.
bool isValidPhoneNumberOf(const QString& number, const QString& isoCode);

// The digits as libphonenumber's as-you-type formatter of the country `isoCode` shows them; the
// digits unchanged when the check library cannot be opened.
QString formatPhoneDigitsAsTyped(const QString& digits, const QString& isoCode);

} // namespace tesk

Q_DECLARE_METATYPE(tesk::PhoneNumber)
