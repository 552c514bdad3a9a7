/*
 * Draws small vector pieces of the interface with QPainter: a rounded card, a ring of arcs, a
 * four-colour mark and two progress indicators. Angles are worked out in radians clockwise from
 * the right and turned into Qt's counter-clockwise units only when they are handed to Qt. The
 * painter structs draw on a painter the caller owns, while the indicators are widgets whose
 * looping animation calls update(), so that paintEvent derives the whole picture from the current
 * phase. The circular one animates from its construction on, the linear one between its show and
 * hide events.
 */
#include "ui/painters.h"

#include "ui/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace tesk {
namespace {

constexpr qreal kPi = 3.14159265358979323846;

// Qt measures arcs in 1/16 degrees, counter-clockwise; the painters think in radians clockwise
// from the right, as the screen's y axis points down.
int toQtAngle(qreal radians) {
    // A quarter turn clockwise, pi/2, gives -1440 and so points to the bottom.
    return qRound(-radians * 180.0 / kPi * 16.0);
}

} // namespace

void paintRoundedCard(QWidget* widget, const QColor& colour, qreal radius) {
    // This opens its own painter, so it must run inside the widget's paint event while no other
    // painter is active on it. The corners outside the path stay unpainted.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(card, colour);
}

QList<LoadingRingPainter::Arc> LoadingRingPainter::arcs(const QRectF& area) const {
    QList<Arc> result;
    // Guards the divisions by `segments` below.
    if (segments <= 0)
        return result;
    const qreal radius = std::min(area.width(), area.height()) / 2;
    const QRectF circle(area.center().x() - radius, area.center().y() - radius, radius * 2,
                        radius * 2);
    // Four segments give 0.785 - 0.04 = 0.745 radians, with starts 1.571 apart. From 18 segments
    // on the value is below zero.
    const qreal sweep = kPi / segments - segments / 100.0;
    result.reserve(segments);
    for (int i = 0; i < segments; ++i)
        result.push_back({circle, 2 * kPi * i / segments + rotation, sweep});
    return result;
}

void LoadingRingPainter::paint(QPainter& painter, const QRectF& area) const {
    const QList<Arc> ring = arcs(area);
    if (ring.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A path keeps the angles exact; drawArc would round them to 1/16 degree.
    QPainterPath path;
    for (const Arc& arc : ring) {
        // arcMoveTo begins a new subpath; arcTo alone would join the arcs with straight lines.
        path.arcMoveTo(arc.circle, -arc.start * 180.0 / kPi);
        path.arcTo(arc.circle, -arc.start * 180.0 / kPi, -arc.sweep * 180.0 / kPi);
    }
    painter.drawPath(path);
    painter.restore();
}

void FourColourMarkPainter::paint(QPainter& painter, const QRectF& area) const {
    const qreal side = area.width();
    const QRectF square(area.left(), area.top() + (area.height() - side) / 2, side, side);
    // At a side of 24 the stroke is 5.33 and the circle sits 2.67 inside the square, so the outer
    // edge of the stroke touches the square.
    const qreal stroke = side / 4.5;
    // The arcs run along the circle inscribed in the square, inside the stroke.
    const QRectF circle = square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    auto arc = [&](QRgb colour, qreal start, qreal sweep) {
        QPen pen(QColor::fromRgba(colour), stroke);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawArc(circle, toQtAngle(start), toQtAngle(sweep));
    };
    // Red ends at 5.4 and blue starts at -0.18, which is 6.10, so the ring stays open at the upper
    // right. Blue ends at 0.92, just over the start of green at 0.9, and covers it because it is
    // drawn last.
    arc(0xFFF44336, 3.5, 1.9);
    arc(0xFFFFC107, 2.5, 1.0);
    arc(0xFF43A047, 0.9, 1.6);
    arc(0xFF1E88E5, -0.18, 1.1);
    const QPointF centre = square.center();
    const QRectF bar(centre.x(), centre.y() - stroke / 2,
                     square.right() - centre.x() + stroke / 2 - 4, stroke);
    painter.fillRect(bar, QColor::fromRgba(0xFF1E88E5));
    painter.restore();
}

FourColourMarkView::FourColourMarkView(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
}

void FourColourMarkView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FourColourMarkPainter().paint(painter, QRectF(rect()));
}

// An invalid colour is replaced by the theme's primary here, once; a later theme change does not
// reach colour_.
CircularProgressIndicator::CircularProgressIndicator(qreal strokeWidth, QColor colour,
                                                     QWidget* parent)
    : QWidget(parent), strokeWidth_(strokeWidth),
      colour_(colour.isValid() ? colour : currentAppTheme().primary),
      animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("circularProgressIndicator"));
    setFixedSize(sizeHint());
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(1333);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        phase_ = value.toReal();
        update();
    });
    animation_->start();
}

void CircularProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the circle, so half a stroke of inset keeps it inside the widget.
    const qreal inset = strokeWidth_ / 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The head leads in the first half, the tail catches up in the second; the whole turns.
    const qreal grow = phase_ < 0.5 ? phase_ * 2 : 1.0;
    const qreal shrink = phase_ < 0.5 ? 0.0 : (phase_ - 0.5) * 2;
    const qreal eased = [](qreal t) { return t * t * (3 - 2 * t); }(grow);
    const qreal tailEased = [](qreal t) { return t * t * (3 - 2 * t); }(shrink);
    // The 0.1 keeps a short arc visible when head and tail meet. At phase 0 the sweep is 0.1, at
    // 0.5 it peaks at 0.1 + 1.4 * pi = 4.5 radians, and at 1 it is back to 0.1.
    const qreal sweep = 0.1 + 1.4 * kPi * (eased - tailEased);
    const qreal start = 2 * kPi * phase_ * 1.5 + 1.4 * kPi * tailEased - kPi / 2;
    QPen pen(colour_, strokeWidth_);
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.drawArc(circle, toQtAngle(start), toQtAngle(sweep));
}

LinearProgressIndicator::LinearProgressIndicator(QColor colour, QWidget* parent)
    : QWidget(parent), colour_(colour), sweep_(new QVariantAnimation(this)) {
    setFixedHeight(4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setDuration(1600);
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void LinearProgressIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sweep_->start();
}

void LinearProgressIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    sweep_->stop();
}

void LinearProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor track = colour_;
    track.setAlpha(0x55);
    painter.fillRect(rect(), track);
    const qreal phase = sweep_->currentValue().toReal();
    const qreal segment = width() * 0.4;
    // The segment starts and ends out of sight, which hides the jump when the loop restarts: at a
    // width of 200 it is 80 wide and its left edge runs from -80 over 60 at half time to 200.
    const qreal start = -segment + (width() + segment) * phase;
    painter.fillRect(QRectF(start, 0, segment, height()), colour_);
}

} // namespace tesk
