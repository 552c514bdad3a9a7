#pragma once

#include <QStringList>

namespace tesk {

class MessageDialog;

// The keys the plan-expired dialog tries, first known first: a guest (not signed in) sees the
// guest texts when the language has them, a signed-in user never does.
QStringList planExpiredKeys(const QString& part, bool signedIn);

// Tells that the plan has run out: the warning picture, the amber title, the store button (answer
// true), "share_and_earn" (answer "share") and the close icon. Hand the answer to
// openStoreOrShare.
MessageDialog* buildPlanExpiredDialog(bool signedIn);

} // namespace tesk
