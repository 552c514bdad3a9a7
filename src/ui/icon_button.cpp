/*
 * Paints an icon centred over a round highlight in a fixed square button. The setters store state
 * and ask for a repaint or a new size, and paintEvent combines that state with the hover flag kept
 * by enterEvent and leaveEvent and with Qt's pressed, focus and enabled states.
 */
#include "ui/icon_button.h"

#include "ui/icons.h"

#include <QKeyEvent>
#include <QPainter>

namespace tesk {

IconButton::IconButton(char32_t codePoint, int iconSize, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), codePoint_(codePoint), iconSize_(iconSize), colour_(colour) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // padding_ already has its default here, so a 24 pixel icon gives a 40 pixel square.
    setFixedSize(sizeHint());
}

void IconButton::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void IconButton::setCodePoint(char32_t codePoint) {
    if (codePoint_ == codePoint)
        return;
    codePoint_ = codePoint;
    update();
}

void IconButton::setInk(const QColor& ink) {
    ink_ = ink;
    update();
}

void IconButton::setPaddingAround(int padding) {
    padding_ = padding;
    // The size is fixed, so new padding takes effect only by fixing it again.
    setFixedSize(sizeHint());
}

QSize IconButton::sizeHint() const {
    const int side = iconSize_ + 2 * padding_;
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if ((hovered_ || isDown() || hasFocus()) && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink_);
        // The one pixel inset keeps the smoothed edge inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // Dims a copy, so repeated repaints do not fade colour_ further.
    QColor colour = colour_;
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.38);
    const QPixmap icon = materialIconPixmap(codePoint_, iconSize_, colour, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - iconSize_) / 2, (height() - iconSize_) / 2), icon);
}

void IconButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            click();
        // Stops the key from travelling on to the parent widget.
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void IconButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace tesk
