#include "app/warm_up.h"

#include "api/legacy_certificate.h"
#include "connection/native_binding.h"
#include "core/app_globals.h"
#include "core/background_worker.h"
#include "ui/page_scaffold.h"
#include "ui/picture_cache.h"
#include "ui/splash_view.h"

#include <QGuiApplication>
#include <QLibrary>
#include <QSslCertificate>
#include <QSslSocket>

namespace tesk {

void warmUpForLaunch() {
    // In the order they are wanted: the start-up screen's pictures, the tunnel library for the
    // binding, the TLS set-up for the launch's certificate step, the title logo for the first
    // titled page.
    if (const auto& support = appGlobals().supportDirectory)
        setPictureCacheFolder(*support + QStringLiteral("/picture-cache"));
    const qreal ratio = qApp->devicePixelRatio();
    prefetchSplashPictures(ratio);
    // The tunnel library, linked against the TLS and HTTP/2 libraries, takes milliseconds to map
    // and relocate; loaded here, the binding right after the first window finds it loaded.
    runOnBackgroundWorker([path = nativeLibraryPath()] {
        QLibrary library(path);
        (void)library.load();
    });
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
