#pragma once

#include "core/completer.h"
#include "ui/picture_prefetch.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace tesk {

using AssetPathFuture = Completer<std::optional<QString>>;

// Starts `task` and hands its answer to a completer that any number of views can await.
AssetPathFuture assetPathFuture(QCoro::Task<std::optional<QString>> task);

struct AsyncAssetImageOptions {
    QWidget* fallback = nullptr; // shown when the future answers none
    int width = 0;               // 0: the picture's own width (or what the height allows)
    int height = 0;
    QColor colour; // tints the picture when valid
};

// Shows nothing (an empty box of the given size) while the asset path is being found, then the
// asset fitted inside the size and tinted; the fallback view when no asset was found.
class AsyncAssetImage : public QWidget {
    Q_OBJECT
public:
    AsyncAssetImage(AssetPathFuture path, AsyncAssetImageOptions options = {},
                    QWidget* parent = nullptr);

    bool resolved() const { return resolved_; }
    std::optional<QString> assetPath() const { return path_; }
    bool showsFallback() const;
    const QPixmap& pixmap() const { return pixmap_; }

    QSize sizeHint() const override;

    // What the view decodes for `assetPath` at a device pixel ratio, so that start-up can have
    // the same picture decoded ahead.
    static PictureRequest pictureRequest(const QString& assetPath,
                                         const AsyncAssetImageOptions& options,
                                         qreal devicePixelRatio);

signals:
    void ready();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void finish(std::optional<QString> path);
    void showPicture(const QImage& image, qreal devicePixelRatio);

    AsyncAssetImageOptions options_;
    QPointer<QWidget> fallback_;
    std::optional<QString> path_;
    QPixmap pixmap_;
    bool resolved_ = false;
};

// The asset image of `path`; the view owns the fallback.
AsyncAssetImage* buildAsyncAssetImage(AssetPathFuture path, AsyncAssetImageOptions options = {});
AsyncAssetImage* buildAsyncAssetImage(QCoro::Task<std::optional<QString>> path,
                                      AsyncAssetImageOptions options = {});

// Loads an asset as a picture (fitted into `size` when valid), tinted with `colour` when valid.
QPixmap loadAssetPixmap(const QString& assetPath, QSize size = {}, QColor colour = {},
                        qreal devicePixelRatio = 1.0);
// What loadAssetPixmap decodes, to have it decoded ahead.
PictureRequest assetPixmapRequest(const QString& assetPath, QSize size, QColor colour,
                                  qreal devicePixelRatio);

// The current brand's badge pictures: "regular_badge.png" and "vip_badge.png" in the brand's
// theme folder; none when missing.
QCoro::Task<std::optional<QString>> regularBadgeImage();
QCoro::Task<std::optional<QString>> vipBadgeImage();

} // namespace tesk
