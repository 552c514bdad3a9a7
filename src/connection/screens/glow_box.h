#pragma once

#include <QColor>
#include <QMargins>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QPainter;
class QPainterPath;
class QVariantAnimation;

namespace tesk {

// One soft shadow around a box: the box's shape grown by `spread`, moved by `offset` and blurred
// by `blur` (a Gaussian whose sigma is blur * 0.57735 + 0.5, as design tools measure it).
struct Glow {
    QColor colour = Qt::transparent;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;

    bool operator==(const Glow&) const = default;
    // The glow part way from `from` to `to` (0 gives `from`, 1 gives `to`); colours mix per
    // channel, alpha included.
    static Glow lerp(const Glow& from, const Glow& to, qreal t);
};

// A box of a fixed size with a fill colour, a corner radius and a glow, holding one child centred
// in it. A new fill colour or glow fades in over 300 ms (linear) from what is shown. A widget
// cannot paint outside itself, so the widget is larger than the box by `glowMargin` on every side
// and the glow is drawn in that margin; a layout may let neighbours overlap the margin. The glow
// is drawn round (a box whose corner radius is half its side, as the connect button's is).
class AnimatedGlowBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 300;

    AnimatedGlowBox(QSizeF boxSize, qreal glowMargin, QWidget* parent = nullptr);

    QSizeF boxSize() const { return boxSize_; }
    qreal glowMargin() const { return glowMargin_; }
    // The box inside the widget.
    QRectF boxRect() const;

    void setBoxSize(QSizeF size);
    void setInnerSpacing(const QMargins& spacing);
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return cornerRadius_; }
    void setFillColour(const QColor& colour);
    QColor fillColour() const { return fillTo_; }
    // Fades from the glow shown now to `glow`.
    void setGlow(const Glow& glow);
    // The glow the box moves to, and the one it shows at this moment.
    Glow glow() const { return glowTo_; }
    Glow shownGlow() const;
    bool fading() const;

    // Replaces the child (the previous one is deleted); none leaves the box empty.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The box's shape in widget coordinates.
    QPainterPath boxPath() const;

private:
    void startFade();
    QColor shownFill() const;
    void paintGlow(QPainter& painter, const Glow& glow);
    void relayout();

    QSizeF boxSize_;
    qreal glowMargin_;
    qreal cornerRadius_ = 0;
    QMargins innerSpacing_;
    QColor fillFrom_ = Qt::transparent;
    QColor fillTo_ = Qt::transparent;
    Glow glowFrom_;
    Glow glowTo_;
    qreal progress_ = 1;
    QVariantAnimation* fade_;
    QPointer<QWidget> child_;
    // The glow drawn last, kept while the glow does not change (a ring spinning above it repaints
    // often).
    QPixmap glowCache_;
    Glow cachedGlow_;
};

// A transparent round tap area with a glow, holding the connection ring. Tapping anywhere in its
// round area, or Enter, Return or Space while it has the keyboard focus, announces a tap.
// Only the keyboard gives it the focus, as with the screens' other buttons.
class RoundGlowButton : public AnimatedGlowBox {
    Q_OBJECT
public:
    // The glow of the connected look (blur 30, spread 70) stays inside this margin.
    static constexpr qreal kDefaultGlowMargin = 110;

    explicit RoundGlowButton(qreal diameter = 150, qreal glowMargin = kDefaultGlowMargin,
                             QWidget* parent = nullptr);

    // Whether `point` (widget coordinates) is inside the round area.
    bool hitsArea(const QPointF& point) const;

signals:
    // A tap in the round area, or Enter, Return or Space with the focus; none while disabled.
    void tapped();
    void focusChanged(bool focused);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool pressed_ = false;
};

} // namespace tesk
