#pragma once

#include <QString>

namespace tesk {

// The name of a country in the interface language, as the country table names it; the
// translation of "not_applicable" for a code that is no known country.
QString countryDisplayName(const QString& countryCode);
// The name of the country the node side uses now (detected or chosen).
QString currentCountryDisplayName();

} // namespace tesk
