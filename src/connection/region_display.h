#pragma once

#include "core/localisation.h"

#include <QString>

namespace tesk {

// The name a region is shown with: the service's region name of the current language under the
// region code, else under its country code; else the translation of the region code, else of
// the country code; else the region code itself.
QString regionDisplayName(const TranslationTable& regionNames, const QString& regionCode);

// The title of a country's group: the service's region name under the country code, else the
// translation of the country code.
QString countryGroupTitle(const TranslationTable& regionNames, const QString& countryCode);

} // namespace tesk
