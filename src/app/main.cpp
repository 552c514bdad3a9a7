#include "app/background_refresh.h"
#include "app/clean_exit.h"
#include "app/command_line.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/store_claim.h"
#include "app/ui_inspection.h"
#include "core/async.h"
#include "core/settings.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Options that only print run before any window or display is needed.
    const QStringList arguments = tesk::commandLineArguments(argc, argv);
    tesk::Settings::load(tesk::Settings::overlayFileFrom(arguments));
    if (const auto code = tesk::refuseWrongCommandLine(arguments))
        return *code;
    if (const auto code = tesk::handleInformationOptions(arguments))
        return *code;
    // The headless run needs no display.
    if (arguments.contains(QStringLiteral("--background-refresh")))
        return tesk::runBackgroundProcess(argc, argv);
    if (const QString reason = tesk::missingDisplayReason(arguments); !reason.isEmpty()) {
        std::fputs(qPrintable(reason), stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tesk"));
    QApplication::setApplicationName(QStringLiteral("tesk"));

    // One client per user: a second start hands its link to the running one and ends.
    auto claim = tesk::claimSingleInstance(QApplication::arguments());
    if (!claim.instance)
        return claim.exitCode;
    // One writer of the store, also for a process that runs with another runtime folder.
    const auto storeLock = tesk::claimStoreFolder(tesk::kStoreClaimWait);
    if (!storeLock) {
        std::fputs("tesk: another tesk process (a client started with another runtime folder, or "
                   "a background refresh) writes this user's data; this start ends\n",
                   stderr);
        return tesk::kExitNoAnswer;
    }
    tesk::quitOnTerminationSignals(&app);
    tesk::followSecondStarts(*claim.instance);
    tesk::initDeepLinks(*claim.instance);
    tesk::startUiInspection(&app);

    tesk::setUncaughtErrorHandler(&tesk::onUncaughtError);
    tesk::detach(tesk::startApp());
    const int code = QApplication::exec();
    // A clean exit keeps every preference change.
    tesk::finishAfterEventLoop();
    return code;
}
