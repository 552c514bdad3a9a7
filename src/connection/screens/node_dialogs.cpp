/*
 * Puts the node selection's dialogs on screen and turns what the user answers into actions. The
 * build functions only assemble a MessageDialog, while the NodeDialogs methods open it. Where the
 * answer matters, a detached coroutine waits for it, so the caller gets control back at once. A
 * screen arrives as a QObject, is narrowed to a QWidget and is held in a QPointer across the wait.
 */
#include "connection/screens/node_dialogs.h"

#include "core/async.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/share_and_earn_dialog.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/painters.h"

#include <QPointer>

namespace tesk {
namespace {

// Shares its dialog with cancelOnAnswer: both hold a copy of one handle, one to close the dialog
// and the other to await its answer.
class ProgressHandle : public AutoSelectProgress {
public:
    explicit ProgressHandle(DialogHandle handle) : handle_(std::move(handle)) {}
    void close() override { handle_.close(); }

private:
    DialogHandle handle_;
};

// Gives null for a null screen and for an object that is not a widget.
QWidget* widgetOf(QObject* screen) {
    return qobject_cast<QWidget*>(screen);
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> actOnGate(DialogHandle dialog, TierGate gate, QPointer<QWidget> screen) {
    const DialogResult answer = co_await dialog.result();
    // The screen may be destroyed during the wait; the answer is then dropped.
    if (!screen)
        co_return;
    std::optional<QVariantMap> params;
    if (gate == TierGate::Svip)
        params = QVariantMap{{QStringLiteral("type"), QStringLiteral("vip")}};
    openStoreOrShare(screen, answer, params);
}

QCoro::Task<> cancelOnAnswer(DialogHandle dialog, std::function<void()> onCancel) {
    const DialogResult answer = co_await dialog.result();
    // Only a confirming answer reaches onCancel, and an empty function is skipped because calling
    // it would throw.
    if (isConfirmed(answer) && onCancel)
        onCancel();
}

} // namespace

MessageDialog* buildAutoSelectProgressDialog() {
    MessageDialogFields fields;
    fields.picture = new CircularProgressIndicator(4);
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.message = translate(QStringLiteral("region_select"), QString());
        texts.dismissLabel = translate(QStringLiteral("cancel_node_test"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("autoSelectProgressDialog"));
    return dialog;
}

// The gate picks a key prefix and the rest is appended: for Vip and the access type "basic", the
// message key is "vip_location_not_allowed_msg" and its user_type is the translation of
// "basic_user".
MessageDialog* buildTierGateDialog(TierGate gate, const QString& accessType) {
    const QString prefix = gate == TierGate::Vip ? QStringLiteral("vip_location_not_allowed")
                                                 : QStringLiteral("svip_location_not_allowed");
    // Both callables capture by value, so they stay valid if they run after this function has
    // returned.
    auto title = [prefix] { return translate(prefix + QStringLiteral("_title")); };
    auto message = [prefix, accessType] {
        return translate(
            prefix + QStringLiteral("_msg"), std::nullopt,
            {{QStringLiteral("user_type"), translate(accessType + QStringLiteral("_user"))}});
    };
    const QColor amber = warningAmber();
    auto* dialog = buildShareAndEarnDialog(new MaterialIconView(icons::kInfo, 60, amber), amber,
                                           title, message, {prefix + QStringLiteral("_button")});
    dialog->setObjectName(gate == TierGate::Vip ? QStringLiteral("vipLocationDialog")
                                                : QStringLiteral("svipLocationDialog"));
    return dialog;
}

MessageDialog* buildRegionNoServerDialog() {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("region_no_server"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("regionNoServerDialog"));
    return dialog;
}

// The top screen is the last in the vector. The empty check must come first, since back() on an
// empty vector is undefined.
QObject* NodeDialogs::currentScreen() const {
    Navigator* nav = navigator();
    if (!nav)
        return nullptr;
    const std::vector<QWidget*> screens = nav->screens();
    if (screens.empty() || !isMounted(screens.back()))
        return nullptr;
    return screens.back();
}

// The dialog opens even when the screen is null, but its answer then has no effect.
void NodeDialogs::showTierGate(TierGate gate, QString accessType, QObject* screen) {
    const DialogHandle dialog = openDialog(buildTierGateDialog(gate, accessType));
    detach(actOnGate(dialog, gate, QPointer<QWidget>(widgetOf(screen))));
}

std::shared_ptr<AutoSelectProgress> NodeDialogs::showProgress(std::function<void()> onCancel) {
    DialogOptions options;
    options.barrierDismissible = false;
    const DialogHandle dialog = openDialog(buildAutoSelectProgressDialog(), options);
    detach(cancelOnAnswer(dialog, std::move(onCancel)));
    return std::make_shared<ProgressHandle>(dialog);
}

void NodeDialogs::showRegionNoServer(QObject* screen) {
    if (isMounted(widgetOf(screen)))
        openDialog(buildRegionNoServerDialog());
}

void NodeDialogs::goBack() {
    if (Navigator* nav = navigator(); nav && nav->canPop())
        nav->pop();
}

void NodeDialogs::updateTrayMenu() {
    // The callback is empty by default, and calling an empty std::function would throw.
    if (updateTrayMenu_)
        updateTrayMenu_();
}

} // namespace tesk
