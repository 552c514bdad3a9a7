#pragma once

#include "core/store_key_check.h"
#include "ui/dialogs/message_dialog.h"

#include <QCoroTask>

namespace tesk {

// Tells the user that the saved data could not be used (another key, or a damaged file), that
// they were kept unchanged and where, and that the app starts afresh.
MessageDialog* buildStoreRecoveryDialog(const StoreRecoveryNotice& notice);

// Shows the dialog for a notice the store recorded when it set the old data aside, and waits
// until it is closed. The notice is removed only when a dialog can be shown, so the user is told
// once.
QCoro::Task<> showStoreRecoveryNotice(std::optional<StoreRecoveryNotice> notice);

// Tells that the values of `keys` could not be read, were kept aside and start afresh.
MessageDialog* buildUnreadableValuesDialog(const QStringList& keys);
// Tells that the changes cannot be saved and last only until the app ends.
MessageDialog* buildWriteFailureDialog();

// Shows what the store noted since the last call (store_notices.h), one dialog each, and waits
// until they are closed. While no dialog can be shown the notes wait for a later call, so each
// is told once.
QCoro::Task<> showStoreNotices();

} // namespace tesk
