/*
 * Turns a store exception into the text to show and, for a step that can be repeated, asks whether
 * to repeat it.
 */
#include "store/screens/store_failure_dialog.h"

#include "account/screens/failure_to_show.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/retranslation.h"

#include <utility>

namespace tesk {

std::optional<QString> storeFailureMessage(std::exception_ptr error) {
    // A null result means there is nothing to show. An error that is to be shown but has no
    // message of its own gets the "unexpected_error" text.
    const std::exception_ptr shown = failureToShow(std::move(error));
    if (!shown)
        return std::nullopt;
    return errorMessageOf(shown).value_or(translate(QStringLiteral("unexpected_error")));
}

QCoro::Task<bool> offerStoreRetry(QString titleKey, QString message) {
    MessageDialogFields fields;
    // The message is fixed, finished text; the title and the button label are made from their keys
    // in the callback below.
    fields.message = message;
    fields.titleColor = failureRed();
    fields.picture = currentBrandTheme().buildFailurePicture();
    fields.showClose = true;
    setTranslatedTexts(fields, [titleKey](MessageDialogFields& texts) {
        texts.title = translate(titleKey);
        texts.dismissLabel = translate(QStringLiteral("try_again"));
    });
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("storeRetryDialog"));
    co_return isConfirmed(co_await showDialog(dialog));
}

} // namespace tesk
