#pragma once

#include "ui/dialogs/dialog_host.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <memory>

namespace tesk {

// What the guest offer needs of the home screen. The home screen implements it and lives as long
// as its view: the flow touches it only while `homeView()` is still alive.
class GuestOfferHome {
public:
    virtual ~GuestOfferHome();

    virtual QWidget* homeView() = 0;
    // A guest start is under way.
    virtual bool guestBusy() const = 0;
    virtual void setGuestBusy(bool busy) = 0;

    // The home screen's guest dialogs (guest_dialogs.h); each completes with the dialog's answer.
    // Trial: "guest", "login", "code" or none.
    virtual QCoro::Task<DialogResult> showGuestTrialDialog();
    // A guest whose session is over: true (registration), "login" or none.
    virtual QCoro::Task<DialogResult> showGuestStatusDialog();
    // A refused guest start with the text to show: true, "login" or none.
    virtual QCoro::Task<DialogResult> showGuestFailureDialog(QString message);
    virtual QCoro::Task<DialogResult> showGuestOffDialog();
    virtual QCoro::Task<DialogResult> showGuestSuccessDialog();

    // The forced node reload of a new guest session; completes when the list is loaded. The
    // home screen adds its pick of a free node when none is selected.
    virtual QCoro::Task<> reloadNodesForGuest();
};

// One guest start, from the busy flag to the end of its progress dialog: both end exactly once,
// on every way out (success, refusal, guest mode off, a forced sign-out, the home screen gone).
class GuestStart {
public:
    GuestStart(GuestOfferHome* home, bool connectAfter);
    ~GuestStart();
    GuestStart(const GuestStart&) = delete;
    GuestStart& operator=(const GuestStart&) = delete;

    // The home screen while it is shown, else null.
    GuestOfferHome* home() const;
    bool connectAfter() const { return connectAfter_; }
    // Clears the busy flag (while the home screen is shown) and closes the progress dialog.
    void end();

private:
    GuestOfferHome* home_;
    QPointer<QWidget> view_;
    bool connectAfter_;
    DialogHandle progress_;
    bool ended_ = false;
};

// The home screen's guest offer, from the connect button (`connectAfter`) or its guest entry:
// refreshes the configuration behind the progress dialog, then offers the trial, or sends the
// user towards an account when guests are off or the trial is used up.
QCoro::Task<> offerGuestMode(GuestOfferHome* home, bool connectAfter = false);
// The guest status dialog; its sign-up or sign-in answer opens that screen.
QCoro::Task<> showGuestStatus(GuestOfferHome* home);
// The trial's "guest" choice: one guest start at a time.
QCoro::Task<> startGuestMode(GuestOfferHome* home, bool connectAfter = false);
// The two endings of a guest start.
QCoro::Task<> handleGuestError(std::shared_ptr<GuestStart> start, std::exception_ptr error);
QCoro::Task<> onGuestSignedIn(std::shared_ptr<GuestStart> start);

} // namespace tesk
