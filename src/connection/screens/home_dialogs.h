#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace tesk {

class MessageDialog;

// "connection_failed_title" and "connection_failed_msg" with the brand's failure picture in
// red; its one button closes it. When another program holds the local proxy's port the message
// is "connection_failed_port_msg", which says so and names the address in use: trying another
// location would not help.
MessageDialog* buildConnectionFailedDialog(bool proxyPortTaken = false);
// "no_location_title" and "no_location_msg" with the warning picture in amber; its button
// "no_location_msg_button" answers true.
MessageDialog* buildNoLocationDialog();

// "connection_failed_title" and "node_failed_msg" with the brand's failure picture in red; its
// button "node_failed_button" answers true, its close control nothing.
MessageDialog* buildNodeFailedDialog();

// Shows the connection-failed dialog while `context` is still on screen; nobody waits for it.
void showConnectionFailedDialog(QWidget* context, bool proxyPortTaken = false);
// Shows the no-location dialog while `context` is still on screen; a confirmation opens the
// nodes screen of `accessType` (no type without a record).
QCoro::Task<> showNoLocationDialog(QWidget* context, std::optional<QString> accessType);
// Shows the node-failed dialog while `context` is still on screen; a confirmation opens the
// nodes screen of `tier` (the tier of the node that failed).
QCoro::Task<> showNodeFailedDialog(QWidget* context, std::optional<QString> tier);

} // namespace tesk
