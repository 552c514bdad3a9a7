/*
 * Draws a ring of segments around a picture widget and turns it with an endless linear animation.
 * Each animation step stores the new angle and repaints only the ring's band, and painting reads
 * that angle together with the look. Changes of spinning or direction pass through one function
 * that restarts the animation from the angle on show, while changes of size, ring width or inset
 * recompute the fixed widget size and the layout margins.
 */
#include "connection/screens/connect_button.h"

#include "ui/painters.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

constexpr qreal kPi = 3.14159265358979323846;

qreal direction(bool reverse) {
    return reverse ? -1 : 1;
}

// Where in the turn `angle` stands for a direction: the inverse of -pi*x + 2*pi*x*v.
qreal turnPosition(qreal angle, bool reverse) {
    // At an angle of pi/2 the forward turn is at (0.5 + 1) / 2 = 0.75, the reversed one at (-0.5 +
    // 1) / 2 = 0.25.
    const qreal v = (angle / (kPi * direction(reverse)) + 1) / 2;
    return std::clamp<qreal>(v, 0, 1);
}

} // namespace

ConnectButton::ConnectButton(QWidget* picture, ConnectRingLook look, QWidget* parent)
    : QWidget(parent), look_(look), rotation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("connectButton"));
    // Taps belong to the round button around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    rotation_->setDuration(kTurnMs);
    rotation_->setLoopCount(-1);
    rotation_->setEasingCurve(QEasingCurve::Linear);
    connect(rotation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update(ringRegion());
    });
    // The angle at position 0 of a turn in this direction, so a button that starts out spinning
    // begins at the start of its turn.
    angle_ = -kPi * direction(look_.reverse);
    relayout();
    setPicture(picture);
    if (look_.spinning)
        startTurning();
}

int ConnectButton::overhang() const {
    // A ring width of 8 gives 4 + 1 = 5, so a ring of size 150 needs a widget 160 wide.
    return qCeil(look_.ringWidth / 2) + 1;
}

QRectF ConnectButton::canvasRect() const {
    return QRectF(overhang(), overhang(), look_.size, look_.size);
}

QSize ConnectButton::sizeHint() const {
    const int side = qCeil(look_.size) + 2 * overhang();
    return {side, side};
}

void ConnectButton::relayout() {
    setFixedSize(sizeHint());
    const int edge = overhang();
    // The inset counts from the ring's square, hence the overhang is added to it on each side.
    layout()->setContentsMargins(look_.pictureInset + QMargins(edge, edge, edge, edge));
    update();
}

void ConnectButton::setPicture(QWidget* picture) {
    if (picture_ == picture)
        return;
    // The pointer is guarded: a picture that was already destroyed elsewhere reads as null, and
    // deleting null does nothing.
    delete picture_.data();
    picture_ = picture;
    if (picture)
        static_cast<QVBoxLayout*>(layout())->addWidget(picture, 0, Qt::AlignCenter);
}

qreal ConnectButton::controllerValue() const {
    return turnPosition(angle_, look_.reverse);
}

bool ConnectButton::isTurning() const {
    return rotation_->state() == QAbstractAnimation::Running;
}

void ConnectButton::startTurning() {
    const qreal x = direction(look_.reverse);
    // Must be read before the animation is touched, because starting it overwrites the angle. It
    // is measured in the new direction, so the seek below lands on the angle shown.
    const qreal position = controllerValue();
    rotation_->stop();
    rotation_->setStartValue(-kPi * x);
    rotation_->setEndValue(kPi * x);
    rotation_->start();
    // Seeking comes after the start, which begins at time 0. The cap keeps position 1 inside the
    // first turn instead of wrapping into the next.
    rotation_->setCurrentTime(std::min(kTurnMs - 1, qRound(position * kTurnMs)));
}

void ConnectButton::applyMotion(bool spinning, bool reverse) {
    if (spinning == look_.spinning && reverse == look_.reverse)
        return;
    look_.spinning = spinning;
    look_.reverse = reverse;
    if (!spinning) {
        // The ring stays at the angle it shows.
        rotation_->stop();
        return;
    }
    startTurning();
}

void ConnectButton::setLook(const ConnectRingLook& look) {
    const bool spinning = look.spinning;
    const bool reverse = look.reverse;
    ConnectRingLook next = look;
    // The old motion stays in place for now, so that applyMotion can tell whether it changed and
    // restarts the turn once at most.
    next.spinning = look_.spinning;
    next.reverse = look_.reverse;
    look_ = next;
    relayout();
    applyMotion(spinning, reverse);
}

void ConnectButton::setColour(const QColor& colour) {
    look_.colour = colour;
    update();
}

void ConnectButton::setSize(qreal size) {
    look_.size = size;
    relayout();
}

void ConnectButton::setRingWidth(qreal width) {
    look_.ringWidth = width;
    relayout();
}

void ConnectButton::setPictureInset(const QMargins& inset) {
    look_.pictureInset = inset;
    relayout();
}

void ConnectButton::setSegmentCount(int count) {
    look_.segmentCount = count;
    update();
}

void ConnectButton::setSpinning(bool spinning) {
    applyMotion(spinning, look_.reverse);
}

void ConnectButton::setReverse(bool reverse) {
    applyMotion(look_.spinning, reverse);
}

QRegion ConnectButton::ringRegion() const {
    const QRectF canvas = canvasRect();
    const QPointF centre = canvas.center();
    const qreal radius = std::min(canvas.width(), canvas.height()) / 2.0;
    const qreal half = look_.ringWidth / 2 + 2;
    auto disc = [&centre](qreal r) {
        // When the band is wider than the radius the inner disc shrinks to nothing, and the region
        // becomes the full outer disc.
        const int side = qCeil(2 * std::max<qreal>(0, r));
        return QRegion(
            QRect(qFloor(centre.x() - side / 2.0), qFloor(centre.y() - side / 2.0), side, side),
            QRegion::Ellipse);
    };
    return disc(radius + half).subtracted(disc(radius - half));
}

void ConnectButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    LoadingRingPainter{look_.colour, look_.ringWidth, angle_, look_.segmentCount}.paint(
        painter, canvasRect());
}

} // namespace tesk
