/*
 * Paints a rounded, filled and outlined card behind its children.
 */
#include "ui/outlined_card.h"

#include <QPainter>
#include <QPen>

namespace tesk {
namespace {

constexpr qreal kRadius = 12;
constexpr qreal kOutlineWidth = 1.5;

} // namespace

OutlinedCard::OutlinedCard(QColor outline, QColor fill, QWidget* parent)
    : QWidget(parent), outline_(outline), fill_(fill) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void OutlinedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half of its 1.5 would fall outside the widget and be cut
    // off. Moving each edge in by 0.75 keeps it whole.
    const qreal inset = kOutlineWidth / 2;
    painter.setPen(QPen(outline_, kOutlineWidth));
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius,
                            kRadius);
}

} // namespace tesk
