/*
 * Decides from remote switches and a local mark what is known about guest trials, runs the guest
 * sign-in on the user model, and turns refusal messages into displayable text. The sign-in neither
 * reads the switches nor sets the mark; callers combine these steps.
 */
#include "account/guest_session.h"

#include "account/account_change.h"
#include "account/account_requests.h"
#include "api/api_client.h"
#include "core/async.h"
#include "core/flags.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/stored_keys.h"

#include <QPointer>

namespace tesk {
namespace {

bool remoteFlag(const char* key) {
    return parseFlag(remoteConfigValue(key).value_or(QString()));
}

} // namespace

GuestSwitches readGuestSwitches() {
    GuestSwitches switches;
    switches.guestOn = remoteFlag("guest_mode_status");
    switches.repeatAllowed = remoteFlag("guest_mode_repeat_status");
    try {
        switches.usedBefore = currentPreferences()->getBoolPreference(keys::guest).value_or(false);
    } catch (const PreferenceTypeError&) {
        // A stored value of another type counts as no earlier trial instead of failing the read.
        switches.usedBefore = false;
    }
    return switches;
}

void markGuestTrialUsed() {
    detach(currentPreferences()->setPreference(keys::guest, true));
}

QCoro::Task<> signInAsGuest(UserModel* model) {
    // The model may be destroyed while a request is awaited; the QPointer then turns null, where
    // the raw pointer would dangle.
    QPointer<UserModel> self(model);
    std::exception_ptr failure;
    bool installed = false;
    try {
        User user = co_await requestGuestUser(accountClient());
        if (self) {
            self->setUser(user);
            co_await self->saveUser(user);
            // Checked again because saving suspends too, and the model may have gone since the
            // first check.
            installed = !self.isNull();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throwAccountFailure(self, failure, false);
    // The request succeeded but the model is gone, so there is nothing left to notify; throwing
    // here also keeps the next line from using a null pointer.
    if (!installed)
        throw HandledFailure();
    self->notifyListeners();
}

QString GuestRefusal::text() const {
    return textKey ? translate(*textKey) : message;
}

// Messages are compared whole and case-sensitively; one that matches nothing gets no key, so
// text() returns it unchanged.
GuestRefusal guestRefusalFor(const QString& message) {
    GuestRefusal refusal;
    refusal.message = message;
    if (message == QLatin1String("not connect redis") ||
        message == QLatin1String("not found pid") || message == QLatin1String("record not found"))
        refusal.textKey = QStringLiteral("guest_mode_off_msg");
    else if (message == QLatin1String("invalid client ip") ||
             message == QLatin1String("invalid request"))
        refusal.textKey = QStringLiteral("guest_mode_limit_reached");
    else if (message == QLatin1String("over limit guest")) {
        refusal.textKey = QStringLiteral("guest_mode_limit_reached");
        // Only this refusal uses up the trial; the two "invalid" messages above show the same text
        // but leave the mark alone.
        refusal.marksUsed = true;
    }
    return refusal;
}

} // namespace tesk
