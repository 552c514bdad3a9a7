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

} // namespace tesk
