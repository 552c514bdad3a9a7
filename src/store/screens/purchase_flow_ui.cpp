/*
 * Gives a purchase flow its screen side: one busy dialog, the failure dialog, the account sheet
 * and route changes. The dialogs need a navigator context and are skipped without one. The only
 * state kept here is the busy dialog's handle, which showBusy fills and closeBusy resets.
 */
#include "store/screens/purchase_flow_ui.h"

#include "account/screens/account_required_sheet.h"
#include "core/async.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QWidget>

#include <utility>

namespace tesk {

MessageDialog* buildPurchaseFailureDialog(PurchaseFlowUi::FailureTextSource texts) {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    // Title and message come from a single call of the source, so the two belong to the same
    // failure.
    setTranslatedTexts(fields, [texts = std::move(texts)](MessageDialogFields& shown) {
        PurchaseFlowUi::FailureTexts now = texts();
        shown.title = std::move(now.title);
        shown.message = std::move(now.message);
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("purchaseFailureDialog"));
    return dialog;
}

void ScreenPurchaseFlowUi::showBusy() {
    // Calls do not nest: a second showBusy keeps the open dialog, and one closeBusy ends it
    // however often it was asked for.
    if (busy_.isOpen() || !navigatorContext())
        return;
    busy_ = showProgressDialog();
}

void ScreenPurchaseFlowUi::closeBusy() {
    busy_.close();
    busy_ = DialogHandle();
}

void ScreenPurchaseFlowUi::showFailure(FailureTextSource texts) {
    if (navigatorContext())
        (void)openDialog(buildPurchaseFailureDialog(std::move(texts)));
}

void ScreenPurchaseFlowUi::showAccountRequired(QObject* view) {
    // The cast yields null for a null view and for an object that is no widget; both fall back to
    // the navigator's context, and without that no sheet opens.
    auto* context = qobject_cast<QWidget*>(view);
    if (!context)
        context = navigatorContext();
    if (context)
        detach(showAccountRequiredSheet(context));
}

void ScreenPurchaseFlowUi::openRoute(const QString& name, QVariantMap params) {
    NavigateOptions options;
    options.routeParams = std::move(params);
    navigateTo(name, navigatorContext(), std::move(options));
}

bool ScreenPurchaseFlowUi::isShown(const QObject* view) const {
    const auto* widget = qobject_cast<const QWidget*>(view);
    // A null or non-widget view counts as not shown, and isMounted is not called for it.
    return widget && isMounted(widget);
}

} // namespace tesk
