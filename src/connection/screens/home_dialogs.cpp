/*
 * Builds the home screen's three message dialogs and shows them. The build functions fill a
 * MessageDialogFields and move it into a new MessageDialog, with the texts set by a function
 * handed to setTranslatedTexts(). The connection-failed dialog is opened without waiting for an
 * answer. The other two go through offerTheNodes(), which waits for the answer and opens the nodes
 * screen on a confirmation.
 */
#include "connection/screens/home_dialogs.h"

#include "api/absolute_fetch.h"
#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QPointer>

namespace tesk {
namespace {

const QColor kWarningAmber(0xFB, 0xC0, 0x2D);

} // namespace

MessageDialog* buildConnectionFailedDialog(bool proxyPortTaken) {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    // proxyPortTaken is captured by value, so the function does not depend on this call still
    // running. The port is read when the function runs, not when it is made.
    setTranslatedTexts(fields, [proxyPortTaken](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("connection_failed_title"));
        // The address the core was to listen on, which another program holds.
        texts.message =
            proxyPortTaken
                ? translate(QStringLiteral("connection_failed_port_msg"), std::nullopt,
                            {{QStringLiteral("address"),
                              QStringLiteral("127.0.0.1:") + QString::number(localProxyPort())}})
                : translate(QStringLiteral("connection_failed_msg"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("connectionFailedDialog"));
    return dialog;
}

MessageDialog* buildNoLocationDialog() {
    MessageDialogFields fields;
    fields.picture = new MaterialIconView(icons::kInfo, 60, kWarningAmber);
    fields.titleColor = kWarningAmber;
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("no_location_title"));
        texts.message = translate(QStringLiteral("no_location_msg"));
        texts.dismissLabel = translate(QStringLiteral("no_location_msg_button"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("noLocationDialog"));
    return dialog;
}

MessageDialog* buildNodeFailedDialog() {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    fields.showClose = true;
    fields.fullWidthDismiss = true;
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("connection_failed_title"));
        texts.message = translate(QStringLiteral("node_failed_msg"));
        texts.dismissLabel = translate(QStringLiteral("node_failed_button"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("nodeFailedDialog"));
    return dialog;
}

void showConnectionFailedDialog(QWidget* context, bool proxyPortTaken) {
    // The check comes before the build, so a context that is gone leaves no dialog to delete,
    // unlike in offerTheNodes().
    if (isMounted(context))
        openDialog(buildConnectionFailedDialog(proxyPortTaken));
}

namespace {

// Shows `dialog` while `context` is on screen; a confirmation opens the nodes screen of `type`.
QCoro::Task<> offerTheNodes(QWidget* context, MessageDialog* dialog, std::optional<QString> type) {
    // The callers have already built the dialog and gave it no parent, so it must be deleted here
    // when it will not be shown.
    if (!isMounted(context)) {
        delete dialog;
        co_return;
    }
    // The screen may go away during this wait, so `context` is not used after it; the navigation
    // takes navigatorContext() instead.
    const DialogResult answer = co_await showDialog(dialog);
    if (!isConfirmed(answer))
        co_return;
    NavigateOptions options;
    QVariantMap params;
    // Without a type the route gets no "type" entry at all, rather than an empty one.
    if (type)
        params.insert(QStringLiteral("type"), *type);
    options.routeParams = params;
    navigateTo(QStringLiteral("nodes"), navigatorContext(), std::move(options));
}

} // namespace

// Not a coroutine itself: it builds the dialog at once and returns the task of offerTheNodes(),
// which then answers for the dialog.
QCoro::Task<> showNoLocationDialog(QWidget* context, std::optional<QString> accessType) {
    return offerTheNodes(context, buildNoLocationDialog(), std::move(accessType));
}

QCoro::Task<> showNodeFailedDialog(QWidget* context, std::optional<QString> tier) {
    return offerTheNodes(context, buildNodeFailedDialog(), std::move(tier));
}

} // namespace tesk
