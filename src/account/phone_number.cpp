#include "account/phone_number.h"

#include "account/phone_countries.h"

#include <phonenumbers/phonenumberutil.h>

namespace tesk {
namespace {

std::optional<QString> textOf(const QVariantMap& params, const char* key) {
    const QVariant value = params.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

bool hasDialCode(const QString& isoCode, const QString& dialCode) {
    const PhoneCountry* country = phoneCountryOf(isoCode);
    return country && country->dialCode == dialCode;
}

} // namespace

QString PhoneNumber::nationalPart() const {
    QString full = number.value_or(QString());
    if (dialCode && full.startsWith(*dialCode))
        return full.mid(dialCode->size());
    return full;
}

std::optional<PhoneNumber> phoneNumberFromParams(const QVariantMap& params) {
    const QVariant phone = params.value(QStringLiteral("phone"));
    if (!phone.isValid() || phone.isNull() ||
        phone.metaType() == QMetaType::fromType<PhoneNumber>())
        return std::nullopt;
    std::optional<QString> isoCode = textOf(params, "isoCode");
    std::optional<QString> dialCode = textOf(params, "dialCode");
    QString number = phone.toString();

    if (dialCode && !dialCode->startsWith(u'+'))
        dialCode = u'+' + *dialCode;
    if (dialCode && !number.startsWith(u'+'))
        number = *dialCode + number;

    if (number.startsWith(u'+')) {
        if (!dialCode || !number.startsWith(*dialCode))
            dialCode = number.left(5);
        // Shorten the start until it is the given country's dial code, or, with no country
        // given, a known dial code (whose first country the number then belongs to). A given
        // country is matched by its own dial code rather than by the first country that has it:
        // "+1" with "CA" stays Canadian although the table names the United States first.
        while (!dialCode->isEmpty()) {
            if (isoCode && hasDialCode(*isoCode, *dialCode))
                break;
            dialCode->chop(1);
            const std::optional<QString> found = isoCodeOfDialCode(*dialCode);
            if (found && !isoCode)
                isoCode = found;
        }
        if (dialCode->isEmpty())
            dialCode.reset();
    }
    return PhoneNumber{number, dialCode, isoCode};
}

bool isValidPhoneNumberOf(const QString& number, const QString& isoCode) {
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    const std::string region = isoCode.toUpper().toStdString();
    i18n::phonenumbers::PhoneNumber parsed;
    if (util->Parse(number.toStdString(), region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
        return false;
    return util->IsValidNumberForRegion(parsed, region);
}

} // namespace tesk
