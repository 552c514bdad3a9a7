/*
 * Reads the remote configuration to decide which countries a phone field accepts, which one it
 * starts with and which registration methods are on. An empty allowed list means no restriction
 * throughout.
 */
#include "account/screens/phone_settings.h"

#include "core/flags.h"
#include "core/remote_switches.h"

#include <QLocale>

namespace tesk {

QStringList allowedPhoneCountries() {
    QStringList codes;
    const std::optional<QString> value = remoteConfigValue("phone_countries");
    // An absent setting limits the choice to one country, but a present one with no codes gives an
    // empty list. " cn||us" yields "CN" and "US".
    if (!value)
        return {QStringLiteral("CN")};
    for (const QString& code : value->toUpper().split(u'|')) {
        if (!code.trimmed().isEmpty())
            codes.append(code.trimmed());
    }
    return codes;
}

bool registrationSwitchOn(const QString& type, const char* key) {
    return type == QLatin1String("register") &&
           parseFlag(remoteConfigValue(key).value_or(QString()));
}

std::optional<PhoneNumber> replacedPhoneValue(const PhoneNumber& value,
                                              const QStringList& allowed) {
    // A value without an ISO code also counts as outside the list. Its replacement drops the
    // number and the dial code.
    if (allowed.isEmpty() || (value.isoCode && allowed.contains(*value.isoCode)))
        return std::nullopt;
    PhoneNumber replaced;
    replaced.isoCode = allowed.first();
    return replaced;
}

PhoneNumber initialPhoneValue(const std::optional<PhoneNumber>& routeValue,
                              const QStringList& allowed) {
    if (routeValue)
        return replacedPhoneValue(*routeValue, allowed).value_or(*routeValue);
    PhoneNumber value;
    const std::optional<QString> configured = remoteConfigValue("default_iso_code");
    // An empty setting is treated like an absent one. The allowed list is not applied on this
    // path.
    value.isoCode = configured && !configured->isEmpty()
                        ? configured->toUpper()
                        : QLocale::territoryToCode(QLocale::system().territory());
    return value;
}

} // namespace tesk
