#include "account/screens/device_logged_out_dialog.h"

#include "core/locale_model.h"
#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"

namespace tesk {

MessageDialog* buildDeviceLoggedOutDialog(LocaleModel* locale) {
    if (!locale)
        locale = localeModelOf();
    MessageDialogFields fields;
    fields.title = locale->translate(QStringLiteral("device_logged_out_title"));
    fields.message = locale->translate(QStringLiteral("device_logged_out_msg"));
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.titleColor = failureRed();
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("deviceLoggedOutDialog"));
    return dialog;
}

QCoro::Task<> showDeviceLoggedOutDialog() {
    co_await showDialog(buildDeviceLoggedOutDialog());
}

} // namespace tesk
