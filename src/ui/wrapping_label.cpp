/*
 * Sizes and paints a label through the shared wrapped-text functions instead of QLabel's own text
 * drawing. heightForWidth and paintEvent pass on the same font, text and line limit, so the height
 * a layout reserves fits the lines drawn. Margins come off the width before measuring and go back
 * onto the result.
 */
#include "ui/wrapping_label.h"

#include "ui/wrapped_text.h"

#include <QPainter>

#include <algorithm>

namespace tesk {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingLabel::setMaximumLines(int lines) {
    // A negative limit becomes 0, which means no limit.
    maximumLines_ = std::max(0, lines);
    // The limit changes heightForWidth, so the layout must ask again; the repaint covers an
    // unchanged size.
    updateGeometry();
    update();
}

QSize WrappingLabel::marginsSize() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

QSize WrappingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()),
                 wrappedTextHeight(font(), text(), QWIDGETSIZE_MAX)) +
           marginsSize();
}

QSize WrappingLabel::minimumSizeHint() const {
    // A few characters wide; the height follows the width through heightForWidth.
    const QFontMetrics metrics(font());
    return QSize(std::min(metrics.averageCharWidth() * 4, sizeHint().width()),
                 metrics.height() + marginsSize().height());
}

int WrappingLabel::heightForWidth(int width) const {
    const QSize margins = marginsSize();
    return wrappedTextHeight(font(), text(), width - margins.width(), maximumLines_) +
           margins.height();
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A border a style sheet gives the label (a table cell's rule) stays.
    drawFrame(&painter);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    drawWrappedText(painter, contentsRect(), alignment(), text(), maximumLines_);
}

} // namespace tesk
