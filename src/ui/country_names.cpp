#include "ui/country_names.h"

#include "account/phone_countries.h"
#include "core/locale_model.h"

namespace tesk {

QString countryDisplayName(const QString& countryCode) {
    if (const PhoneCountry* country = phoneCountryOf(countryCode.trimmed().toUpper()))
        return country->name(localeModelOf()->languageCode());
    return localeModelOf()->translate(QStringLiteral("not_applicable"));
}

} // namespace tesk
