#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

namespace tesk::test {

// What a user reads on a label or a button: the name Qt's accessibility gives it, which it takes
// from the text as the widget renders it (markup rendered, "&&" as one "&", a shortcut's "&"
// dropped). A widget with an accessible name of its own reads that name.
inline QString shownText(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace tesk::test
