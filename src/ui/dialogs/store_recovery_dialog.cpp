#include "ui/dialogs/store_recovery_dialog.h"

#include "core/async.h"
#include "core/localisation.h"
#include "ui/dialogs/dialog_host.h"

namespace tesk {

MessageDialog* buildStoreRecoveryDialog(const StoreRecoveryNotice& notice) {
    MessageDialogFields fields;
    const QString reasonKey = notice.reason == StoreRecoveryNotice::Reason::OtherKey
                                  ? QStringLiteral("store_recovered_other_key")
                                  : QStringLiteral("store_recovered_damaged");
    const QString path = notice.setAsidePath;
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
    detach(forgetStoreRecoveryNotice());
    DialogOptions options;
    options.barrierDismissible = false;
    co_await showDialog(buildStoreRecoveryDialog(*notice), options);
}

} // namespace tesk
