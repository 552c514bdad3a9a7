#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tesk {

// One country of the phone input's selector. The table (assets/data/countries.json) is written
// by scripts/generate-country-table from libphonenumber's dial codes and ICU's country names.
struct PhoneCountry {
    QString isoCode;  // ISO 3166 alpha-2, upper case
    QString dialCode; // "+" and the calling code
    QString englishName;
    QString chineseName;
    QString flag; // the flag picture's asset path, "" when there is none

    // The name in `language` ("zh_hans" or else English).
    const QString& name(const QString& language) const;
};

// The table in its stored order: the default priority countries first, then by English name.
// Loaded on first use.
const std::vector<PhoneCountry>& phoneCountries();
const PhoneCountry* phoneCountryOf(const QString& isoCode);

// The ISO code of the first country in the table whose dial code is `code` ("+" put in front
// when missing); none for an empty or unknown code.
std::optional<QString> isoCodeOfDialCode(const QString& code);

// The selector's priority list: `allowedCountries` when not empty, else the remote
// "phone_countries_priority" upper-cased and split at "|", by default CN, HK, TW, JP, US, KR,
// GB, AU, CA.
QStringList countryPriority(const QStringList& allowedCountries);
// The selector's order, negative when `a` comes first: listed countries before unlisted ones,
// listed ones by their place in `priority`, unlisted ones by their names in `language` (a
// country without a name compares equal).
int compareCountriesByPriority(const PhoneCountry& a, const PhoneCountry& b,
                               const QStringList& priority, const QString& language);

} // namespace tesk
