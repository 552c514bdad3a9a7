/*
 * Tells the user what became of the saved data: it was set aside, single values could not be read,
 * or changes cannot be written. The builders only put a dialog together, its texts filled through
 * a callback. The two coroutines first check that a dialog host exists, and only then use up the
 * recorded notice, open the dialog with a click outside disabled and wait until it closes.
 */
#include "ui/dialogs/store_recovery_dialog.h"

#include "core/async.h"
#include "core/localisation.h"
#include "core/store_notices.h"
#include "ui/dialogs/dialog_host.h"

namespace tesk {

MessageDialog* buildStoreRecoveryDialog(const StoreRecoveryNotice& notice) {
    MessageDialogFields fields;
    const QString reasonKey = notice.reason == StoreRecoveryNotice::Reason::OtherKey
                                  ? QStringLiteral("store_recovered_other_key")
                                  : QStringLiteral("store_recovered_damaged");
    const QString path = notice.setAsidePath;
    // The callback holds its own copies of the key and the path, so it does not depend on `notice`
    // staying alive.
    setTranslatedTexts(fields, [reasonKey, path](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("store_recovered_title"));
        texts.message = translate(reasonKey);
        texts.lines = {translate(QStringLiteral("store_recovered_kept_as"), std::nullopt,
                                 {{QStringLiteral("path"), path}})};
    });
    fields.textAlign = Qt::AlignLeft;
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("storeRecoveryDialog"));
    return dialog;
}

QCoro::Task<> showStoreRecoveryNotice(std::optional<StoreRecoveryNotice> notice) {
    if (!notice || !dialogHost())
        co_return;
    // Forgetting starts before the dialog is awaited, so it does not hang on the user closing it.
    // It must stay behind the check above, else a notice could vanish unseen.
    detach(forgetStoreRecoveryNotice());
    DialogOptions options;
    options.barrierDismissible = false;
    co_await showDialog(buildStoreRecoveryDialog(*notice), options);
}

MessageDialog* buildUnreadableValuesDialog(const QStringList& keys) {
    MessageDialogFields fields;
    setTranslatedTexts(fields, [keys](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("store_values_unreadable_title"));
        texts.message = translate(QStringLiteral("store_values_unreadable_msg"));
        // Lines are appended below, so a second run on the same fields would double them: two keys
        // would give four lines.
        texts.lines.clear();
        for (const QString& key : keys)
            texts.lines << translate(QStringLiteral("store_value_kept_aside"), std::nullopt,
                                     {{QStringLiteral("key"), key}});
    });
    fields.textAlign = Qt::AlignLeft;
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("storeUnreadableDialog"));
    return dialog;
}

MessageDialog* buildWriteFailureDialog() {
    MessageDialogFields fields;
    setTranslatedTexts(fields, [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("store_write_failed_title"));
        texts.message = translate(QStringLiteral("store_write_failed_msg"));
    });
    fields.textAlign = Qt::AlignLeft;
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("storeWriteFailedDialog"));
    return dialog;
}

QCoro::Task<> showStoreNotices() {
    if (!dialogHost())
        co_return;
    StoreNotices& notices = storeNotices();
    DialogOptions options;
    options.barrierDismissible = false;
    if (const QStringList keys = notices.takeUnreadable(); !keys.isEmpty())
        co_await showDialog(buildUnreadableValuesDialog(keys), options);
    // Asked only once the first dialog is closed, so a write failure noted while it was open is
    // still told in this call.
    if (storeNotices().takeWriteFailure())
        co_await showDialog(buildWriteFailureDialog(), options);
}

} // namespace tesk
