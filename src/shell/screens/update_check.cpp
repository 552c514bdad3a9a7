/*
 * Compares the configured version with the running one, prompts for a newer one and acts on the
 * answer. A check passes from the guarded entry point to runCheck, whose prompt result then goes
 * to onUpdateDialogClosed, which opens the download dialog or, for a store edition, the link. The
 * shared updating flag covers the check and its prompt but is cleared before the answer is
 * handled, because a forced update starts the next check from there.
 */
#include "shell/screens/update_check.h"

#include "api/remote_config.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/update_info.h"
#include "core/version_range.h"
#include "shell/screens/update_dialog.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/icons.h"
#include "ui/link_opening.h"

#include <QPointer>

#include <optional>

namespace tesk {
namespace {

constexpr QRgb kNoUpdateColour = 0xFFFBC02D;

// What a check found for its prompt to answer.
struct Prompt {
    DialogResult result;
    QString link;
    bool forced = false;
};

QString promptMessage(const QString& remoteVersion, const QString& releaseNote) {
    return translate(
        QStringLiteral("has_update"), std::nullopt,
        {{QStringLiteral("new_version"), remoteVersion}, {QStringLiteral("message"), releaseNote}});
}

// Yields nothing unless an update prompt was shown and closed, so the caller then has no answer to
// handle. Without a host after the wait, a requested refresh still runs, but no dialog appears.
QCoro::Task<std::optional<Prompt>> runCheck(bool refreshFirst, bool interactive) {
    QPointer<DialogHost> host = co_await waitForDialogHost(kUpdateScreenWait);
    DialogHandle progress;
    if (interactive && host)
        progress = showProgressDialog();
    if (refreshFirst) {
        ConfigRefreshOptions options;
        options.maxAge = std::chrono::seconds(60);
        // A failed refresh is not shown: the check goes on with the configuration it has.
        co_await refreshRemoteConfig(std::move(options));
    }
    const QString remote = updateInfoText("version", QStringLiteral("0"));
    // The refresh may have suspended for long: if the host seen at the start is gone or replaced,
    // the check ends unanswered.
    if (!host || host != dialogHost()) {
        progress.close();
        co_return std::nullopt;
    }
    const QString version = appGlobals().appVersion();
    if (!isNewerVersion(remote, version)) {
        if (interactive) {
            progress.close();
            co_await showDialog(buildNoUpdateDialog());
        }
        co_return std::nullopt;
    }

    Prompt prompt;
    // Both tests compare with the running version. Running 2.1.0, a published 2.2.0 prompts; a
    // force_version of 2.1.0 leaves that prompt optional, while 2.1.1 forces it. Without a newer
    // published version, force_version is not looked at.
    prompt.forced = isNewerVersion(updateInfoText("force_version", QStringLiteral("0")), version);
    prompt.link =
        updateLinkFor(updateInfoText("url", QString()), appGlobals().currentLanguage, remote);
    if (interactive)
        progress.close();
    else
        co_await sleepFor(kQuietPromptPause);
    // The quiet pause suspends again, so the host is checked a second time.
    if (!host || host != dialogHost())
        co_return std::nullopt;
    DialogOptions options;
    options.barrierDismissible = !prompt.forced;
    options.backDismissible = !prompt.forced;
    prompt.result = co_await showDialog(
        buildUpdatePrompt(remote, updateInfoText("message", QString())), options);
    co_return prompt;
}

QCoro::Task<> openUpdateLink(QString link) {
    OpenLinkOptions options;
    options.eventName = QStringLiteral("launch_url_update");
    co_await openLinkOrRoute(std::move(link), std::move(options));
}

} // namespace

MessageDialog* buildUpdatePrompt(const QString& remoteVersion, const QString& releaseNote) {
    MessageDialogFields fields;
    fields.title = translate(QStringLiteral("update_title"));
    fields.picture = new MaterialIconView(icons::kSystemUpdate, 40, currentBrandTheme().accent());
    fields.message = promptMessage(remoteVersion, releaseNote);
    fields.textAlign = Qt::AlignLeft;
    fields.dismissLabel = translate(QStringLiteral("update_button"));
    // Captures copies, since the arguments are references that may be gone when the language
    // changes with the prompt open.
    fields.retranslateTexts = [remoteVersion, releaseNote](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("update_title"));
        texts.message = promptMessage(remoteVersion, releaseNote);
        texts.dismissLabel = translate(QStringLiteral("update_button"));
    };
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("updatePrompt"));
    return dialog;
}

MessageDialog* buildNoUpdateDialog() {
    MessageDialogFields fields;
    fields.title = translate(QStringLiteral("no_update_title"));
    fields.picture = new MaterialIconView(icons::kInfo, 60, QColor::fromRgba(kNoUpdateColour));
    fields.titleColor = QColor::fromRgba(kNoUpdateColour);
    fields.retranslateTexts = [](MessageDialogFields& texts) {
        texts.title = translate(QStringLiteral("no_update_title"));
    };
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("noUpdateDialog"));
    return dialog;
}

QCoro::Task<> checkForUpdate(bool refreshFirst, bool interactive) {
    if (isUpdating())
        co_return;
    setUpdating(true);
    std::optional<Prompt> prompt;
    try {
        prompt = co_await runCheck(refreshFirst, interactive);
    } catch (...) {
        // Left set, the flag would make later checks return at once.
        setUpdating(false);
        throw;
    }
    setUpdating(false);
    if (prompt)
        co_await onUpdateDialogClosed(prompt->result, prompt->link, prompt->forced);
}

QCoro::Task<> onUpdateDialogClosed(DialogResult result, QString link, bool forced) {
    setUpdating(false);
    if (!isConfirmed(result)) {
        // Detached, so this coroutine ends instead of waiting on a chain of checks that grows with
        // every refusal.
        if (forced)
            detach(checkForUpdate());
        co_return;
    }
    if (appGlobals().storeEdition()) {
        co_await openUpdateLink(link);
        if (forced)
            detach(checkForUpdate());
        co_return;
    }
    DialogOptions options;
    options.barrierDismissible = !forced;
    options.backDismissible = false;
    auto* dialog = new UpdateDialog(translate(QStringLiteral("update_title")), link);
    setBlocksBackAction(dialog);
    co_await showDialog(dialog, options);
    if (forced)
        detach(checkForUpdate());
}

// The two flags come in the opposite order here. The namespace qualifier is needed as well: the
// bare name would find this method and call itself.
QCoro::Task<> AppUpdateCheck::checkForUpdate(bool showProgress, bool refreshConfig) {
    return tesk::checkForUpdate(refreshConfig, showProgress);
}

} // namespace tesk
