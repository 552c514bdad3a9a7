/*
 * Reads PEM text from a configurable path, parses it, and merges the certificates not yet trusted
 * into the process-wide default TLS configuration before setting the client's flag.
 */
#include "api/legacy_certificate.h"

#include "api/api_client.h"
#include "api/api_errors.h"
#include "core/settings.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace tesk {

QByteArray legacyRootCertificatePem() {
    QFile file(settings().text("legacyRootCertificate",
                               QStringLiteral(":/assets/certs/isrg_root_x2.pem")));
    // An unopened file gives empty bytes; they parse to an empty list, which
    // trustLegacyRootCertificate turns into its TlsError.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void trustLegacyRootCertificate(ApiClient& client) {
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(legacyRootCertificatePem(), QSsl::Pem);
    if (certificates.isEmpty() || certificates.first().isNull())
        throw TlsError("TlsException: the legacy root certificate cannot be read");
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> known = configuration.caCertificates();
    bool added = false;
    for (const QSslCertificate& certificate : certificates) {
        // One already trusted is no failure (the store's "already in hash table").
        if (!known.contains(certificate)) {
            configuration.addCaCertificate(certificate);
            added = true;
        }
    }
    // The configuration edited above is a copy, so additions count only once it is set back as the
    // default.
    if (added)
        QSslConfiguration::setDefaultConfiguration(configuration);
    client.legacyCertificateTrusted = true;
}

} // namespace tesk
