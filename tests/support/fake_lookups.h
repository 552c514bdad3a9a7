#pragma once

// The outside services the connection reaches besides the API, as handlers of a FakeService on
// loopback: the three public address lookups (a JSON details service, a bare-address service and
// an address-to-country service taking the address as its last path part) and an address for
// the internet test. Tests and the demo service point the client's settings at them.

#include "support/fake_service.h"

#include "core/json.h"

#include <QString>

namespace tesk::test {

inline constexpr char kIpDetailsPath[] = "/lookup/details";
inline constexpr char kPublicIpPath[] = "/lookup/ip";
// Followed by the address.
inline constexpr char kIpCountryPath[] = "/lookup/country/";
inline constexpr char kInternetTestPath[] = "/generate_204";

// The lookups answer as for one public address: the details service with "ip", "hostname",
// "city", "region", "country" and "org", the bare-address service with the address, and the
// country service with the country of that address (404 for any other address).
void answerIpLookups(FakeService& service, const QString& ip, const QString& country);
// The settings overlay ("ipDetailsUrl", "publicIpUrl", "ipCountryUrl") that points the
// client's lookups at the service.
Json ipLookupSettings(const FakeService& service);

// The internet-test address answers 204 with no body.
void answerInternetTest(FakeService& service);
QString internetTestAddress(const FakeService& service);

} // namespace tesk::test
