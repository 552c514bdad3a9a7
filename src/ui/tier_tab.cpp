/*
 * Paints one checkable tab and breaks its label into lines by hand, because the second line has to
 * end in an ellipsis when the rest does not fit. Checked state and focus only choose the colours,
 * the underline and the white plate; the button base class handles the input.
 */
#include "ui/tier_tab.h"

#include "ui/brand_theme.h"
#include "ui/button_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

namespace tesk {

TierTab::TierTab(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // Among tabs with the same parent, checking one unchecks the others, so they need a parent of
    // their own.
    setAutoExclusive(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // An ignored width lets a row share out its space whatever the hint says; the height always
    // allows for two lines.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont labelFont = font();
    labelFont.setPixelSize(14);
    setFont(labelFont);
}

QSize TierTab::sizeHint() const {
    return {80, QFontMetrics(font()).lineSpacing() * 2 + 16};
}

void TierTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandTheme& theme = currentBrandTheme();
    if (hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(rect().adjusted(2, 2, -2, -2), 6, 6);
    }
    QColor colour = isChecked() ? theme.accent() : theme.textColour();
    if (!isChecked())
        colour.setAlphaF(0.7);
    if (hasFocus())
        colour = Qt::black;
    painter.setPen(colour);
    painter.setFont(font());
    // At most two lines; the second is cut with an ellipsis.
    const QFontMetrics metrics(font());
    const QRect area = rect().adjusted(6, 4, -6, -6);
    QStringList lines;
    QString rest = shownButtonText(text());
    for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
        if (line == 1 || metrics.horizontalAdvance(rest) <= area.width()) {
            lines << metrics.elidedText(rest, Qt::ElideRight, area.width());
            break;
        }
        // Finds the longest start that fits, keeping at least one character so that the rest gets
        // shorter.
        int cut = rest.size();
        while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > area.width())
            --cut;
        // Looks one character past the cut, so a word that just fits stays whole: if "Premium"
        // fits out of "Premium nodes", the cut is 7 and the blank at 7 is found. With no blank
        // after the first character, the word is split at the cut.
        const int blank = rest.left(cut + 1).lastIndexOf(u' ');
        if (blank > 0)
            cut = blank;
        lines << rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    painter.drawText(area, Qt::AlignCenter, lines.join(u'\n'));
    if (isChecked())
        painter.fillRect(QRect(0, height() - 2, width(), 2), theme.accent());
}

} // namespace tesk
