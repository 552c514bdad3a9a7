/*
 * Turns brand palettes into button styles and paints push buttons from them. A StyledButton keeps
 * its own copy of its style, so a brand change reaches it only through setButtonStyle. Focus and
 * enabled state pick the colours and border; background, ink, border, icon and label are then
 * painted in that order. The size methods and the painting share one test of whether the label
 * fits on a line, so the height asked for agrees with the way the label is drawn.
 */
#include "ui/button_style.h"

#include "ui/button_text.h"
#include "ui/wrapped_text.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace tesk {
namespace {

const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);

} // namespace

BorderSide accentBorderSide() {
    return {QColor::fromRgba(0xFF0EBA6C), 1};
}

// Being disabled wins over focus: a disabled button shows the plain colours and the disabled
// border even while it holds the focus.
ButtonStyle::Resolved ButtonStyle::resolve(bool focused, bool enabled) const {
    if (focused && enabled)
        return {focusedBackground, focusedForeground, focusedBorder};
    return {background, foreground, enabled ? border : disabledBorder};
}

ButtonStyle buildButtonStyle(const BrandTheme& brand, const QColor& background,
                             const QColor& foreground, const BorderSide& side,
                             MinimumButtonSize minimumSize, ButtonShape shape,
                             std::optional<QMargins> padding) {
    ButtonStyle style;
    style.background = background;
    style.foreground = foreground;
    style.focusedBackground = Qt::white;
    style.focusedForeground = Qt::black;
    style.focusedBorder = side;
    style.border = brand.isSecondBrand() ? BorderSide{Qt::transparent, 1} : accentBorderSide();
    style.disabledBorder = {kGrey, 1};
    style.fullWidth = minimumSize.fullWidth;
    style.minimumWidth = minimumSize.width;
    style.minimumHeight = minimumSize.height;
    style.shape = shape;
    // Without a padding argument the default of ButtonStyle stays: 16 on the left and right, 0
    // above and below.
    if (padding)
        style.padding = *padding;
    // The focused look has no ink of its own; pressing shows the brand's ink.
    style.pressedInk = brand.palette().pressedInk;
    return style;
}

ButtonStyle primaryButtonStyle(const BrandTheme& brand) {
    const BrandPalette& palette = brand.palette();
    const BorderSide none{Qt::transparent, 1};
    ButtonStyle style = buildButtonStyle(brand, palette.highlightButton, palette.textOnAccent, none,
                                         MinimumButtonSize::fullWidthBy(50), palette.buttonShape);
    // Replaces the brand border and the disabled grey that buildButtonStyle has set. A transparent
    // side counts as not visible, so paintEvent neither draws it nor insets the shape for it.
    style.border = none;
    style.focusedBorder = none;
    style.disabledBorder = none;
    return style;
}

ButtonStyle cardButtonStyle(const BrandTheme& brand) {
    const bool second = brand.isSecondBrand();
    return buildButtonStyle(
        brand, second ? QColor(Qt::white) : QColor::fromRgba(0xFF1F3044),
        second ? QColor(Qt::black) : QColor(Qt::white), {brand.accent(), 1.7}, {false, 0, 42},
        second ? ButtonShape::rounded(8) : ButtonShape::stadium(), QMargins(10, 5, 10, 5));
}

ButtonStyle filledButtonStyle(const BrandTheme& brand) {
    const BrandPalette& palette = brand.palette();
    return buildButtonStyle(brand, palette.accent, palette.textOnAccent, {palette.accent, 1.7},
                            MinimumButtonSize::fullWidthBy(50), palette.buttonShape);
}

ButtonStyle textButtonStyle(const BrandTheme& brand) {
    const BrandPalette& palette = brand.palette();
    // The borders keep their default width of 0, so a text button has no outline in any state.
    ButtonStyle style;
    style.background = Qt::transparent;
    style.foreground = palette.accent;
    // The accent at alpha 0x1F, 31 of 255, which is a tint of about 12%.
    style.focusedBackground =
        QColor(palette.accent.red(), palette.accent.green(), palette.accent.blue(), 0x1F);
    style.focusedForeground = palette.accent;
    style.shape = ButtonShape::rounded(4);
    style.padding = {8, 0, 8, 0};
    style.minimumHeight = 36;
    style.pressedInk = palette.pressedInk;
    return style;
}

StyledButton::StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    applyFont();
    setSizePolicy(style_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Fixed);
}

// A new style can change font, padding and minimum size, so the layout has to be told as well as
// the painting.
void StyledButton::setButtonStyle(const ButtonStyle& style) {
    style_ = style;
    applyFont();
    setSizePolicy(style_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  QSizePolicy::Fixed);
    updateGeometry();
    update();
}

void StyledButton::applyFont() {
    QFont f = font();
    if (style_.fontPixelSize > 0)
        f.setPixelSize(style_.fontPixelSize);
    f.setBold(style_.boldLabel);
    setFont(f);
}

ButtonStyle::Resolved StyledButton::currentLook() const {
    return style_.resolve(hasFocus(), isEnabled());
}

// The size with the whole label on one line. With padding 8 on each side, a label 100 wide needs
// 116, or 140 with an icon 16 wide and its gap of 8. The height adds 12 to the font height and
// padding: a font 17 high gives 29, so a minimum height of 36 wins.
QSize StyledButton::oneLineHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(shownButtonText(text())) + style_.padding.left() +
                style_.padding.right();
    if (!icon().isNull())
        width += iconSize().width() + 8;
    const int height = std::max(style_.minimumHeight, metrics.height() + style_.padding.top() +
                                                          style_.padding.bottom() + 12);
    return {std::max(width, style_.minimumWidth), height};
}

QSize StyledButton::sizeHint() const {
    // A layout that fixes the height to the hint (a fixed vertical policy) still leaves room for
    // the wrapped label at the width the button has now.
    const QSize hint = oneLineHint();
    // The hinted width stays that of the single line even while the label is wrapped, so a layout
    // that gains room can widen the button back to one line. A width of 0 has no meaningful
    // wrapping and is skipped.
    if (width() > 0 && !labelFitsOneLine(width()))
        return {hint.width(), heightForWidth(width())};
    return hint;
}

// Leaves the label out of the minimum width, which lets a layout squeeze the button below its
// label; the label then wraps.
QSize StyledButton::minimumSizeHint() const {
    const QSize hint = oneLineHint();
    return {std::max(style_.minimumWidth, 0), hint.height()};
}

// Never below 1, so the wrapping always gets a positive width: a button 20 wide with 16 of padding
// on each side would otherwise give -12.
int StyledButton::labelWidthAt(int width) const {
    int room = width - style_.padding.left() - style_.padding.right();
    if (!icon().isNull())
        room -= iconSize().width() + 8;
    return std::max(1, room);
}

bool StyledButton::labelFitsOneLine(int width) const {
    return QFontMetrics(font()).horizontalAdvance(shownButtonText(text())) <= labelWidthAt(width);
}

int StyledButton::heightForWidth(int width) const {
    const int oneLine = oneLineHint().height();
    if (labelFitsOneLine(width))
        return oneLine;
    // A height in pixels, not a count of lines. The same 12 as in oneLineHint is added, so a text
    // 60 high without vertical padding asks for 72.
    const int lines = wrappedTextHeight(font(), shownButtonText(text()), labelWidthAt(width));
    return std::max({oneLine, style_.minimumHeight,
                     lines + style_.padding.top() + style_.padding.bottom() + 12});
}

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonStyle::Resolved look = currentLook();
    const QRectF area = QRectF(rect());
    // A pen is centred on its path, so the shape moves in by half the border width to keep the
    // stroke inside the widget: 0.85 for a border of 1.7.
    const qreal inset = look.border.visible() ? look.border.width / 2 : 0;
    const QRectF shapeRect = area.adjusted(inset, inset, -inset, -inset);
    // Capped at half the height, so a radius of 8 becomes 6 on a shape 12 high.
    const qreal radius =
        std::min(style_.shape.radiusFor(shapeRect.height()), shapeRect.height() / 2);
    QPainterPath path;
    path.addRoundedRect(shapeRect, radius, radius);
    if (style_.shape.squareLeft) {
        // The left half squared off: the rounded outline united with a rectangle over its left.
        QPainterPath left;
        left.addRect(shapeRect.adjusted(0, 0, -shapeRect.width() / 2, 0));
        path = path.united(left);
    }
    painter.fillPath(path, look.background);
    // Pressed ink takes precedence over the hover tint. The tint is the foreground at alpha 0x14,
    // about 8%, and is left out on focused and disabled buttons.
    if (isDown() && style_.pressedInk.alpha() > 0)
        painter.fillPath(path, style_.pressedInk);
    else if (hovered_ && isEnabled() && !hasFocus())
        painter.fillPath(path, QColor(look.foreground.red(), look.foreground.green(),
                                      look.foreground.blue(), 0x14));
    if (look.border.visible()) {
        QPen pen(look.border.colour, look.border.width);
        painter.setPen(pen);
        painter.drawPath(path);
    }
    QColor textColour = look.foreground;
    // Multiplies the alpha instead of setting it, so a colour that is already translucent fades
    // further: 0.5 becomes 0.19.
    if (!isEnabled())
        textColour.setAlphaF(textColour.alphaF() * 0.38);
    const QRect content = rect().marginsRemoved(style_.padding);
    painter.setPen(textColour);
    painter.setFont(font());
    // The label as a button shows its text: "&&" is one "&".
    const QString label = shownButtonText(text());
    const bool oneLine = labelFitsOneLine(width());
    if (icon().isNull()) {
        if (oneLine)
            painter.drawText(content, style_.labelAlignment | Qt::TextSingleLine, label);
        else
            drawWrappedText(painter, content, style_.labelAlignment, label);
        return;
    }
    const QSize iconArea = iconSize();
    const int gap = label.isEmpty() ? 0 : 8;
    // A wrapped label counts as the full room beside the icon, so the group fills the content and
    // starts at its left edge.
    const int textWidth =
        oneLine ? QFontMetrics(font()).horizontalAdvance(label) : labelWidthAt(width());
    const int total = iconArea.width() + gap + textWidth;
    // Centres icon, gap and label as one group: 16 + 8 + 76 in a content 200 wide starts 50 in. A
    // group wider than the content starts at the left edge instead of before it. The style's label
    // alignment is not used beside an icon.
    int x = content.left() + std::max(0, (content.width() - total) / 2);
    const int iconY = content.top() + (content.height() - iconArea.height()) / 2;
    icon().paint(&painter, QRect(QPoint(x, iconY), iconArea));
    x += iconArea.width() + gap;
    // QRect::right() is left + width - 1, hence the 1 added back.
    const QRect textArea(x, content.top(), content.right() - x + 1, content.height());
    if (oneLine)
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
    else
        drawWrappedText(painter, textArea, Qt::AlignVCenter | Qt::AlignLeft, label);
}

void StyledButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            click();
        // Accepted even when nothing was clicked, so the key does not travel on to a parent such
        // as a dialog, which could press its default button.
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void StyledButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void StyledButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    const int wanted = heightForWidth(width());
    // Only a changed height is reported. Reporting on every resize would invalidate the layout
    // again each time, while this settles once the height for the given width is stable.
    if (wanted != wrappedHeight_) {
        wrappedHeight_ = wanted;
        updateGeometry();
    }
}

} // namespace tesk
