#pragma once

#include <QByteArray>

namespace tesk {

class ApiClient;

// The PEM of the public root the client adds for devices whose own trust store lacks it.
QByteArray legacyRootCertificatePem();

// Adds the legacy root certificate to this process's default TLS configuration (once at
// launch) and sets the client's flag. A certificate already there counts as added. A
// certificate that cannot be read throws TlsError.
void trustLegacyRootCertificate(ApiClient& client);

} // namespace tesk
