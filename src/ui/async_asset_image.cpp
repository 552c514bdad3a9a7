/*
 * Shows an asset whose path may still be being looked up. A lookup task becomes a completer, which
 * the view awaits from its constructor; the path found becomes a picture request, and the decoded
 * image ends in showPicture(). A missing path ends there too, with a null image, so the fallback
 * is chosen in one place. A lookup that throws counts as one that found nothing.
 */
#include "ui/async_asset_image.h"

#include "core/asset_lookup.h"
#include "ui/brand_theme.h"
#include "ui/picture_prefetch.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tesk {
namespace {

QCoro::Task<> forwardPath(QCoro::Task<std::optional<QString>> task, AssetPathFuture done) {
    try {
        done.complete(co_await task);
    } catch (...) {
        done.complete(std::nullopt);
    }
}

// The parameters are values because the coroutine can outlive the constructor that starts it. If
// the view is deleted during the wait, the QPointer is null and the answer is dropped.
QCoro::Task<> awaitPath(AssetPathFuture future, QPointer<AsyncAssetImage> view,
                        std::function<void(AsyncAssetImage*, std::optional<QString>)> finish) {
    std::optional<QString> path;
    try {
        path = co_await future;
    } catch (...) {
        path.reset();
    }
    if (view)
        finish(view, std::move(path));
}

QCoro::Task<std::optional<QString>> brandBadge(QString name) {
    // Nothing is awaited here, so the task is already finished when the caller gets it.
    const QString path =
        QStringLiteral("assets/images/themes/") + currentBrandTheme().folderWord() + u'/' + name;
    co_return assetExists(path) ? std::optional<QString>(path) : std::nullopt;
}

} // namespace

AssetPathFuture assetPathFuture(QCoro::Task<std::optional<QString>> task) {
    AssetPathFuture future;
    // The coroutine starts at the call and runs on after its task object is dropped; its copy of
    // the completer answers the one returned.
    forwardPath(std::move(task), future);
    return future;
}

namespace {

QSize pictureBox(QSize size, qreal devicePixelRatio) {
    // A 24 by 24 box at ratio 1.5 is decoded at 36 by 36; an empty size asks for the picture's
    // own.
    return size.isValid() && !size.isEmpty() ? size * devicePixelRatio : QSize();
}

QPixmap pixmapOfPicture(const QImage& image, qreal devicePixelRatio) {
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    // Marks 36 decoded pixels at ratio 1.5 as 24 logical ones, so the finer picture is not drawn
    // larger.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

PictureRequest assetPixmapRequest(const QString& assetPath, QSize size, QColor colour,
                                  qreal devicePixelRatio) {
    return {assetPath, pictureBox(size, devicePixelRatio), colour};
}

QPixmap loadAssetPixmap(const QString& assetPath, QSize size, QColor colour,
                        qreal devicePixelRatio) {
    return pixmapOfPicture(
        takePicture(assetPixmapRequest(assetPath, size, colour, devicePixelRatio)),
        devicePixelRatio);
}

PictureRequest AsyncAssetImage::pictureRequest(const QString& assetPath,
                                               const AsyncAssetImageOptions& options,
                                               qreal devicePixelRatio) {
    const bool fitted = options.width > 0 || options.height > 0;
    // 10000 leaves a side open: height 32 without a width, at ratio 2, gives a box of 20000 by 64,
    // so the height decides. A 0 would not do, since pictureBox() takes an empty box as no fitting
    // at all.
    const QSize box(options.width > 0 ? options.width : 10000,
                    options.height > 0 ? options.height : 10000);
    return {assetPath, fitted ? pictureBox(box, devicePixelRatio) : QSize(), options.colour};
}

AsyncAssetImage::AsyncAssetImage(AssetPathFuture path, AsyncAssetImageOptions options,
                                 QWidget* parent)
    : QWidget(parent), options_(options), fallback_(options.fallback) {
    setObjectName(QStringLiteral("asyncAssetImage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (fallback_) {
        layout->addWidget(fallback_, 0, Qt::AlignCenter);
        fallback_->hide();
    }
    if (options_.width > 0 && options_.height > 0)
        setFixedSize(options_.width, options_.height);
    else if (options_.height > 0)
        setFixedHeight(options_.height);
    else if (options_.width > 0)
        setFixedWidth(options_.width);
    // A path already found shows at once: the wait below then resumes without suspending.
    awaitPath(std::move(path), this,
              [](AsyncAssetImage* view, std::optional<QString> p) { view->finish(std::move(p)); });
}

void AsyncAssetImage::finish(std::optional<QString> path) {
    path_ = std::move(path);
    if (!path_) {
        showPicture(QImage(), 1.0);
        return;
    }
    // Kept for the callback: the pixmap must carry the ratio it was decoded for, even if the
    // window changes screens meanwhile.
    const qreal ratio = devicePixelRatioF();
    // A picture prefetched at start-up and still being decoded shows once it is there.
    takePictureWhenReady(pictureRequest(*path_, options_, ratio), this,
                         [this, ratio](QImage image) { showPicture(image, ratio); });
}

void AsyncAssetImage::showPicture(const QImage& image, qreal devicePixelRatio) {
    resolved_ = true;
    pixmap_ = pixmapOfPicture(image, devicePixelRatio);
    if (pixmap_.isNull() && fallback_)
        fallback_->show();
    // sizeHint() depends on the pixmap and the fallback, so the layout has to ask again.
    updateGeometry();
    update();
    // A path already known to be missing gets here inside the constructor, before anyone can
    // connect; resolved() tells such a caller.
    emit ready();
}

bool AsyncAssetImage::showsFallback() const {
    return fallback_ && !fallback_->isHidden();
}

QSize AsyncAssetImage::sizeHint() const {
    if (options_.width > 0 && options_.height > 0)
        return {options_.width, options_.height};
    if (showsFallback())
        return fallback_->sizeHint();
    if (!pixmap_.isNull())
        return pixmap_.deviceIndependentSize().toSize();
    return {options_.width, options_.height};
}

void AsyncAssetImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

void AsyncAssetImage::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF own = pixmap_.deviceIndependentSize();
    QSizeF fitted = own.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // A 100 by 50 picture in a 200 by 200 view scales to 200 by 100. With no size asked for it
    // stays 100 by 50, drawn at (50, 75); one too large is still shrunk.
    if (fitted.width() > own.width() && options_.width <= 0 && options_.height <= 0)
        fitted = own;
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                        fitted);
    // The source rectangle counts the pixmap's real pixels, the target logical ones.
    painter.drawPixmap(target, pixmap_, QRectF(QPointF(0, 0), pixmap_.size()));
}

AsyncAssetImage* buildAsyncAssetImage(AssetPathFuture path, AsyncAssetImageOptions options) {
    // The view gets no parent here: the caller has to place it in a layout or delete it.
    return new AsyncAssetImage(std::move(path), options);
}

AsyncAssetImage* buildAsyncAssetImage(QCoro::Task<std::optional<QString>> path,
                                      AsyncAssetImageOptions options) {
    return new AsyncAssetImage(assetPathFuture(std::move(path)), options);
}

QCoro::Task<std::optional<QString>> regularBadgeImage() {
    return brandBadge(QStringLiteral("regular_badge.png"));
}

QCoro::Task<std::optional<QString>> vipBadgeImage() {
    return brandBadge(QStringLiteral("vip_badge.png"));
}

} // namespace tesk
