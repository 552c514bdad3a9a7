#include "app/warm_up.h"

#include "ui/page_scaffold.h"
#include "ui/splash_view.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSslSocket>
#include <QThreadPool>

namespace tesk {
namespace {

// Reading the font configuration and building the font database take the first text drawn on
// any thread about ten milliseconds; the database is shared, so a worker can pay for it.
void drawFirstText(const QString& family) {
    QImage canvas(96, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    for (const bool bold : {false, true}) {
        // A font of its own: one shared with the GUI thread's would be used on two threads.
        QFont font(family);
        font.setPixelSize(14);
        font.setBold(bold);
        painter.setFont(font);
        painter.drawText(canvas.rect(), Qt::AlignCenter, QStringLiteral("0% Tesk"));
    }
}

} // namespace

void warmUpToolkit() {
    QThreadPool* workers = QThreadPool::globalInstance();
    workers->start([family = QGuiApplication::font().family()] { drawFirstText(family); });
    // Loads the TLS plugin and initialises its library, which the launch's first certificate
    // step would otherwise do on the GUI thread.
    workers->start([] { (void)QSslSocket::supportsSsl(); });
}

void prefetchStartupPictures() {
    const qreal ratio = qApp->devicePixelRatio();
    prefetchSplashPictures(ratio);
    prefetchTitleLogo(ratio);
}

} // namespace tesk
