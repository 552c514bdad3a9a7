/*
 * Holds a tappable link line and a helper that measures where a view lies in its window. A tap on
 * the line first emits opened() and then starts opening the link as a detached task, so the signal
 * reports the tap and not its success.
 */
#include "ui/shared_views.h"

#include "core/async.h"
#include "ui/link_opening.h"

#include <QMouseEvent>

namespace tesk {

BulletLinkRow::BulletLinkRow(const QString& link, const QColor& colour, QWidget* parent)
    : QLabel(parent), link_(link) {
    setObjectName(QStringLiteral("bulletLinkRow"));
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    const QString css = QStringLiteral("rgba(%1,%2,%3,%4)")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(colour.alphaF());
    // The link is escaped because the label renders rich text. Both values go into one arg() call,
    // so a "%1" inside the link is not replaced in turn.
    setText(QStringLiteral("<span style=\"color:%1\">• </span><span style=\"color:%1; "
                           "text-decoration: underline;\">%2</span>")
                .arg(css, link.toHtmlEscaped()));
    setCursor(Qt::PointingHandCursor);
}

void BulletLinkRow::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    emit opened(link_);
    OpenLinkOptions options;
    options.eventName = QString();
    options.linkContext = this;
    detach(openLinkOrRoute(link_, std::move(options)));
}

std::optional<QRect> renderBoxOf(const QWidget* view) {
    try {
        if (!view || !view->isVisible() || view->size().isEmpty())
            return std::nullopt;
        // For a view that is itself a window, the box starts at (0, 0).
        const QWidget* window = view->window();
        return QRect(view->mapTo(window, QPoint(0, 0)), view->size());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tesk
