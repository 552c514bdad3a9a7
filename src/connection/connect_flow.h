#pragma once

#include <QPointer>
#include <QString>

#include <QCoroTask>

namespace tesk {

class HomeState;
class NodesModel;
class UserModel;

// One press of the connect button: connects (or disconnects) for a signed-in user or a record
// with plan time and traffic left, then shows the "connect" ad; offers the guest entry to a
// user without a record or plan time, and the account-required sheet to one without traffic.
// Nothing happens while no home screen is attached to the state.
QCoro::Task<> onConnectPressed(QPointer<HomeState> state);

// The connect/disconnect toggle on the home state. A press while it runs cancels a connection
// that does not count as connected yet and is otherwise ignored. Never fails; isBusy is cleared
// on every way out. With the home state gone, or no home screen attached to it, before it
// starts, it does nothing.
QCoro::Task<> toggleConnection(QPointer<HomeState> state, UserModel* users = nullptr);

// After a guest sign-in: with nothing selected and no automatic selection running, selects a
// node of the first region of the "free" tier silently. Completes when that selection ended.
QCoro::Task<> pickFreeRegionAfterGuestSignIn(NodesModel* nodes);

} // namespace tesk
