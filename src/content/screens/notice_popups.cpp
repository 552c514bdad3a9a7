/*
 * Shows the home screen's plan-expiry snack bar and the home and store pop-ups, whose texts and
 * links come from the remote configuration. Both pop-ups get their fields from
 * popupNoticeFields(); the home one adds the tick box. A home notice passes the running flag, the
 * text, the display count, the link check and the overlay turn before its dialog opens, and stores
 * its count and text after the dialog closes. Screens can close during any of these waits, so they
 * are held weakly and checked again afterwards.
 */
#include "content/screens/notice_popups.h"

#include "account/user_model.h"
#include "account/user_tier.h"
#include "connection/home_state.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/overlay_turns.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"
#include "ui/snack_bar.h"

#include <memory>

namespace tesk {
namespace {

// A missing value reads as an empty text, which the callers take as no notice or no link.
QString configText(const char* key) {
    return remoteConfigValue(key).value_or(QString());
}

// Only the link opener decides whether a link may leave the client; without one none does.
QCoro::Task<bool> linkCanLaunch(QString link) {
    auto opener = registry().get<LinkOpener>();
    if (!opener || link.isEmpty())
        co_return false;
    co_return co_await opener->canLaunch(std::move(link));
}

// A free access, or one without a type, gets no expiry notice.
bool accessIsFree(const std::optional<QString>& type) {
    return !type || parseUserTier(type) == UserTier::Free;
}

void launchNoticeLink(const QString& link, const QString& eventName) {
    if (auto opener = registry().get<LinkOpener>())
        detach(opener->launchExternalAs(link, eventName));
}

// The home state while a home screen shows it, else null.
HomeState* shownHomeState() {
    // The plain pointer does not keep the state alive; a caller that waits must guard it, as
    // runHomeNotice() does with a QPointer.
    auto state = registry().get<HomeState>();
    return state && state->view() ? state.get() : nullptr;
}

// Clears a running flag on every way out of the call that set it.
struct RunningGuard {
    std::shared_ptr<bool> running;
    ~RunningGuard() { *running = false; }
};

QCoro::Task<> runHomeNotice(std::shared_ptr<bool> running, bool changedText) {
    // This return has to come before the guard exists, or a refused second call would clear the
    // flag of the one still running.
    if (*running)
        co_return;
    *running = true;
    const RunningGuard guard{running};
    QPointer<HomeState> state(shownHomeState());

    const QString text = configText("home_popup");
    if (text.isEmpty()) {
        // A text that comes back later is then new again, whatever the count.
        co_await secureWrite(QString(), keys::homeNotice);
        co_return;
    }
    std::shared_ptr<PreferenceStore> preferences = preferenceStoreInstance();
    // Read afresh at each use, since the count may change while the dialog is open.
    const auto countNow = [preferences] {
        return preferences->getIntPreference(keys::homeNoticePopupCount).value_or(0);
    };
    const int limit = remoteConfigState().popupDisplayLimit;
    // With a limit of 3, counts 0 to 2 show the notice without looking at the stored text. At 3
    // the same text stops here, while a different one starts again from 0.
    if (changedText || countNow() >= limit) {
        const std::optional<QString> lastClosed = co_await secureRead(keys::homeNotice);
        if (lastClosed == text)
            co_return;
        if (state)
            state->homeNoticeNotShowAgain = false;
        detach(preferences->setIntPreference(keys::homeNoticePopupCount, 0));
        // A limit of 0 or less shows nothing, even for a new text.
        if (0 >= limit)
            co_return;
    }

    const QString link = configText("home_popup_link");
    const bool linkOpens = co_await linkCanLaunch(link);
    // After what covers the screen now (the consent, an overlay ad), never over it.
    const bool turn = co_await waitForOverlayTurn();
    // The home screen closed meanwhile: nothing is shown and nothing counted.
    if (!turn || !state || !state->isMounted())
        co_return;

    state->homeNoticeShowing = true;
    // The box's value outlives the home state when the screen closes under the open dialog.
    auto notShowAgain = std::make_shared<bool>(state->homeNoticeNotShowAgain);
    const auto onCheckChanged = [state, notShowAgain](bool checked) {
        *notShowAgain = checked;
        if (state)
            state->homeNoticeNotShowAgain = checked;
    };
    MessageDialog* dialog = buildHomeNoticeDialog(text, linkOpens, *notShowAgain, onCheckChanged);
    const DialogResult answer = co_await showDialog(dialog);

    if (state)
        state->homeNoticeShowing = false;
    // A ticked box jumps straight to the limit, so the next call compares texts and stops.
    // Unticked, a count of 1 becomes 2.
    const qint64 count = *notShowAgain ? remoteConfigState().popupDisplayLimit : countNow() + 1;
    detach(preferences->setIntPreference(keys::homeNoticePopupCount, count));
    if (linkOpens && isConfirmed(answer))
        launchNoticeLink(link, QStringLiteral("launch_url_home_notice"));
    // Stored however the dialog was closed. Without it, the comparison at the limit would take
    // this text for a new one and restart its count.
    co_await secureWrite(text, keys::homeNotice);
}

} // namespace

MessageDialogFields popupNoticeFields(const QString& titleKey, const QString& text,
                                      bool linkOpens) {
    MessageDialogFields fields;
    fields.message = text;
    // Captures the key, not the translated title, so the texts can be looked up again in another
    // language. The message is remote text and stays as it is.
    setTranslatedTexts(fields, [titleKey, linkOpens](MessageDialogFields& texts) {
        texts.title = translate(titleKey);
        texts.dismissLabel = translate(linkOpens ? QStringLiteral("popup_redirect")
                                                 : QStringLiteral("popup_dismiss"));
    });
    // The notice's own alignment, not the dialog's centred default.
    fields.textAlign = std::nullopt;
    return fields;
}

MessageDialog* buildHomeNoticeDialog(const QString& text, bool linkOpens, bool notShowAgain,
                                     std::function<void(bool)> onCheckChanged) {
    MessageDialogFields fields =
        popupNoticeFields(QStringLiteral("notice_home_title"), text, linkOpens);
    fields.checkValue = notShowAgain;
    fields.onCheckChanged = std::move(onCheckChanged);
    // Keeps the filler set by popupNoticeFields(), because the next call installs another. The new
    // one runs it first, so the title and button are translated along with the box's label.
    const auto fill = fields.retranslateTexts;
    setTranslatedTexts(fields, [fill](MessageDialogFields& texts) {
        fill(texts);
        texts.checkLabel = translate(QStringLiteral("not_show_again"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("homeNoticeDialog"));
    return dialog;
}

MessageDialog* buildShopPopupDialog(const QString& text, bool linkOpens) {
    auto* dialog =
        new MessageDialog(popupNoticeFields(QStringLiteral("notice_store_title"), text, linkOpens));
    dialog->setObjectName(QStringLiteral("shopPopupDialog"));
    return dialog;
}

QCoro::Task<> showShopPopup(QPointer<QWidget> storeScreen) {
    const QString text = configText("shop_popup");
    if (text.isEmpty())
        co_return;
    const QString link = configText("shop_popup_link");
    const bool linkOpens = co_await linkCanLaunch(link);
    // The store may have closed during the link check, the only wait before the dialog.
    if (!storeScreen || !isMounted(storeScreen))
        co_return;
    const DialogResult answer = co_await showDialog(buildShopPopupDialog(text, linkOpens));
    if (linkOpens && isConfirmed(answer))
        launchNoticeLink(link, QStringLiteral("launch_url_shop_notice"));
}

QCoro::Task<> NoticePopups::showPlanExpiryNotice() {
    HomeState* state = shownHomeState();
    UserModel* users = userModelOf();
    if (!state || !state->isMounted() || !users || !users->isSignedIn() || !users->user())
        co_return;
    // The cast drops part days: 7 days and 23 hours count as 7 and still show the notice, a full 8
    // days do not.
    const auto days = std::chrono::duration_cast<std::chrono::days>(users->remainingPlanTime());
    if (days.count() > kExpiryNoticeDays || accessIsFree(users->user()->type))
        co_return;
    const QString notice = translate(QStringLiteral("expiry_notice"), std::nullopt,
                                     {{QStringLiteral("days"), QString::number(days.count())}});
    showSnackBar(nullptr, notice, kExpiryNoticeDuration, QColor::fromRgba(kExpiryNoticeColour));
}

QCoro::Task<> NoticePopups::showHomeNotice(bool changedText) {
    // The task gets its own share of the flag and uses nothing else of this object.
    return runHomeNotice(homeNoticeRunning_, changedText);
}

} // namespace tesk
