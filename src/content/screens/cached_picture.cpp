/*
 * Draws a picture fetched through the shared image cache. The constructor takes an already cached
 * image at once; otherwise a detached fetch delivers it later, and the callback stores it, renews
 * the layout and repaints. Size hint, height and painting all read that one stored image, so a
 * null image means zero size and nothing drawn.
 */
#include "content/screens/cached_picture.h"

#include "api/image_cache.h"
#include "core/async.h"
#include "core/service_registry.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace tesk {
namespace {

QCoro::Task<> fetchPicture(QPointer<QWidget> view, std::shared_ptr<ImageCache> cache, QUrl url,
                           std::function<void(QImage)> done) {
    QImage image;
    try {
        image = co_await cache->load(url);
    } catch (...) {
        image = QImage();
    }
    // The widget can be deleted during the wait, and `done` holds its bare pointer, so the
    // callback runs only while the guard is set.
    if (view)
        done(image);
}

} // namespace

QSize fittedPictureSize(const QSize& picture, const QSize& area, const QString& fit) {
    if (picture.isEmpty())
        return {};
    if (fit == QLatin1String("fill"))
        return area;
    if (fit == QLatin1String("contain"))
        return picture.scaled(area, Qt::KeepAspectRatio);
    // The area's width rules and the height follows: 400x200 in 100x100 gives 200 * 100 / 400 =
    // 50, so 100x50.
    if (fit == QLatin1String("fitWidth"))
        return QSize(area.width(), picture.height() * area.width() / picture.width());
    if (fit == QLatin1String("fitHeight"))
        return QSize(picture.width() * area.height() / picture.height(), area.height());
    if (fit == QLatin1String("none"))
        return picture;
    if (fit == QLatin1String("scaleDown"))
        return picture.boundedTo(area) == picture ? picture
                                                  : picture.scaled(area, Qt::KeepAspectRatio);
    return picture.scaled(area, Qt::KeepAspectRatioByExpanding);
}

CachedPicture::CachedPicture(const QString& address, QString fit, std::function<void()> failed,
                             QWidget* parent)
    : QWidget(parent), fit_(std::move(fit)) {
    const QUrl url(address);
    auto cache = registry().get<ImageCache>();
    if (cache)
        image_ = cache->cachedImage(url);
    if (!image_.isNull())
        return;
    if (cache && ImageCache::isNetworkImage(url)) {
        auto done = [this, failed](QImage image) {
            if (image.isNull()) {
                if (failed)
                    failed();
                return;
            }
            image_ = image;
            updateGeometry();
            update();
        };
        detach(fetchPicture(QPointer<QWidget>(this), cache, url, std::move(done)));
    } else if (failed) {
        // Waits for the event loop, so `failed` never runs inside the constructor; a widget
        // deleted first cancels it.
        QTimer::singleShot(0, this, std::move(failed));
    }
}

bool CachedPicture::hasHeightForWidth() const {
    return fit_ == QLatin1String("scaleDown") && !image_.isNull();
}

int CachedPicture::heightForWidth(int width) const {
    if (image_.isNull())
        return 0;
    // The picture's own height is the limit, so only the width can shrink it: 400x200 at width 200
    // needs 100.
    return fittedPictureSize(image_.size(), QSize(width, image_.height()), fit_).height();
}

QSize CachedPicture::sizeHint() const {
    return image_.isNull() ? QSize(0, 0) : image_.size();
}

void CachedPicture::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    const QSize shown = fittedPictureSize(image_.size(), size(), fit_);
    // A covering picture is larger than the widget and starts at a negative offset: 400x200 in
    // 100x100 is drawn 200x100 from x = -50.
    painter.drawImage(
        QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown),
        image_);
}

} // namespace tesk
