#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace tesk {

// Texts laid out to a width: lines break between words and, where a single word (an address, a
// long compound) is wider than the line, inside it, so no text is ever wider than its room.
// With a line limit (above 0) the last line allowed ends in an ellipsis when text is left over.

// The height the text takes at `width`; the height of one line for an empty text.
int wrappedTextHeight(const QFont& font, const QString& text, int width, int maxLines = 0);

// Whether the text needs more than `maxLines` lines at `width`.
bool wrappedTextIsCut(const QFont& font, const QString& text, int width, int maxLines);

// Draws the text in `area` with the painter's pen, the lines aligned horizontally and the block
// vertically as `alignment` says.
void drawWrappedText(QPainter& painter, const QRect& area, Qt::Alignment alignment,
                     const QString& text, int maxLines = 0);

} // namespace tesk
