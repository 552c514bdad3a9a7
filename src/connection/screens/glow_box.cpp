/*
 * Paints a rounded box with a soft glow behind it and cross-fades both when the fill or the glow
 * changes. Each of the two has a start and a target value, and one shared progress runs from 0 to
 * 1 between them, so a setter first saves what is on show as the new start and then restarts the
 * fade. The glow is drawn into a cached pixmap that is reused while nothing about it changes. The
 * round button adds press, key and focus handling on top, limited to the box's own shape for the
 * mouse.
 */
#include "connection/screens/glow_box.h"

#include "ui/brand_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tesk {
namespace {

qreal mix(qreal from, qreal to, qreal t) {
    return from + (to - from) * t;
}

QColor mixColour(const QColor& from, const QColor& to, qreal t) {
    // Alpha is mixed like the other channels, without premultiplying: halfway from transparent
    // black to opaque white is a half-transparent mid grey.
    return QColor::fromRgbF(
        float(mix(from.redF(), to.redF(), t)), float(mix(from.greenF(), to.greenF(), t)),
        float(mix(from.blueF(), to.blueF(), t)), float(mix(from.alphaF(), to.alphaF(), t)));
}

qreal blurSigma(qreal blur) {
    // A blur of 20 gives a sigma of about 12.05. Zero or less gives 0, which paintGlow draws as a
    // hard edge.
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

} // namespace

Glow Glow::lerp(const Glow& from, const Glow& to, qreal t) {
    return {mixColour(from.colour, to.colour, t),
            QPointF(mix(from.offset.x(), to.offset.x(), t), mix(from.offset.y(), to.offset.y(), t)),
            mix(from.blur, to.blur, t), mix(from.spread, to.spread, t)};
}

AnimatedGlowBox::AnimatedGlowBox(QSizeF boxSize, qreal glowMargin, QWidget* parent)
    : QWidget(parent), boxSize_(boxSize), glowMargin_(std::max<qreal>(0, glowMargin)),
      fade_(new QVariantAnimation(this)) {
    fade_->setDuration(kFadeMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setEasingCurve(QEasingCurve::Linear);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    relayout();
}

QRectF AnimatedGlowBox::boxRect() const {
    return QRectF(QPointF(glowMargin_, glowMargin_), boxSize_);
}

QSize AnimatedGlowBox::sizeHint() const {
    return QSizeF(boxSize_.width() + 2 * glowMargin_, boxSize_.height() + 2 * glowMargin_).toSize();
}

void AnimatedGlowBox::relayout() {
    // The glow margin is part of the widget's size because painting is clipped to the widget; the
    // child is kept inside the box by the same margin.
    setFixedSize(sizeHint());
    const int margin = qRound(glowMargin_);
    layout()->setContentsMargins(margin + innerSpacing_.left(), margin + innerSpacing_.top(),
                                 margin + innerSpacing_.right(), margin + innerSpacing_.bottom());
}

void AnimatedGlowBox::setBoxSize(QSizeF size) {
    boxSize_ = size;
    relayout();
    update();
}

void AnimatedGlowBox::setInnerSpacing(const QMargins& spacing) {
    innerSpacing_ = spacing;
    relayout();
}

void AnimatedGlowBox::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

QColor AnimatedGlowBox::shownFill() const {
    return mixColour(fillFrom_, fillTo_, progress_);
}

Glow AnimatedGlowBox::shownGlow() const {
    return Glow::lerp(glowFrom_, glowTo_, progress_);
}

bool AnimatedGlowBox::fading() const {
    return fade_->state() == QAbstractAnimation::Running;
}

void AnimatedGlowBox::startFade() {
    fade_->stop();
    // Resets the shared progress, so callers must have stored the shown fill and glow as start
    // values by now; otherwise the picture would jump back.
    progress_ = 0;
    fade_->start();
    update();
}

void AnimatedGlowBox::setFillColour(const QColor& colour) {
    // Compared with the target, not with the colour on show, so repeating a request does not
    // restart a fade already heading there.
    if (colour == fillTo_)
        return;
    // The glow is captured too, although only the fill changes. If it was halfway through its own
    // fade, it goes on from there to its old target over a full new fade.
    const Glow glowNow = shownGlow();
    fillFrom_ = shownFill();
    glowFrom_ = glowNow;
    fillTo_ = colour;
    startFade();
}

void AnimatedGlowBox::setGlow(const Glow& glow) {
    if (glow == glowTo_)
        return;
    // Both shown values depend on the start values and the progress, so each is read before its
    // own start is replaced.
    const QColor fillNow = shownFill();
    glowFrom_ = shownGlow();
    fillFrom_ = fillNow;
    glowTo_ = glow;
    startFade();
}

void AnimatedGlowBox::setChild(QWidget* child) {
    if (child_ == child)
        return;
    // Replacing a child destroys the previous one, so callers must not keep using it.
    delete child_.data();
    child_ = child;
    if (child)
        static_cast<QVBoxLayout*>(layout())->addWidget(child, 0, Qt::AlignCenter);
}

QPainterPath AnimatedGlowBox::boxPath() const {
    const QRectF box = boxRect();
    // Capped at half the shorter side, beyond which the corners would overlap; a square box with a
    // large radius becomes a circle.
    const qreal radius = std::min({cornerRadius_, box.width() / 2, box.height() / 2});
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

void AnimatedGlowBox::paintGlow(QPainter& painter, const Glow& glow) {
    if (glow.colour.alpha() == 0)
        return;
    const qreal ratio = devicePixelRatioF();
    // The pixmap is redrawn when the glow, the screen's pixel ratio or the widget's size differs
    // from the cached one. A glow that is fading therefore redraws at each step, and a settled one
    // is only copied.
    if (glowCache_.isNull() || !(cachedGlow_ == glow) || glowCache_.devicePixelRatio() != ratio ||
        glowCache_.size() != size() * ratio) {
        glowCache_ = QPixmap(size() * ratio);
        glowCache_.setDevicePixelRatio(ratio);
        glowCache_.fill(Qt::transparent);
        QPainter cache(&glowCache_);
        cache.setRenderHint(QPainter::Antialiasing);
        const QRectF box = boxRect();
        const QPointF centre = box.center() + glow.offset;
        // The blurred edge of a disc: 1/2 erfc((d - R) / (sigma * sqrt 2)) at distance d.
        const qreal edge = std::min(box.width(), box.height()) / 2 + glow.spread;
        const qreal sigma = blurSigma(glow.blur);
        // Three sigmas past the edge the strength is down to about 0.1 percent. For a box of 100
        // with blur 20, no spread and a margin of 40, the edge is 50 and the glow ends near 86,
        // within the widget's half width of 90.
        const qreal outer = std::min(edge + 3 * sigma, std::min(width(), height()) / 2.0);
        if (outer > 0) {
            QRadialGradient gradient(centre, outer);
            constexpr int kStops = 24;
            for (int i = 0; i <= kStops; ++i) {
                const qreal d = outer * i / kStops;
                // Strength is near 1 well inside the edge and exactly 0.5 on it. Without blur the
                // formula would divide by zero, so a plain step takes its place.
                qreal strength = sigma > 0 ? 0.5 * std::erfc((d - edge) / (sigma * M_SQRT2))
                                           : (d <= edge ? 1.0 : 0.0);
                if (i == kStops)
                    strength = 0; // nothing at the widget's edge, where the glow is cut
                QColor colour = glow.colour;
                colour.setAlphaF(float(glow.colour.alphaF() * strength));
                gradient.setColorAt(qreal(i) / kStops, colour);
            }
            cache.setPen(Qt::NoPen);
            cache.setBrush(gradient);
            cache.drawEllipse(centre, outer, outer);
        }
        cachedGlow_ = glow;
    }
    painter.drawPixmap(0, 0, glowCache_);
}

void AnimatedGlowBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The glow goes first and also covers the area under the box, so a translucent fill lets it
    // show through.
    paintGlow(painter, shownGlow());
    const QColor fill = shownFill();
    if (fill.alpha() > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(boxPath(), fill);
    }
}

RoundGlowButton::RoundGlowButton(qreal diameter, qreal glowMargin, QWidget* parent)
    : AnimatedGlowBox(QSizeF(diameter, diameter), glowMargin, parent) {
    setObjectName(QStringLiteral("roundGlowButton"));
    // Larger than half the box on purpose of the cap in boxPath, which turns it into a circle.
    setCornerRadius(diameter);
    // Reached with the Tab key only; a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void RoundGlowButton::changeEvent(QEvent* event) {
    AnimatedGlowBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool RoundGlowButton::hitsArea(const QPointF& point) const {
    return boxPath().contains(point);
}

void RoundGlowButton::mousePressEvent(QMouseEvent* event) {
    // Presses in the glow margin or the square's corners are ignored and so go on to the parent
    // widget.
    if (event->button() != Qt::LeftButton || !hitsArea(event->position())) {
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
    event->accept();
}

void RoundGlowButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    // Cleared before the signal, so a slot already finds the button released. Letting go outside
    // the circle ends the press without a tap.
    pressed_ = false;
    update();
    event->accept();
    if (event->button() == Qt::LeftButton && hitsArea(event->position()))
        emit tapped();
}

void RoundGlowButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key down taps once; the repeats are still accepted, so they do not travel on
        // to the parent.
        if (!event->isAutoRepeat())
            emit tapped();
        event->accept();
        return;
    default:
        AnimatedGlowBox::keyPressEvent(event);
    }
}

void RoundGlowButton::focusInEvent(QFocusEvent* event) {
    AnimatedGlowBox::focusInEvent(event);
    emit focusChanged(true);
}

void RoundGlowButton::focusOutEvent(QFocusEvent* event) {
    AnimatedGlowBox::focusOutEvent(event);
    emit focusChanged(false);
}

void RoundGlowButton::paintEvent(QPaintEvent* event) {
    AnimatedGlowBox::paintEvent(event);
    if (!pressed_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid over the fill but beneath the child, since Qt paints child widgets after their parent.
    painter.fillPath(boxPath(), currentBrandTheme().palette().pressedInk);
}

} // namespace tesk
