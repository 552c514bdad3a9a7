#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace tesk {

class MessageDialog;

// "connection_failed_title" and "connection_failed_msg" with the brand's failure picture in
// red; its one button closes it.
MessageDialog* buildConnectionFailedDialog();
// "no_location_title" and "no_location_msg" with the warning picture in amber; its button
// "no_location_msg_button" answers true.
MessageDialog* buildNoLocationDialog();

// Shows the connection-failed dialog while `context` is still on screen; nobody waits for it.
void showConnectionFailedDialog(QWidget* context);
// Shows the no-location dialog while `context` is still on screen; a confirmation opens the
// nodes screen of `accessType` (no type without a record).
QCoro::Task<> showNoLocationDialog(QWidget* context, std::optional<QString> accessType);

} // namespace tesk
