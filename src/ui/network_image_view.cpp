/*
 * Shows one picture in a fixed box, taking it from the image cache at once or loading it behind a
 * spinner. The constructor decides the path: a cached picture is painted at full opacity without a
 * signal, while a load runs as a detached task that ends in present(). That method removes the
 * spinner, starts the fade and emits settled. The spinner pointer doubles as the loading state.
 */
#include "ui/network_image_view.h"

#include "api/image_cache.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "ui/painters.h"

#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>

#include <functional>

namespace tesk {
namespace {

constexpr int kSpinnerSize = 20;
constexpr int kFadeMs = 300;

QCoro::Task<> fetchInto(QPointer<NetworkImageView> view, std::shared_ptr<ImageCache> cache,
                        QUrl url, std::function<void(QImage)> done) {
    QImage image;
    try {
        image = co_await cache->load(url);
    } catch (const std::exception&) {
        // A picture that cannot be had leaves the box empty.
    }
    // done also runs after a failed load, with a null image, so that the spinner goes away. It is
    // skipped when the view was destroyed during the load.
    if (view)
        done(std::move(image));
}

} // namespace

NetworkImageView::NetworkImageView(const QString& address, QSize box, QWidget* parent)
    : QWidget(parent), box_(box) {
    setFixedSize(box);
    setAttribute(Qt::WA_TranslucentBackground);
    const QUrl url(address);
    auto cache = registry().get<ImageCache>();
    if (address.isEmpty() || !cache || !ImageCache::isNetworkImage(url))
        return;
    QImage stored = cache->cachedImage(url);
    if (!stored.isNull()) {
        image_ = std::move(stored);
        return;
    }
    spinner_ = new CircularProgressIndicator(2, {}, this);
    placeSpinner();
    QPointer<NetworkImageView> self(this);
    // The detached task can outlive the widget, so the callback holds a QPointer instead of a bare
    // this.
    detach(fetchInto(self, std::move(cache), url, [self](QImage image) {
        if (self)
            self->present(std::move(image));
    }));
}

void NetworkImageView::setBoxSize(QSize box) {
    if (box == box_)
        return;
    box_ = box;
    setFixedSize(box);
    placeSpinner();
    update();
}

void NetworkImageView::placeSpinner() {
    if (!spinner_)
        return;
    // The spinner shrinks with a small box: 40 by 30 gives side 20 at (10, 5), 12 by 30 gives side
    // 12 at (0, 9).
    const int side = std::min({kSpinnerSize, box_.width(), box_.height()});
    spinner_->setGeometry((box_.width() - side) / 2, (box_.height() - side) / 2, side, side);
}

void NetworkImageView::present(QImage image) {
    stopSpinner();
    image_ = std::move(image);
    if (!image_.isNull()) {
        fade_ = new QVariantAnimation(this);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->setDuration(kFadeMs);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            opacity_ = value.toReal();
            update();
        });
        // Set before the fade starts, because opacity_ begins at 1 and the picture could otherwise
        // flash at full strength.
        opacity_ = 0;
        fade_->start();
    }
    update();
    emit settled();
}

void NetworkImageView::stopSpinner() {
    if (!spinner_)
        return;
    spinner_->hide();
    spinner_->deleteLater();
    // Cleared at once although deletion waits for the event loop, so isLoading() is already false
    // when settled is emitted.
    spinner_ = nullptr;
}

void NetworkImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity_);
    // A 200 by 100 picture in a 50 by 50 box becomes 50 by 25 and is drawn at (0, 12).
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    painter.drawImage(target, image_);
}

} // namespace tesk
