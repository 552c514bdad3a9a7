/*
 * Chooses and paints backgrounds: an explicit one wins, then the brand's picture, then its plain
 * colour. Decoded pictures stay in a process-wide hash by asset path. Prefetching and painting
 * build the same request, so that work started ahead serves the first paint.
 */
#include "ui/background.h"

#include "ui/picture_prefetch.h"

#include <QHash>
#include <QImage>
#include <QPainter>

namespace tesk {
namespace {

PictureRequest requestOf(const BackgroundPicture& picture) {
    return {picture.assetPath, {}, {}};
}

// Decoded once per process: every page paints the same few pictures.
QHash<QString, QImage>& decodedPictures() {
    static QHash<QString, QImage> pictures;
    return pictures;
}

const QImage& pictureOf(const BackgroundPicture& picture) {
    auto& pictures = decodedPictures();
    auto found = pictures.find(picture.assetPath);
    // A picture that failed to decode is stored too, as a null image, and not tried again. The
    // reference returned holds until the next insertion, which may move the entries.
    if (found == pictures.end())
        found = pictures.insert(picture.assetPath, takePicture(requestOf(picture)));
    return *found;
}

} // namespace

Background buildBackgroundDecoration(const BrandTheme& brand,
                                     const std::optional<Background>& explicitBackground) {
    if (explicitBackground)
        return *explicitBackground;
    if (auto picture = brand.backgroundPicture())
        return BackgroundPicture{*picture, true, Qt::AlignCenter, false};
    return brand.backgroundColour();
}

void prefetchBackground(const BackgroundPicture& picture) {
    // Once in the hash a picture is not taken again, so another prefetch would go unused.
    if (!decodedPictures().contains(picture.assetPath))
        prefetchPicture(requestOf(picture));
}

void paintBackground(QPainter& painter, const QRect& area, const Background& background) {
    if (const auto* colour = std::get_if<QColor>(&background)) {
        painter.fillRect(area, *colour);
        return;
    }
    const auto* picture = std::get_if<BackgroundPicture>(&background);
    if (!picture)
        return;
    const QImage& image = pictureOf(*picture);
    if (image.isNull())
        return;
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Tiles start at the area's top left corner; cover and alignment play no part.
    if (picture->repeat) {
        painter.drawTiledPixmap(area, QPixmap::fromImage(image));
        painter.restore();
        return;
    }
    QSizeF size = image.size();
    // A 100 by 50 picture covering 200 by 200 becomes 400 by 200; centred, it starts 100 left of
    // the area and the clip cuts the overhang.
    if (picture->cover)
        size = size.scaled(QSizeF(area.size()), Qt::KeepAspectRatioByExpanding);
    qreal x = area.left() + (area.width() - size.width()) / 2;
    qreal y = area.top() + (area.height() - size.height()) / 2;
    // QRect's right() and bottom() name the last pixel inside, hence the + 1: in an area from 0 to
    // 199 that picture aligned right starts at 200 - 400 = -200. Centre flags match no branch and
    // keep the values above.
    if (picture->alignment & Qt::AlignLeft)
        x = area.left();
    else if (picture->alignment & Qt::AlignRight)
        x = area.right() + 1 - size.width();
    if (picture->alignment & Qt::AlignTop)
        y = area.top();
    else if (picture->alignment & Qt::AlignBottom)
        y = area.bottom() + 1 - size.height();
    painter.drawImage(QRectF(QPointF(x, y), size), image);
    painter.restore();
}

} // namespace tesk
