/*
 * Loads the country table from the application's resources once and answers lookups and ordering
 * questions from it. The lookups by ISO code and by dial code walk the table in its stored order
 * and take the first match. For sorting, countryPriority supplies the list that
 * compareCountriesByPriority ranks by, and names are compared only when neither country is on that
 * list.
 */
#include "account/phone_countries.h"

#include "core/json.h"
#include "core/logging.h"
#include "core/remote_switches.h"

#include <QCollator>
#include <QFile>
#include <QHash>
#include <QLocale>

#include <memory>

namespace tesk {
namespace {

const QString kTablePath = QStringLiteral(":/assets/data/countries.json");
const QString kDefaultPriority = QStringLiteral("CN|HK|TW|JP|US|KR|GB|AU|CA");

// A resource that cannot be opened, does not parse or is not an array gives an empty table and a
// log line. phoneCountries keeps whatever comes back, so loading is not tried again in the same
// process.
std::vector<PhoneCountry> loadTable() {
    QFile file(kTablePath);
    std::optional<Json> table;
    if (file.open(QIODevice::ReadOnly))
        table = parseJson(file.readAll());
    std::vector<PhoneCountry> countries;
    if (!table || !table->is_array()) {
        logToFile(QStringLiteral("the country table ") + kTablePath +
                  QStringLiteral(" is unreadable"));
        return countries;
    }
    countries.reserve(table->size());
    for (const Json& entry : *table) {
        countries.push_back({jsonString(entry, "iso"), jsonString(entry, "dial"),
                             jsonString(entry, "en"), jsonString(entry, "zh"),
                             jsonString(entry, "flag")});
    }
    return countries;
}

// Keeps one collator for each language string, made at its first use. The map holds pointers, so a
// returned reference stays good when later languages make the map grow.
const QCollator& collatorFor(const QString& language) {
    static QHash<QString, std::shared_ptr<QCollator>> collators;
    auto& collator = collators[language];
    if (!collator) {
        collator = std::make_shared<QCollator>(
            language == QLatin1String("zh_hans")
                ? QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China)
                : QLocale(QLocale::English, QLocale::UnitedStates));
    }
    return *collator;
}

} // namespace

const QString& PhoneCountry::name(const QString& language) const {
    return language == QLatin1String("zh_hans") ? chineseName : englishName;
}

const std::vector<PhoneCountry>& phoneCountries() {
    static const std::vector<PhoneCountry> table = loadTable();
    return table;
}

// The pointer leads into the static table, so callers neither free it nor lose it. The match is
// exact, so a lower-case code finds nothing.
const PhoneCountry* phoneCountryOf(const QString& isoCode) {
    for (const PhoneCountry& country : phoneCountries()) {
        if (country.isoCode == isoCode)
            return &country;
    }
    return nullptr;
}

std::optional<QString> isoCodeOfDialCode(const QString& code) {
    if (code.isEmpty())
        return std::nullopt;
    // The table stores codes with the sign, so "86" is looked up as "+86".
    const QString dialCode = code.startsWith(u'+') ? code : u'+' + code;
    for (const PhoneCountry& country : phoneCountries()) {
        if (country.dialCode == dialCode)
            return country.isoCode;
    }
    return std::nullopt;
}

QStringList countryPriority(const QStringList& allowedCountries) {
    if (!allowedCountries.isEmpty())
        return allowedCountries;
    // ISO codes are compared exactly later on, so the remote text is upper-cased before the split;
    // a list given by the caller is used as it is.
    return remoteConfigValue("phone_countries_priority")
        .value_or(kDefaultPriority)
        .toUpper()
        .split(u'|');
}

int compareCountriesByPriority(const PhoneCountry& a, const PhoneCountry& b,
                               const QStringList& priority, const QString& language) {
    // An unlisted country ranks -1. With the list CN, HK, comparing CN (0) with HK (1) gives -1,
    // and comparing an unlisted country with HK gives 1.
    const qsizetype rankA = priority.indexOf(a.isoCode);
    const qsizetype rankB = priority.indexOf(b.isoCode);
    if (rankA >= 0 && rankB >= 0)
        return rankA < rankB ? -1 : (rankA > rankB ? 1 : 0);
    if (rankA >= 0 || rankB >= 0)
        return rankA >= 0 ? -1 : 1;
    const QString& nameA = a.name(language);
    const QString& nameB = b.name(language);
    if (nameA.isEmpty() || nameB.isEmpty())
        return 0;
    return collatorFor(language).compare(nameA, nameB);
}

} // namespace tesk
