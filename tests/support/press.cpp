#include "support/press.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace tesk::test {

namespace {

// "QPushButton "submit"", the way a failure names a widget.
QString nameOf(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(widget->objectName());
    return text;
}

// The widget and its parents up to the window, innermost first.
QString pathOf(const QWidget* widget) {
    QString text = nameOf(widget);
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        text += QStringLiteral(" in ") + nameOf(parent);
    return text;
}

QString pointText(QPoint point) {
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

// A user scrolls to what they want to press: each scroll area around the target whose viewport
// does not show the point is scrolled to the target, the innermost first. One that shows it
// already keeps its place.
void scrollIntoView(QWidget* target, QPoint point) {
    for (QWidget* parent = target->parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(parent);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(target))
            continue;
        if (!area->viewport()->rect().contains(target->mapTo(area->viewport(), point)))
            area->ensureWidgetVisible(target, 0, 0);
    }
}

} // namespace

QString clickObstacle(QWidget* target, QPoint point) {
    if (!target)
        return QStringLiteral("no widget to click");
    if (!target->isVisible())
        return QStringLiteral("%1 is not visible").arg(pathOf(target));
    if (!target->rect().contains(point))
        return QStringLiteral("%1 of %2 lies outside its %3 by %4")
            .arg(pointText(point), nameOf(target))
            .arg(target->width())
            .arg(target->height());
    QWidget* window = target->window();
    const QPoint at = target->mapTo(window, point);
    if (!window->rect().contains(at))
        return QStringLiteral("%1 of %2 is %3 of its window, outside it")
            .arg(pointText(point), nameOf(target), pointText(at));
    // What QWidgetWindow does with a press: the deepest visible child there that takes mouse
    // events, or the window itself.
    QWidget* hit = window->childAt(at);
    if (!hit)
        hit = window;
    if (hit == target || target->isAncestorOf(hit))
        return {};
    return QStringLiteral("a click at %1 of %2 (%3 of its window) reaches %4")
        .arg(pointText(point), pathOf(target), pointText(at), pathOf(hit));
}

namespace {

// `point` unset: the target's centre, as laid out once the queued events are done.
bool clickAt(QWidget* target, std::optional<QPoint> point, Qt::MouseButton button,
             Qt::KeyboardModifiers modifiers) {
    if (!target) {
        qWarning("userClick: no widget to click");
        return false;
    }
    // What the user sees is the screen after the events already queued: a widget added to a shown
    // layout, for one, shows only then.
    const QPointer<QWidget> guard(target);
    QCoreApplication::processEvents();
    if (!guard) {
        qWarning("userClick: the widget went away before it could be clicked");
        return false;
    }
    QWidget* window = target->window();
    if (!window->isVisible())
        window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        qWarning("userClick: the window of %s is not exposed", qPrintable(nameOf(target)));
        return false;
    }
    const QPoint inTarget = point.value_or(target->rect().center());
    if (target->isVisible() && target->rect().contains(inTarget))
        scrollIntoView(target, inTarget);
    if (const QString obstacle = clickObstacle(target, inTarget); !obstacle.isEmpty()) {
        qWarning("userClick: %s", qPrintable(obstacle));
        return false;
    }
    const QPoint at = target->mapTo(window, inTarget);
    // QTest reads a null position as the window's centre.
    if (at.isNull()) {
        qWarning("userClick: the window's corner (0, 0) cannot be pressed; pick another point");
        return false;
    }
    const QPointer<QWindow> handle = window->windowHandle();
    QTest::mouseClick(handle, button, modifiers, at);
    return true;
}

} // namespace

bool userClick(QWidget* target, QPoint point, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers) {
    return clickAt(target, point, button, modifiers);
}

bool userClick(QWidget* target) {
    return clickAt(target, std::nullopt, Qt::LeftButton, {});
}

} // namespace tesk::test
