/*
 * Registers fixed replies for the address lookups and the internet test, and builds the addresses
 * that lead a client to them. The service must be started before the addresses are built, because
 * they contain its port.
 */
#include "support/fake_lookups.h"

namespace tesk::test {

void answerIpLookups(FakeService& service, const QString& ip, const QString& country) {
    service.answer(QString::fromLatin1(kIpDetailsPath),
                   FakeAnswer::json(Json{{"ip", toStd(ip)},
                                         {"hostname", "host.example.invalid"},
                                         {"city", "Springfield"},
                                         {"region", "Central"},
                                         {"country", toStd(country)},
                                         {"org", "Example Networks"},
                                         {"timezone", "UTC"}}));
    // The plain-text replies end in a newline, so a client has to trim them before comparing or
    // parsing.
    service.answer(QString::fromLatin1(kPublicIpPath), FakeAnswer::text(ip.toUtf8() + '\n'));
    // The address becomes part of the registered path, so only a request for exactly this address
    // reaches the handler.
    service.answer(QString::fromLatin1(kIpCountryPath) + ip,
                   FakeAnswer::text(country.toUtf8() + '\n'));
}

Json ipLookupSettings(const FakeService& service) {
    const QString base = service.baseUrl();
    // The country address ends in a slash, ready for the client to append the IP address.
    return Json{{"ipDetailsUrl", toStd(base + QString::fromLatin1(kIpDetailsPath))},
                {"publicIpUrl", toStd(base + QString::fromLatin1(kPublicIpPath))},
                {"ipCountryUrl", toStd(base + QString::fromLatin1(kIpCountryPath))}};
}

void answerInternetTest(FakeService& service) {
    service.answer(QString::fromLatin1(kInternetTestPath), FakeAnswer::empty(204));
}

QString internetTestAddress(const FakeService& service) {
    return service.baseUrl() + QString::fromLatin1(kInternetTestPath);
}

} // namespace tesk::test
