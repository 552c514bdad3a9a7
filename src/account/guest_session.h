#pragma once

#include "account/user.h"
#include "account/user_model.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

// The remote switches and the local mark that decide whether a guest trial is offered.
struct GuestSwitches {
    // "guest_mode_status": guest sessions are offered at all.
    bool guestOn = false;
    // "guest_mode_repeat_status": a device that had a trial may take another.
    bool repeatAllowed = false;
    // Preference "guest": this installation had a trial, or the service refused one for it.
    bool usedBefore = false;

    // Whether the trial may be offered now.
    bool trialOffered() const { return guestOn && (!usedBefore || repeatAllowed); }
};

// The switches as the configuration and the preferences stand now.
GuestSwitches readGuestSwitches();
// Sets the preference "guest" (persisted without waiting).
void markGuestTrialUsed();

// Starts a guest session: the record is installed and saved, then listeners are notified. A
// failure is thrown as by throwAccountFailure, without a notification. No busy guard of its
// own: the caller keeps one.
QCoro::Task<> signInAsGuest(UserModel* model);

// What a refused guest session shows: a translation key for the service's known reasons, else
// the message unchanged. `marksUsed`: the refusal marks the trial as used on this device.
struct GuestRefusal {
    std::optional<QString> textKey;
    QString message;
    bool marksUsed = false;

    // The text in the current language.
    QString text() const;
};
GuestRefusal guestRefusalFor(const QString& message);

} // namespace tesk
