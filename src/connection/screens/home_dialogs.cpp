#include "connection/screens/home_dialogs.h"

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

MessageDialog* buildConnectionFailedDialog() {
    MessageDialogFields fields;
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("connection_failed_title"));
        texts.message = translate(QStringLiteral("connection_failed_msg"));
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

void showConnectionFailedDialog(QWidget* context) {
    if (isMounted(context))
        openDialog(buildConnectionFailedDialog());
}

QCoro::Task<> showNoLocationDialog(QWidget* context, std::optional<QString> accessType) {
    if (!isMounted(context))
        co_return;
    const DialogResult answer = co_await showDialog(buildNoLocationDialog());
    if (!isConfirmed(answer))
        co_return;
    NavigateOptions options;
    QVariantMap params;
    if (accessType)
        params.insert(QStringLiteral("type"), *accessType);
    options.routeParams = params;
    navigateTo(QStringLiteral("nodes"), navigatorContext(), std::move(options));
}

} // namespace tesk
