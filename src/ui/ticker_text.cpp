/*
 * Draws one line of text and moves it on a timer when it is wider than the widget. Each tick
 * advances the offset, which wraps after one text width plus the gap, and painting draws two
 * copies one such cycle apart so the loop has no break. Changes of text, speed, size, font and
 * visibility all go through updateTimer(), which alone starts and stops the timer.
 */
#include "ui/ticker_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace tesk {
namespace {

// Between the end of the text and its next round, and the pace of the redraws.
constexpr int kGap = 48;
// Also the time each step is taken to last, so changing it alters the smoothness but not the
// nominal speed.
constexpr int kFrameMs = 33;

} // namespace

TickerText::TickerText(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), timer_(new QTimer(this)) {
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, &TickerText::step);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An unchanged text returns early, so setting it again does not restart the scroll. A new one
// starts from 0, since the old offset may lie beyond the new cycle.
void TickerText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    offset_ = 0;
    updateGeometry();
    updateTimer();
    update();
}

void TickerText::setSpeed(int pixelsPerSecond) {
    speed_ = std::max(0, pixelsPerSecond);
    updateTimer();
}

bool TickerText::scrolls() const {
    return textWidth() > width();
}

int TickerText::textWidth() const {
    return QFontMetrics(font()).horizontalAdvance(text_);
}

int TickerText::cycleWidth() const {
    return textWidth() + kGap;
}

// The wish is capped at 400; a longer text is expected to scroll. The minimum width of 0 below
// lets a layout squeeze it further.
QSize TickerText::sizeHint() const {
    const QFontMetrics metrics(font());
    return {std::min(textWidth(), 400), metrics.height()};
}

QSize TickerText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void TickerText::step() {
    if (!scrolls()) {
        offset_ = 0;
        return;
    }
    // At speed 40 a step is 40 * 33 / 1000 = 1.32 pixels. With a text 300 wide the cycle is 348,
    // so 347.5 moves on to 0.82; keeping the remainder avoids a jump. The gap keeps the divisor
    // above zero even for an empty text.
    offset_ = std::fmod(offset_ + speed_ * kFrameMs / 1000.0, qreal(cycleWidth()));
    update();
}

void TickerText::updateTimer() {
    const bool run = isVisible() && speed_ > 0 && scrolls();
    // Starting an active QTimer would restart its interval, so a stream of resizes could hold back
    // the ticks.
    if (run && !timer_->isActive())
        timer_->start();
    else if (!run) {
        timer_->stop();
        offset_ = 0;
        update();
    }
}

void TickerText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const qreal baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
    if (!scrolls()) {
        painter.drawText(QPointF(0, baseline), text_);
        return;
    }
    painter.setClipRect(rect());
    // With a text 300 wide and an offset of 100, the first copy spans -100 to 200 and the second
    // starts at 248. Two copies are enough because the widget is narrower than the text here.
    const qreal start = -offset_;
    painter.drawText(QPointF(start, baseline), text_);
    painter.drawText(QPointF(start + cycleWidth(), baseline), text_);
}

void TickerText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateTimer();
}

void TickerText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        updateTimer();
    }
}

void TickerText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void TickerText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

} // namespace tesk
