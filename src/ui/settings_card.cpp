/*
 * Draws and drives one card of a settings list. The constructor lays out texts and a hidden arrow
 * in a row, and the setters then fill, colour or reveal those parts. The card paints its own
 * shadow, body and focus ring beneath the child widgets. Being tappable is a single flag that both
 * the mouse and the keyboard handler consult before they emit tapped().
 */
#include "ui/settings_card.h"

#include "ui/brand_theme.h"
#include "ui/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr qreal kRadius = 10;
// Pixels kept free under the card for its shadow; the layout's bottom margin and paintEvent must
// both allow for them.
constexpr int kShadow = 3;

// Black on the light cards of the brand with the light page, white on the dark ones.
QColor cardTextColour() {
    return currentBrandTheme().isSecondBrand() ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsCard"));
    auto* row = new QHBoxLayout(this);
    // The body ends kShadow above the widget's edge, so a bottom margin of 12 + 3 = 15 leaves 12
    // pixels inside the card, as at the top.
    row->setContentsMargins(16, 12, 12, 12 + kShadow);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("settingsCardTitle"));
    title_->setWordWrap(true);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("settingsCardSubtitle"));
    subtitle_->setWordWrap(true);
    subtitle_->hide();
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    arrow_ = new MaterialIconView(icons::kChevronRight, 24, cardTextColour(), this);
    arrow_->hide();
    row->addWidget(arrow_);
    setMinimumHeight(64);
    applyColours();
}

void SettingsCard::setTitle(const QString& title) {
    title_->setText(title);
}

// An invalid colour, the default, makes the subtitle take the title's colour. The colour is
// replaced on each call, so one set earlier does not carry over.
void SettingsCard::setSubtitle(const QString& subtitle, const QColor& colour) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    subtitleColour_ = colour;
    applyColours();
}

// Deletes the control set before; null just leaves the card without one. Index 1 lies between the
// texts and the arrow.
void SettingsCard::setTrailing(QWidget* control) {
    delete trailing_;
    trailing_ = control;
    if (control) {
        control->setParent(this);
        static_cast<QHBoxLayout*>(layout())->insertWidget(1, control, 0, Qt::AlignVCenter);
    }
}

void SettingsCard::setTappable(bool tappable, bool arrow) {
    tappable_ = tappable;
    arrow_->setVisible(tappable && arrow);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Focus comes by Tab and not by click, so clicking a card does not bring up the focus ring.
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
}

void SettingsCard::applyColours() {
    const QColor text = cardTextColour();
    title_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(text.name()));
    const QColor subtitle = subtitleColour_.isValid() ? subtitleColour_ : text;
    subtitle_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(subtitle.name(QColor::HexArgb)));
    arrow_->setColour(text);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(1, 0, -1, -kShadow);
    painter.setPen(Qt::NoPen);
    // Three faint layers, shifted down by 3, 2 and 1 pixels, overlap most next to the card: the
    // first pixel row below it gets all three, the last only one. The body is painted afterwards
    // and covers the rest.
    for (int step = kShadow; step > 0; --step) {
        painter.setBrush(QColor(0, 0, 0, 0x10));
        painter.drawRoundedRect(card.translated(0, step), kRadius, kRadius);
    }
    painter.setBrush(currentBrandTheme().palette().card);
    painter.drawRoundedRect(card, kRadius, kRadius);
    if (hasFocus()) {
        painter.setPen(QPen(currentBrandTheme().accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width of 1.5, which keeps the ring within the card's edge.
        painter.drawRoundedRect(card.adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    }
}

void SettingsCard::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the card cancels the tap.
    if (tappable_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        emit tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (tappable_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit tapped();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tesk
