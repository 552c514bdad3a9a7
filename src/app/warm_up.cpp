#include "app/warm_up.h"

#include "api/legacy_certificate.h"
#include "ui/page_scaffold.h"
#include "ui/splash_view.h"

#include <QGuiApplication>
#include <QSslCertificate>
#include <QSslSocket>
#include <QThreadPool>

namespace tesk {

void warmUpForLaunch() {
    const qreal ratio = qApp->devicePixelRatio();
    prefetchSplashPictures(ratio);
    prefetchTitleLogo(ratio);
    // Loading the TLS plugin and the first certificate parsed (the library's own set-up) would
    // otherwise fall to the launch's certificate step on the GUI thread. After the services: the
    // store's decryption sets up the same library, and the two would only wait for each other.
    QThreadPool::globalInstance()->start([pem = legacyRootCertificatePem()] {
        (void)QSslSocket::supportsSsl();
        (void)QSslCertificate::fromData(pem, QSsl::Pem);
    });
}

} // namespace tesk
