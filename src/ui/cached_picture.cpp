/*
 * Shows the picture at an address, taken from the image cache or loaded through it. The
 * constructor either has the picture at once, starts a load or schedules the failure callback; a
 * load ends in present, which stores the picture or reports the failure. The size hint is zero
 * until a picture is there, so its arrival has to renew the geometry as well as repaint.
 */
#include "ui/cached_picture.h"

#include "api/image_cache.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "ui/painters.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

namespace tesk {
namespace {

constexpr int kSpinnerSize = 20;
constexpr int kFadeMs = 300;

// Parameters are taken by value so that they live in the coroutine across the wait. The view may
// be deleted meanwhile and the callback uses it unguarded, hence the check before the call. An
// exception becomes a null image, which present treats as a failure.
QCoro::Task<> fetchPicture(QPointer<QWidget> view, std::shared_ptr<ImageCache> cache, QUrl url,
                           std::function<void(QImage)> done) {
    QImage image;
    try {
        image = co_await cache->load(url);
    } catch (...) {
        image = QImage();
    }
    if (view)
        done(image);
}

} // namespace

// For a picture of 400x200 in an area of 100x100, "contain" and "fitWidth" give 100x50,
// "fitHeight" 200x100 and "none" 400x200. Any other name covers the area, here with 200x100. The
// test for an empty picture also prevents a division by zero.
QSize fittedPictureSize(const QSize& picture, const QSize& area, const QString& fit) {
    if (picture.isEmpty())
        return {};
    if (fit == QLatin1String("fill"))
        return area;
    if (fit == QLatin1String("contain"))
        return picture.scaled(area, Qt::KeepAspectRatio);
    if (fit == QLatin1String("fitWidth"))
        return QSize(area.width(), picture.height() * area.width() / picture.width());
    if (fit == QLatin1String("fitHeight"))
        return QSize(picture.width() * area.height() / picture.height(), area.height());
    if (fit == QLatin1String("none"))
        return picture;
    // boundedTo equals the picture only when it fits in both directions: 80x50 stays as it is,
    // 400x200 shrinks to 100x50, and nothing is enlarged.
    if (fit == QLatin1String("scaleDown"))
        return picture.boundedTo(area) == picture ? picture
                                                  : picture.scaled(area, Qt::KeepAspectRatio);
    return picture.scaled(area, Qt::KeepAspectRatioByExpanding);
}

CachedPicture::CachedPicture(const QString& address, QString fit, std::function<void()> failed,
                             QWidget* parent)
    : CachedPicture(address, CachedPictureOptions{std::move(fit), false, false, std::move(failed)},
                    parent) {}

CachedPicture::CachedPicture(const QString& address, CachedPictureOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    const QUrl url(address);
    auto cache = registry().get<ImageCache>();
    if (cache)
        image_ = cache->cachedImage(url);
    if (!image_.isNull())
        return;
    if (cache && ImageCache::isNetworkImage(url)) {
        loading_ = true;
        if (options_.spinner) {
            spinner_ = new CircularProgressIndicator(2, {}, this);
            placeSpinner();
        }
        auto done = [this](QImage image) { present(std::move(image)); };
        detach(fetchPicture(QPointer<QWidget>(this), cache, url, std::move(done)));
    } else if (options_.failed) {
        // Delayed to the event loop so that the callback does not run inside the constructor; with
        // this as context it is dropped if the widget goes first.
        QTimer::singleShot(0, this, options_.failed);
    }
}

void CachedPicture::present(QImage image) {
    loading_ = false;
    if (spinner_) {
        spinner_->hide();
        spinner_->deleteLater();
        spinner_ = nullptr;
    }
    if (image.isNull()) {
        update();
        if (options_.failed)
            options_.failed();
        return;
    }
    image_ = std::move(image);
    if (options_.fadeIn) {
        fade_ = new QVariantAnimation(this);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->setDuration(kFadeMs);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacity_ = value.toReal();
            update();
        });
        // Set before the start, so no paint shows the picture at full strength ahead of the fade.
        opacity_ = 0;
        fade_->start();
    }
    updateGeometry();
    update();
}

void CachedPicture::placeSpinner() {
    if (!spinner_)
        return;
    // In a view of 100x60 the spinner is 20 wide at (40, 20); a smaller view shrinks it.
    const int side = std::min({kSpinnerSize, width(), height()});
    spinner_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

void CachedPicture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSpinner();
}

bool CachedPicture::hasHeightForWidth() const {
    return options_.fit == QLatin1String("scaleDown") && !image_.isNull();
}

int CachedPicture::heightForWidth(int width) const {
    if (image_.isNull())
        return 0;
    // The area is as high as the picture, so only the width limits it: 400x200 is 50 high at width
    // 100 and stays 200 high at width 600.
    return fittedPictureSize(image_.size(), QSize(width, image_.height()), options_.fit).height();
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
    painter.setOpacity(opacity_);
    // A size larger than the widget gives a negative offset: 200 wide in 100 starts at -50, and
    // the clip cuts both sides equally.
    const QSize shown = fittedPictureSize(image_.size(), size(), options_.fit);
    painter.drawImage(
        QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown),
        image_);
}

} // namespace tesk
