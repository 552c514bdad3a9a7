/*
 * Loads a region's flag picture and paints it fitted into a box or filling a circle. If the
 * picture is missing, the widget waits for the brand's flag, marks the country in the shared nodes
 * model and loads once more.
 */
#include "connection/screens/region_flag.h"

#include "connection/nodes_model.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/localisation.h"

#include <QPainter>
#include <QPainterPath>

namespace tesk {

RegionFlag::RegionFlag(NodesModel* nodes, const QString& regionCode, int width, Shape shape,
                       QWidget* parent)
    : QWidget(parent), nodes_(nodes), regionCode_(regionCode), shape_(shape) {
    setObjectName(QStringLiteral("regionFlag"));
    // Integer arithmetic rounds down: a contained flag 30 wide is 90 / 4 = 22 high.
    setFixedSize(width, shape == Shape::Circle ? width : width * 3 / 4);
    load();
}

void RegionFlag::load() {
    if (!nodes_)
        return;
    assetPath_ = nodes_->regionFlagAsset(regionCode_);
    pixmap_ = QPixmap(assetResourcePath(assetPath_));
    // replaced_ allows one replacement only; if the second picture fails too, the widget paints
    // nothing instead of trying forever.
    if (pixmap_.isNull() && !replaced_)
        useBrandFlag();
    emit pictureChanged();
    update();
}

void RegionFlag::useBrandFlag() {
    replaced_ = true;
    auto swap = [](QPointer<RegionFlag> view) -> QCoro::Task<> {
        auto brandFlag = view->nodes_->brandFlag();
        co_await brandFlag;
        if (!view || !view->nodes_)
            co_return;
        // Marked before load(), which asks the model for the asset again.
        view->nodes_->regionsWithoutFlag().insert(countryCodeOfRegion(view->regionCode_, true));
        view->load();
    };
    detach(swap(QPointer<RegionFlag>(this)));
}

void RegionFlag::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    if (shape_ == Shape::Circle) {
        QPainterPath circle;
        circle.addEllipse(area);
        painter.setClipPath(circle);
        // An 80x60 picture in a 30x30 circle scales to 40x30, and centring cuts 5 from each side.
        const QSizeF covered =
            QSizeF(pixmap_.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), covered);
        target.moveCenter(area.center());
        painter.drawPixmap(target, pixmap_, pixmap_.rect());
        return;
    }
    const QSizeF fitted = QSizeF(pixmap_.size()).scaled(area.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(area.center());
    painter.drawPixmap(target, pixmap_, pixmap_.rect());
}

} // namespace tesk
