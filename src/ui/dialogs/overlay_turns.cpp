/*
 * Lets overlays cover the screens one at a time. waitForTurn() queues a caller, passTurn()
 * schedules a check on the event loop, and grant() serves the front of the queue if nothing covers
 * the screens. Overlays given to cover() are watched, and hiding or destroying one starts the next
 * check.
 */
#include "ui/dialogs/overlay_turns.h"

#include "ui/dialogs/dialog_host.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tesk {

OverlayTurns::OverlayTurns(std::function<bool()> dialogsOpen, QObject* parent)
    : QObject(parent), dialogsOpen_(std::move(dialogsOpen)) {}

OverlayTurns::~OverlayTurns() {
    // The queue is emptied before anyone is told, so code that runs on completion cannot disturb
    // the loop.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (Completer<bool>& waiter : waiters)
        waiter.complete(false);
}

Completer<bool> OverlayTurns::waitForTurn() {
    Completer<bool> turn;
    waiters_.push_back(turn);
    passTurn();
    return turn;
}

void OverlayTurns::cover(QWidget* overlay) {
    if (!overlay || overlays_.contains(overlay))
        return;
    overlays_ << QPointer<QWidget>(overlay);
    overlay->installEventFilter(this);
    connect(overlay, &QObject::destroyed, this, &OverlayTurns::passTurn);
}

bool OverlayTurns::isCovered() const {
    if (dialogsOpen_ && dialogsOpen_())
        return true;
    for (const QPointer<QWidget>& overlay : overlays_) {
        // isHidden() is true only for an overlay hidden itself; one under a hidden parent still
        // counts as covering.
        if (overlay && !overlay->isHidden())
            return true;
    }
    return false;
}

void OverlayTurns::passTurn() {
    // At most one check is pending, however many requests arrive before it runs.
    if (scheduled_ || waiters_.empty())
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &OverlayTurns::grant);
}

void OverlayTurns::grant() {
    scheduled_ = false;
    overlays_.removeAll(QPointer<QWidget>());
    if (waiters_.empty() || isCovered())
        return;
    Completer<bool> next = waiters_.front();
    // Removed before completing, so a caller that asks again at once joins the back of the queue.
    waiters_.pop_front();
    next.complete(true);
    // The next caller is asked a pass later, once this one showed its overlay (or nothing).
    passTurn();
}

bool OverlayTurns::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && overlays_.contains(qobject_cast<QWidget*>(watched)))
        passTurn();
    return QObject::eventFilter(watched, event);
}

QCoro::Task<bool> waitForOverlayTurn() {
    DialogHost* host = dialogHost();
    if (!host)
        co_return true;
    // The turns complete every waiter when they go, so the copy held here never parks.
    const Completer<bool> turn = host->turns().waitForTurn();
    co_return co_await turn;
}

void coverScreens(QWidget* overlay) {
    if (DialogHost* host = dialogHost())
        host->turns().cover(overlay);
}

} // namespace tesk
