#pragma once

#include <QString>

namespace tesk {

class MessageDialog;

// The home screen's guest dialogs. Answers: the trial "guest", "login", "code" or none; the
// status and failure dialogs true (registration), "login" or none; off and success true or none.
MessageDialog* buildGuestTrialDialog();
MessageDialog* buildGuestStatusDialog();
// `message` is shown as given (the caller has translated it).
MessageDialog* buildGuestFailureDialog(const QString& message);
MessageDialog* buildGuestOffDialog();
MessageDialog* buildGuestSuccessDialog();

} // namespace tesk
