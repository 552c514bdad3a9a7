#pragma once

#include <QCoroTask>

namespace tesk {

class LocaleModel;
class MessageDialog;

// The forced sign-out notice: "device_logged_out_title" and "device_logged_out_msg" in red, with
// the brand theme's failure picture.
MessageDialog* buildDeviceLoggedOutDialog(LocaleModel* locale = nullptr);

// Shows the notice and completes when it closes (at once without a dialog host).
QCoro::Task<> showDeviceLoggedOutDialog();

} // namespace tesk
