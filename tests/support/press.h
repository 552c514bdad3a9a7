#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace tesk::test {

// Clicks `target` the way a user does: at `point` of it (its centre unless given), as a press and
// release of its top-level window at the mapped position, so that Qt's hit-testing picks the
// receiver. A view stacked above the target, or a target that lets presses through, then fails
// the test as it fails a user, where a click sent to the widget object would pass.
//
// The events already queued run first (a widget added to a shown layout shows only then), the
// window is shown and exposed, and a target that a scroll area keeps out of view is scrolled to,
// as a user scrolls to it. False, with the reason as a warning, when the target is
// not visible or the point lies outside it or the window, or when the widget the window finds at
// that point is neither the target nor inside it; nothing is pressed then. Use as
// `QVERIFY(userClick(button))`.
[[nodiscard]] bool userClick(QWidget* target, QPoint point, Qt::MouseButton button = Qt::LeftButton,
                             Qt::KeyboardModifiers modifiers = {});
[[nodiscard]] bool userClick(QWidget* target);

// Why a click at `point` of `target` would not reach it, or an empty text when it would: the
// check userClick makes before it presses, for a test that states that something is covered.
QString clickObstacle(QWidget* target, QPoint point);

} // namespace tesk::test
