/*
 * Draws an on/off switch whose state lives in the button base class, while the thumb's place is
 * kept apart and slides after it. Both ways of changing the state, a setChecked() call and a
 * click, end in slideTo(). The track takes its new colour at once; only the thumb is animated.
 */
#include "ui/toggle_switch.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVariantAnimation>

namespace tesk {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), on_(0xFF0EBA6C), off_(0xFF9E9E9E),
      slide_(new QVariantAnimation(this)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    slide_->setDuration(150);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toReal();
        update();
    });
}

void ToggleSwitch::setColours(const QColor& on, const QColor& off) {
    on_ = on;
    off_ = off;
    update();
}

// The blocker silences this object's signals only. The thumb still moves, because setChecked()
// reaches checkStateSet() by a virtual call and the animation is an object of its own.
void ToggleSwitch::showChecked(bool checked) {
    const QSignalBlocker blocker(this);
    setChecked(checked);
}

void ToggleSwitch::checkStateSet() {
    slideTo(isChecked());
}

// A click flips the state through here, where Qt does not call checkStateSet().
void ToggleSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    slideTo(isChecked());
}

void ToggleSwitch::slideTo(bool checked) {
    const qreal target = checked ? 1.0 : 0.0;
    slide_->stop();
    // A hidden switch jumps to its end, so a screen that sets its values before showing opens
    // without sliding thumbs.
    if (!isVisible()) {
        position_ = target;
        update();
        return;
    }
    // Starts from where the thumb stands, so a flip in mid-slide turns round without a jump.
    slide_->setStartValue(position_);
    slide_->setEndValue(target);
    slide_->start();
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() goes the same way as a mouse click and does nothing on a disabled switch; Space
        // is left to the base class.
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 5, -2, -5);
    const qreal radius = track.height() / 2;
    QColor colour = isChecked() ? on_ : off_;
    if (!isEnabled())
        colour.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(track, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0, 0, 0, 0x55), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        painter.setPen(Qt::NoPen);
    }
    const qreal thumb = track.height() - 4;
    // At 52 by 32 the track is 48 by 22 and the thumb 18, so x runs from 4 (off) to 4 + 26 = 30
    // (on), leaving 2 free at either end.
    const qreal x = track.left() + 2 + (track.width() - thumb - 4) * position_;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, thumb, thumb));
}

} // namespace tesk
