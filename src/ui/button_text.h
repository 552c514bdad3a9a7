#pragma once

#include <QString>

namespace tesk {

// A text for a button or a menu action that shows as it stands: on those "&" marks the next
// character as a keyboard shortcut and disappears, so every "&" is doubled ("Q&A" gives
// "Q&&A"). Remote and translated texts go through it on their way to a button or an action.
QString literalButtonText(QString text);

// What a button shows for its text: "&&" as one "&", a single "&" dropped. For buttons that paint
// their own label.
QString shownButtonText(const QString& text);

} // namespace tesk
