/*
 * Turns mouse and key events into a single tapped() signal and keeps the pressed and hovered state
 * that subclasses paint from. Each change of that state asks for a repaint, and focus changes are
 * also passed to the focusChanged() hook.
 */
#include "store/screens/store_tile.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace tesk {

StoreTile::StoreTile(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void StoreTile::arrowKey(int step) {
    focusNextPrevChild(step > 0);
}

void StoreTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void StoreTile::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    QWidget::mouseReleaseEvent(event);
    // The signal comes last, once the state is cleared and the base class is done, so nothing here
    // touches the tile after a slot has run.
    if (wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit tapped();
}

void StoreTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        // A held key taps once; its repeats are still accepted so that they go no further.
        if (!event->isAutoRepeat())
            emit tapped();
        event->accept();
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        arrowKey(1);
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        arrowKey(-1);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void StoreTile::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    focusChanged();
}

void StoreTile::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
    focusChanged();
}

void StoreTile::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void StoreTile::leaveEvent(QEvent* event) {
    hovered_ = false;
    // Leaving drops the press, so a release that follows does not tap.
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace tesk
