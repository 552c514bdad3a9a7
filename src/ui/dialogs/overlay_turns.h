#pragma once

#include "core/completer.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <deque>
#include <functional>

class QWidget;

namespace tesk {

// What covers the screens (dialogs, overlay ads, guided tours) takes turns, so that one thing at a
// time asks for the user's attention and a tap lands on what the user sees on top. Dialogs open
// at once (a flow waits on their answer); the overlays that nobody waits on ask for their turn
// and come one after the other, in the order they asked, each once nothing else covers the
// screens.
class OverlayTurns : public QObject {
    Q_OBJECT
public:
    // `dialogsOpen` tells whether a dialog covers the screens.
    explicit OverlayTurns(std::function<bool()> dialogsOpen, QObject* parent = nullptr);
    // Waiters still queued get false: nothing will cover the screens any more.
    ~OverlayTurns() override;

    // Completes with true at the caller's turn: nothing covers the screens and every earlier
    // caller had its turn. The turn is given after the current frame, so a screen that asks while
    // it is being built is in place by then. A caller that shows nothing at its turn passes it on.
    Completer<bool> waitForTurn();
    // `overlay` covers the screens until it is hidden or destroyed.
    void cover(QWidget* overlay);
    bool isCovered() const;
    // Something stopped covering the screens: the next caller may go.
    void passTurn();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grant();

    std::function<bool()> dialogsOpen_;
    QList<QPointer<QWidget>> overlays_;
    std::deque<Completer<bool>> waiters_;
    bool scheduled_ = false;
};

// The turn on the process's dialog host; true at once without a host.
QCoro::Task<bool> waitForOverlayTurn();
// Marks `overlay` as covering the screens of the process's dialog host.
void coverScreens(QWidget* overlay);

} // namespace tesk
