/*
 * Turns a country code into a name for display: the code is looked up in the phone country table
 * and named in the locale model's language at the time of the call.
 */
#include "ui/country_names.h"

#include "account/phone_countries.h"
#include "connection/country_state.h"
#include "core/locale_model.h"
#include "core/service_registry.h"

namespace tesk {

QString countryDisplayName(const QString& countryCode) {
    // Trimmed and upper-cased first, so that " de " asks the table for "DE".
    if (const PhoneCountry* country = phoneCountryOf(countryCode.trimmed().toUpper()))
        return country->name(localeModelOf()->languageCode());
    return localeModelOf()->translate(QStringLiteral("not_applicable"));
}

QString currentCountryDisplayName() {
    auto country = registry().get<CountryState>();
    return countryDisplayName(country ? country->countryCode() : QString());
}

} // namespace tesk
