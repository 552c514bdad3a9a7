#pragma once

#include "ui/brand_theme.h"

#include <QColor>
#include <QMargins>
#include <QPushButton>

#include <optional>

namespace tesk {

struct BorderSide {
    QColor colour = Qt::transparent;
    qreal width = 0;
    bool visible() const { return width > 0 && colour.alpha() > 0; }
    bool operator==(const BorderSide&) const = default;
};

// A 1-wide solid border in the product accent 0xFF0EBA6C.
BorderSide accentBorderSide();

// A button's look in each state. A focused button (keyboard focus) shows the focused colours
// and border; otherwise the plain colours and, when disabled, the disabled border.
struct ButtonStyle {
    QColor background;
    QColor foreground;
    QColor focusedBackground;
    QColor focusedForeground;
    BorderSide border;
    BorderSide focusedBorder;
    BorderSide disabledBorder;
    int minimumWidth = 0;
    bool fullWidth = false;
    int minimumHeight = 0;
    ButtonShape shape;
    QMargins padding{16, 0, 16, 0};
    QColor pressedInk;
    // Text of the label; a size of 0 keeps the widget's font.
    int fontPixelSize = 0;
    bool boldLabel = false;
    // Where the label sits; a label wider than the button wraps onto further lines.
    Qt::Alignment labelAlignment = Qt::AlignCenter;

    struct Resolved {
        QColor background;
        QColor foreground;
        BorderSide border;
    };
    Resolved resolve(bool focused, bool enabled) const;
};

struct MinimumButtonSize {
    bool fullWidth = false;
    int width = 0;
    int height = 0;
    static MinimumButtonSize fullWidthBy(int height) { return {true, 0, height}; }
};

// The state-dependent button style: focused -- white background, black foreground, `side` as
// border, no ink; otherwise the given colours with a 1-wide border: grey 0xFF9E9E9E when
// disabled, else 0xFF0EBA6C for the product brand and transparent for the second. No elevation
// in any state.
ButtonStyle buildButtonStyle(const BrandTheme& brand, const QColor& background,
                             const QColor& foreground, const BorderSide& side,
                             MinimumButtonSize minimumSize, ButtonShape shape,
                             std::optional<QMargins> padding = std::nullopt);

// Highlight buttons: the palette's highlight background, text on the accent, the brand's button
// shape, full width by 50, and a 1-wide transparent border in every state.
ButtonStyle primaryButtonStyle(const BrandTheme& brand);

// The home footer cards: at least 42 high, 10 by 5 inside, the focused border 1.7 wide in the
// accent. The product brand's are night blue pills with white text, the second brand's white
// with black text and corners of radius 8.
ButtonStyle cardButtonStyle(const BrandTheme& brand);

// The app theme's filled buttons and text buttons.
ButtonStyle filledButtonStyle(const BrandTheme& brand);
ButtonStyle textButtonStyle(const BrandTheme& brand);

// A push button painted by a ButtonStyle. Only the keyboard gives it focus (a click does not),
// and Enter or numpad Enter runs it while it has the focus.
class StyledButton : public QPushButton {
    Q_OBJECT
public:
    StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent = nullptr);

    const ButtonStyle& buttonStyle() const { return style_; }
    void setButtonStyle(const ButtonStyle& style);
    // The colours and border the button shows now.
    ButtonStyle::Resolved currentLook() const;

    // As wide as its label on one line; narrower, the label wraps and the button grows in height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyFont();
    QSize oneLineHint() const;
    // The room of the label at a button width, beside the icon.
    int labelWidthAt(int width) const;
    bool labelFitsOneLine(int width) const;

    ButtonStyle style_;
    bool hovered_ = false;
    // The height the label wanted at the last width, to tell the layout when it changes.
    int wrappedHeight_ = 0;
};

} // namespace tesk
