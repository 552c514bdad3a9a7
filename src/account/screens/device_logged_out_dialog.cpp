/*
 * Builds the message dialog for a forced sign-out, with texts that are looked up anew at each
 * language change, and offers a coroutine that shows it.
 */
#include "account/screens/device_logged_out_dialog.h"

#include "core/locale_model.h"
#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"

#include <QPointer>

namespace tesk {

MessageDialog* buildDeviceLoggedOutDialog(LocaleModel* locale) {
    MessageDialogFields fields;
    // The texts come from the model given, or the process's one, at every change.
    QPointer<LocaleModel> given(locale);
    setTranslatedTexts(fields, [given](MessageDialogFields& texts) {
        // The dialog may outlive the model it was given. The guarded pointer then turns null and
        // the process's model takes over, as it does when none was passed.
        LocaleModel* model = given ? given.data() : localeModelOf();
        texts.title = model->translate(QStringLiteral("device_logged_out_title"));
        texts.message = model->translate(QStringLiteral("device_logged_out_msg"));
    });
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
