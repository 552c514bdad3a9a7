/*
 * Draws a submit tile that shrinks to a spinner while its controller is busy, and turns clicks and
 * keys into one tap action. setBusy() runs the controller's animation, whose values pass through
 * setValue() and valueChanged() to the tile's follow(), which switches the spinner and repaints.
 * Only the painted tile shrinks, not the widget, so mouse presses are tested against the painted
 * rectangle. Taps are held back by the busy flag, which changes at once, and not by the animated
 * value, which lags behind it.
 */
#include "ui/tile_button.h"

#include "ui/brand_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

constexpr int kTileHeight = 50;
constexpr int kFullWidth = 400;
constexpr int kShrunkWidth = 50;
// With the default 2000 ms run, the tile shrinks during the first 300 ms; on the way back it stays
// small until the last 300 ms.
constexpr double kShrinkPart = 0.15;
// At this width or below the label gives way to the spinner.
constexpr int kLabelMinWidth = 75;

} // namespace

TileController::TileController(QObject* parent, std::chrono::milliseconds duration)
    : QObject(parent), animation_(new QVariantAnimation(this)), duration_(duration) {
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setValue(value.toDouble()); });
}

// Values outside 0 to 1 are clamped, and an unchanged value emits nothing, so followers repaint
// only on a real change.
void TileController::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged(value_);
}

// The flag is set before anything else, so presses are blocked even when the value already stands
// at its target and no animation starts.
void TileController::setBusy(bool busy) {
    busy_ = busy;
    animation_->stop();
    const double to = busy ? 1.0 : 0.0;
    if (value_ == to)
        return;
    // From where it stands, at the speed of a whole run.
    animation_->setStartValue(value_);
    animation_->setEndValue(to);
    // The duration is scaled to the distance left: going back from 0.4 takes 2000 * 0.4 = 800 ms.
    // The lower bound of 1 keeps a tiny distance from giving a duration of 0.
    animation_->setDuration(std::max(1, int(double(duration_.count()) * std::abs(to - value_))));
    animation_->start();
}

// At 0.075, half of the shrinking part, the width is 400 - 350 * 0.5 = 225; from 0.15 on it is 50.
int tileWidthFor(double controllerValue) {
    const double t = std::clamp(controllerValue / kShrinkPart, 0.0, 1.0);
    return int(std::lround(kFullWidth + (kShrunkWidth - kFullWidth) * t));
}

// The controller is read from the member, not from the parameter, which has been moved from by
// then; this relies on fields_ being declared before controller_. It is held in a QPointer, so if
// the controller is deleted first the tile counts as having none.
TileButton::TileButton(TileButtonFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), controller_(fields_.controller) {
    setObjectName(QStringLiteral("tileButton"));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    // Loops until it is stopped, which follow() does.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    if (controller_)
        connect(controller_, &TileController::valueChanged, this, [this] { follow(); });
    // The controller may already be part way through its run when the tile is made.
    follow();
}

void TileButton::setLabel(const QString& label) {
    fields_.label = label;
    update();
}

int TileButton::tileWidth() const {
    return tileWidthFor(controller_ ? controller_->value() : 0.0);
}

// Goes by the controller's width, not by the painted one, so a tile squeezed into a narrow widget
// still shows its label at rest.
bool TileButton::showsSpinner() const {
    return tileWidth() <= kLabelMinWidth;
}

QSize TileButton::sizeHint() const {
    return {kFullWidth, kTileHeight};
}

// Centred in the widget and never wider than it, except that 50 is the least. In a widget 300
// wide, a tile of 400 is drawn 300 wide, and one of 225 starts at 37.
QRect TileButton::tileRect() const {
    const int width = std::min(tileWidth(), std::max(this->width(), kShrunkWidth));
    return QRect((this->width() - width) / 2, (height() - kTileHeight) / 2, width, kTileHeight);
}

void TileButton::follow() {
    // The spinner turns only while it is shown.
    const bool spinning = showsSpinner();
    if (spinning && spin_->state() != QAbstractAnimation::Running)
        spin_->start();
    else if (!spinning && spin_->state() == QAbstractAnimation::Running)
        spin_->stop();
    update();
}

void TileButton::paintSpinner(QPainter& painter, const QRectF& tile) {
    const qreal side = kTileHeight - 20;
    const QRectF box(tile.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const QColor colour = hasFocus() ? currentBrandTheme().accent() : QColor(Qt::white);
    painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, with negative ones clockwise: at 90 degrees
    // the start is -1440. The arc covers 270 degrees, and the open quarter makes the turning
    // visible.
    const int start = int(-spin_->currentValue().toDouble() * 16);
    painter.drawArc(box.adjusted(0.5, 0.5, -0.5, -0.5), start, 270 * 16);
}

void TileButton::paintEvent(QPaintEvent*) {
    const BrandTheme& brand = currentBrandTheme();
    const bool second = brand.isSecondBrand();
    const bool focused = hasFocus();
    const QColor accent = brand.accent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The half-pixel inset keeps a one-pixel outline inside the widget. It leaves a height of 49,
    // so for the first brand a fully shrunk tile is a circle.
    const QRectF tile = QRectF(tileRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = second ? 8 : tile.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    // The caller's fill comes before the focus look, so focus then shows only in the text or
    // spinner colour.
    if (fields_.fill) {
        painter.fillPath(shape, *fields_.fill);
    } else if (focused) {
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(accent, 1.7));
        painter.drawPath(shape);
    } else {
        painter.fillPath(shape, accent);
        if (!second) {
            painter.setPen(QPen(accent, 1));
            painter.drawPath(shape);
        }
    }
    // Painted over the fill; a press counts before hovering.
    if (hovered_ || pressed_) {
        QColor ink = accent;
        ink.setAlphaF(pressed_ ? 0.2 : 0.1);
        painter.fillPath(shape, ink);
    }

    if (showsSpinner()) {
        paintSpinner(painter, tile);
        return;
    }
    QColor text;
    if (focused)
        text = Qt::black;
    else if (fields_.textColour)
        text = *fields_.textColour;
    else
        text = second ? QColor(Qt::black) : QColor(Qt::white);
    QFont font = this->font();
    font.setPixelSize(fields_.fontSize > 0 ? fields_.fontSize : 20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(text);
    // Keeps a label too long for the tile inside its rounded shape.
    painter.setClipPath(shape);
    const QRectF textRect = tile.adjusted(12, 2, -12, -2);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, fields_.label);
}

void TileButton::tap() {
    // A press while the screen's request runs sends nothing.
    if (controller_ && controller_->busy())
        return;
    // The signal goes out before the callback, and the tile is still used afterwards, so a
    // directly connected slot must not delete it on the spot; deleteLater() fits here.
    emit tapped();
    if (fields_.onTap)
        fields_.onTap();
}

// Presses beside a shrunk or centred tile are left to the base class and do not start a tap.
void TileButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && tileRect().contains(event->position().toPoint())) {
        pressed_ = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TileButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        // Cleared before tap(), so the tile is no longer drawn pressed if the action takes long.
        // Letting go outside the tile ends the press without a tap.
        pressed_ = false;
        update();
        if (tileRect().contains(event->position().toPoint()))
            tap();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TileButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A held "Select" key repeats its key-down; the stroke taps once.
    const bool select = selectKeyTaps_ && event->key() == Qt::Key_Select && !event->isAutoRepeat();
    if (enter || select) {
        tap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The fill, text and spinner colours depend on the focus, so both focus changes repaint.
void TileButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TileButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TileButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void TileButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace tesk
