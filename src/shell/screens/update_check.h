#pragma once

#include "ui/dialogs/dialog_host.h"
#include "ui/home_content.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

class QWidget;

namespace tesk {

class MessageDialog;

// How long the check waits for a screen, and the pause of a check without progress dialog
// before its prompt.
inline constexpr std::chrono::milliseconds kUpdateScreenWait{30000};
inline constexpr std::chrono::milliseconds kQuietPromptPause{300};

// Looks for a newer version in the configuration's update information and prompts for it. With
// `refreshFirst` the configuration is fetched first when it is older than a minute; with
// `interactive` a busy dialog shows meanwhile and "no update" is said too. One check at a time
// ("isUpdating"), cleared on every way out. A forced update ("force_version" above this
// version) asks again whenever its prompt or its download dialog closes.
QCoro::Task<> checkForUpdate(bool refreshFirst = true, bool interactive = true);

// The prompt's answer: true opens the download dialog (a store edition opens the link
// instead); a forced update checks again at every other way out.
QCoro::Task<> onUpdateDialogClosed(DialogResult result, QString link, bool forced);

MessageDialog* buildUpdatePrompt(const QString& remoteVersion, const QString& releaseNote);
MessageDialog* buildNoUpdateDialog();

// The update check the home screen runs.
class AppUpdateCheck : public UpdateCheck {
public:
    QCoro::Task<> checkForUpdate(bool showProgress, bool refreshConfig) override;
};

} // namespace tesk
