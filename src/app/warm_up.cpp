#include "app/warm_up.h"

#include "api/legacy_certificate.h"
#include "core/app_globals.h"
#include "core/background_worker.h"
#include "ui/page_scaffold.h"
#include "ui/picture_cache.h"
#include "ui/splash_view.h"

#include <QGuiApplication>
#include <QSslCertificate>
#include <QSslSocket>

namespace tesk {

void warmUpForLaunch() {
    // In the order they are wanted: the start-up screen's pictures, the TLS set-up for the
    // launch's certificate step, the title logo for the first titled page.
    if (const auto& support = appGlobals().supportDirectory)
        setPictureCacheFolder(*support + QStringLiteral("/picture-cache"));
    const qreal ratio = qApp->devicePixelRatio();
    prefetchSplashPictures(ratio);
    // Loading the TLS plugin and the first certificate parsed (the library's own set-up) would
    // otherwise fall to the launch's certificate step on the GUI thread. After the services: the
    // store's decryption sets up the same library, and the two would only wait for each other.
    runOnBackgroundWorker([pem = legacyRootCertificatePem()] {
        (void)QSslSocket::supportsSsl();
        (void)QSslCertificate::fromData(pem, QSsl::Pem);
    });
    prefetchTitleLogo(ratio);
}

} // namespace tesk
