#pragma once

#include "account/phone_number.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tesk {

// The phone settings of the registration screens, read from the remote configuration.

// "phone_countries" upper-cased and split at "|"; ["CN"] when absent.
QStringList allowedPhoneCountries();
// Whether the remote switch `key` ("phone_register_status", "username_register_status") is on
// for the purpose `type`: only registration ("register") offers those methods.
bool registrationSwitchOn(const QString& type, const char* key);
// The value the phone field starts with: without a route value, one holding only the ISO code of
// "default_iso_code" (upper-cased) or else of the system's locale; a route value of a country
// outside a non-empty `allowed` becomes one holding only the first allowed code.
PhoneNumber initialPhoneValue(const std::optional<PhoneNumber>& routeValue,
                              const QStringList& allowed);
// A value outside a non-empty `allowed`, replaced as above; none when `value` may stay.
std::optional<PhoneNumber> replacedPhoneValue(const PhoneNumber& value, const QStringList& allowed);

} // namespace tesk
