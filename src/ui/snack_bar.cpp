/*
 * Shows a short message at the bottom of a window, at most one being current. showSnackBar picks
 * the window, schedules the previous bar for deletion, records the new one in a shared slot and
 * starts its timer. The bar is a child of that window and watches its resizes to keep its place.
 */
#include "ui/snack_bar.h"

#include "core/service_registry.h"
#include "ui/navigation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace tesk {
namespace {

// The one snack bar on screen; a new one replaces it.
struct SnackBarSlot {
    // Clears itself when the bar is destroyed, whether by its timer or with its window.
    QPointer<SnackBar> current;
};

QPointer<SnackBar>& currentSlot() {
    return registry().instance<SnackBarSlot>().current;
}

} // namespace

SnackBar::SnackBar(const QString& text, QWidget* root, QColor background)
    : QWidget(root), label_(new QLabel(text, this)), background_(background) {
    setObjectName(QStringLiteral("snackBar"));
    // Clicks pass through to whatever lies under the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setWordWrap(true);
    label_->setStyleSheet(QStringLiteral("color: white;"));
    QFont font = label_->font();
    font.setPixelSize(14);
    label_->setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label_);
    root->installEventFilter(this);
    place();
}

QString SnackBar::text() const {
    return label_->text();
}

// Keeps 12 pixels free at the left, right and bottom: in a 400 by 600 window a bar 48 high gets x
// 12, y 540 and width 376. The height follows from the width because the text wraps.
void SnackBar::place() {
    QWidget* root = parentWidget();
    if (!root)
        return;
    const int width = root->width() - 24;
    const int height =
        layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry(12, root->height() - height - 12, width, height);
    raise();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, background_);
}

SnackBar* showSnackBar(QWidget* context, const QString& text, std::chrono::milliseconds duration,
                       QColor background) {
    // The navigator's widget comes first; the window of `context` is only a fallback. With
    // neither, nothing is shown and the current bar stays.
    QWidget* root = navigatorContext();
    if (!root && context)
        root = context->window();
    if (!root)
        return nullptr;
    if (auto& current = currentSlot())
        current->deleteLater();
    auto* bar = new SnackBar(text, root, background);
    bar->show();
    currentSlot() = bar;
    QPointer<SnackBar> guard(bar);
    // The bar is the timer's context object, so a bar destroyed early takes its timer with it and
    // cannot cut short the one that replaced it.
    QTimer::singleShot(duration, bar, [guard] {
        if (guard)
            guard->deleteLater();
    });
    return bar;
}

SnackBar* currentSnackBar() {
    return currentSlot();
}

} // namespace tesk
