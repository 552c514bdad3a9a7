#include "ui/wrapped_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

// A line feed of the text starts a new line, as it does where Qt draws text itself.
QString withLineSeparators(QString text) {
    return text.replace(u'\n', QChar::LineSeparator);
}

struct LaidOut {
    qreal height = 0;
    int lines = 0;
    // Where the text left over after the last line allowed begins; -1 when none is left.
    int cutAt = -1;
    int lastLineStart = 0;
};

// Lays the text out at `width`, at most `maxLines` lines when that is above 0.
LaidOut layOut(QTextLayout& layout, int width, Qt::Alignment alignment, int maxLines) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(alignment & Qt::AlignHorizontal_Mask);
    layout.setTextOption(option);
    LaidOut result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (maxLines > 0 && result.lines == maxLines) {
            result.cutAt = line.textStart();
            // An empty line stands for nothing the reader misses.
            line.setLineWidth(0);
            break;
        }
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, result.height));
        result.height += line.height();
        result.lastLineStart = line.textStart();
        ++result.lines;
    }
    layout.endLayout();
    return result;
}

} // namespace

int wrappedTextHeight(const QFont& font, const QString& text, int width, int maxLines) {
    if (text.isEmpty())
        return QFontMetrics(font).height();
    QTextLayout layout(withLineSeparators(text), font);
    return int(std::ceil(layOut(layout, width, Qt::AlignLeft, maxLines).height));
}

bool wrappedTextIsCut(const QFont& font, const QString& text, int width, int maxLines) {
    if (text.isEmpty() || maxLines <= 0)
        return false;
    QTextLayout layout(withLineSeparators(text), font);
    return layOut(layout, width, Qt::AlignLeft, maxLines).cutAt >= 0;
}

void drawWrappedText(QPainter& painter, const QRect& area, Qt::Alignment alignment,
                     const QString& text, int maxLines) {
    if (text.isEmpty())
        return;
    const QString shown = withLineSeparators(text);
    QTextLayout layout(shown, painter.font());
    const LaidOut laid = layOut(layout, area.width(), alignment, maxLines);
    qreal top = area.top();
    if (alignment & Qt::AlignVCenter)
        top += (area.height() - laid.height) / 2;
    else if (alignment & Qt::AlignBottom)
        top += area.height() - laid.height;
    if (laid.cutAt < 0) {
        layout.draw(&painter, QPointF(area.left(), top));
        return;
    }
    // Every line but the last as laid out; the last one carries the rest, cut with an ellipsis.
    for (int i = 0; i + 1 < laid.lines; ++i)
        layout.lineAt(i).draw(&painter, QPointF(area.left(), top));
    const QTextLine last = layout.lineAt(laid.lines - 1);
    const QFontMetrics metrics(painter.font());
    QString rest = shown.mid(laid.lastLineStart);
    rest.replace(QChar::LineSeparator, u' ');
    const QString elided = metrics.elidedText(rest, Qt::ElideRight, area.width());
    const QRectF lineArea(area.left(), top + last.y(), area.width(), last.height());
    painter.drawText(lineArea, int(alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                     elided);
}

} // namespace tesk
