/*
 * Runs the guest offer from the refreshed switches to a started or refused guest session.
 * offerGuestMode decides between the trial dialog, the guest status and the account sheet; the
 * "guest" answer leads to startGuestMode, which ends in onGuestSignedIn or handleGuestError. A
 * shared GuestStart holds the busy flag and the progress dialog for the length of one attempt. The
 * home screen can vanish during an await, so its view is tracked by a QPointer and checked before
 * the screen is used again.
 */
#include "account/screens/guest_offer.h"

#include "account/account_peers.h"
#include "account/guest_session.h"
#include "account/screens/account_required_sheet.h"
#include "account/screens/failure_to_show.h"
#include "account/screens/guest_dialogs.h"
#include "account/user_model.h"
#include "api/remote_config.h"
#include "api/remote_content.h"
#include "connection/nodes_model.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/logging.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/navigation.h"

namespace tesk {
namespace {

// `value` is 1 for a started guest session and 0 for a refused one, whose error message goes into
// `type`. The event is detached, so the flow does not wait for it.
void recordGuestEvent(int value, std::optional<QString> type = std::nullopt) {
    auto analytics = registry().get<AnalyticsService>();
    if (!analytics)
        return;
    Json parameters = {{"value", value}};
    if (type)
        parameters["type"] = toStd(*type);
    detach(analytics->logEvent(QStringLiteral("guest_mode"), std::move(parameters)));
}

// The answers of the guest dialogs that lead to an account: true is registration.
void followAccountChoice(QWidget* context, const DialogResult& result) {
    if (isConfirmed(result)) {
        navigateTo(QStringLiteral("code"), context);
        return;
    }
    // The type is checked first because a QVariant of another type could also convert to a string.
    // Other strings, and no answer, open nothing.
    if (result && result->typeId() == QMetaType::QString) {
        const QString route = result->toString();
        if (route == QLatin1String("login") || route == QLatin1String("code"))
            navigateTo(route, context);
    }
}

} // namespace

GuestOfferHome::~GuestOfferHome() = default;

// This and the next four hand on the task of showDialog; being virtual, they let a home screen
// show something else.
QCoro::Task<DialogResult> GuestOfferHome::showGuestTrialDialog() {
    return showDialog(buildGuestTrialDialog());
}

QCoro::Task<DialogResult> GuestOfferHome::showGuestStatusDialog() {
    return showDialog(buildGuestStatusDialog());
}

QCoro::Task<DialogResult> GuestOfferHome::showGuestFailureDialog(QString message) {
    return showDialog(buildGuestFailureDialog(message));
}

QCoro::Task<DialogResult> GuestOfferHome::showGuestOffDialog() {
    return showDialog(buildGuestOffDialog());
}

QCoro::Task<DialogResult> GuestOfferHome::showGuestSuccessDialog() {
    return showDialog(buildGuestSuccessDialog());
}

QCoro::Task<> GuestOfferHome::reloadNodesForGuest() {
    if (auto nodes = registry().get<NodesModel>())
        co_await nodes->loadNodes(std::nullopt, true);
}

// The view is remembered apart from the raw `home` pointer, because only the QPointer can tell
// later that the screen is gone.
GuestStart::GuestStart(GuestOfferHome* home, bool connectAfter)
    : home_(home), view_(home ? home->homeView() : nullptr), connectAfter_(connectAfter) {
    if (home_)
        home_->setGuestBusy(true);
    progress_ = showProgressDialog();
}

GuestStart::~GuestStart() {
    end();
}

// Ask again after each await; a pointer obtained before it may be stale.
GuestOfferHome* GuestStart::home() const {
    return view_ ? home_ : nullptr;
}

void GuestStart::end() {
    if (ended_)
        return;
    // Set before anything else, so that the destructor does not repeat the work. Once the busy
    // flag is cleared a new start may set it, and a late second call from the old one would clear
    // it wrongly.
    ended_ = true;
    if (GuestOfferHome* shown = home())
        shown->setGuestBusy(false);
    progress_.close();
}

QCoro::Task<> showGuestStatus(GuestOfferHome* home) {
    if (!home)
        co_return;
    QPointer<QWidget> view(home->homeView());
    const DialogResult result = co_await home->showGuestStatusDialog();
    if (view)
        followAccountChoice(view, result);
}

QCoro::Task<> offerGuestMode(GuestOfferHome* home, bool connectAfter) {
    if (!home)
        co_return;
    QPointer<QWidget> view(home->homeView());
    DialogHandle progress = showProgressDialog();
    // Closed on every way out, an exception included.
    struct ProgressGuard {
        DialogHandle handle;
        ~ProgressGuard() { handle.close(); }
    } guard{progress};

    // A failed refresh leaves the switches as they were.
    (void)co_await refreshRemoteConfig();
    // Read after the refresh, so the decision uses the newest switches available.
    const GuestSwitches switches = readGuestSwitches();
    if (!view)
        co_return;
    // Takes the progress dialog away before the next dialog opens. The guard closes the same
    // handle again at the end, so close() has to bear a second call.
    progress.close();

    if (!switches.trialOffered()) {
        UserModel* model = userModelOf();
        // The status dialog is for a user who exists but is not signed in, when repeats are not
        // allowed and the request did not come from the connect button. All other cases get the
        // account sheet.
        if (!switches.repeatAllowed && !connectAfter && model->user() && !model->isSignedIn()) {
            co_await showGuestStatus(home);
            co_return;
        }
        co_await showAccountRequiredSheet(view);
        co_return;
    }

    const DialogResult choice = co_await home->showGuestTrialDialog();
    if (!view)
        co_return;
    if (choice && choice->typeId() == QMetaType::QString &&
        choice->toString() == QLatin1String("guest")) {
        co_await startGuestMode(home, connectAfter);
        co_return;
    }
    // followAccountChoice would read a plain confirmation as registration, which is not among the
    // trial dialog's answers.
    if (!isConfirmed(choice))
        followAccountChoice(view, choice);
}

QCoro::Task<> startGuestMode(GuestOfferHome* home, bool connectAfter) {
    if (!home)
        co_return;
    if (auto content = registry().get<RemoteContent>())
        content->showAdForSlot(QStringLiteral("guest"));
    if (home->guestBusy())
        co_return;
    // The constructor sets the busy flag tested above, with no await in between, so a second start
    // cannot slip in. Shared ownership keeps the start alive through whichever ending runs.
    auto start = std::make_shared<GuestStart>(home, connectAfter);

    if (!readGuestSwitches().guestOn) {
        // Ended by hand so that the progress dialog is gone while the next dialog waits for the
        // user.
        start->end();
        (void)co_await home->showGuestOffDialog();
        co_return;
    }

    // A catch block may not contain co_await, so the failure is kept here and handled after the
    // try.
    std::exception_ptr failure;
    bool signedIn = false;
    try {
        QCoro::Task<> request = signInAsGuest(userModelOf());
        co_await std::move(request);
        signedIn = true;
    } catch (...) {
        failure = failureToShow(std::current_exception());
    }
    if (failure)
        co_await handleGuestError(start, failure);
    else if (signedIn)
        co_await onGuestSignedIn(start);
    // Neither: the session ended in a forced sign-out; the scope of `start` ends the busy state.
}

QCoro::Task<> handleGuestError(std::shared_ptr<GuestStart> start, std::exception_ptr error) {
    start->end();
    // An error without a message gives an empty string, which still goes through guestRefusalFor.
    // The user sees the refusal's text; the raw message goes to the log and the event.
    const QString message = errorMessageOf(error).value_or(QString());
    const GuestRefusal refusal = guestRefusalFor(message);
    if (refusal.marksUsed)
        markGuestTrialUsed();
    logDebug(QStringLiteral("guest start refused: ") + message);
    if (GuestOfferHome* home = start->home()) {
        QPointer<QWidget> view(home->homeView());
        const DialogResult result = co_await home->showGuestFailureDialog(refusal.text());
        if (view)
            followAccountChoice(view, result);
    }
    // Recorded after the dialog is answered, and also when the home screen is gone.
    recordGuestEvent(0, message);
}

QCoro::Task<> onGuestSignedIn(std::shared_ptr<GuestStart> start) {
    // QCoro tasks start when they are created, so the reload is already running before it is
    // awaited or detached. It stays empty when the home screen is gone.
    std::optional<QCoro::Task<>> reload;
    if (GuestOfferHome* home = start->home())
        reload.emplace(home->reloadNodesForGuest());
    markGuestTrialUsed();
    // Connecting needs the loaded node list, so that path waits for it; otherwise the success
    // dialog appears while the reload goes on.
    if (start->connectAfter() && reload)
        co_await *reload;
    else if (reload)
        detach(std::move(*reload));
    // Asked again because the screen may have closed during the reload.
    if (GuestOfferHome* home = start->home()) {
        start->end();
        if (start->connectAfter()) {
            if (auto flow = registry().get<ConnectFlow>())
                flow->toggleConnection();
        } else {
            (void)co_await home->showGuestSuccessDialog();
        }
    }
    recordGuestEvent(1);
}

} // namespace tesk
