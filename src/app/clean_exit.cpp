/*
 * Gives a termination signal the same way out as the tray's Quit when the window has a tray, else
 * ends the event loop with code 0, and settles pending requests and writes once the loop has
 * returned.
 */
#include "app/clean_exit.h"

#include "api/http_exchange.h"
#include "app/desktop_environment.h"
#include "app/main_window.h"
#include "app/tray_controller.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "platform/termination_signals.h"

namespace tesk {

void quitOnTerminationSignals(QObject* owner) {
    auto* watch = new platform::TerminationSignals(owner);
    QObject::connect(watch, &platform::TerminationSignals::received, owner, [](int number) {
        logToFile(QStringLiteral("asked to end by signal ") + QString::number(number));
        MainWindow* window = mainWindow();
        if (TrayController* tray = window ? window->tray() : nullptr) {
            detach(tray->quit());
            return;
        }
        desktopEnvironment()->exitProcess(0);
    });
}

void finishAfterEventLoop() {
    // Requests end first, so that a preference change made by a caller they resume can still be
    // written.
    endRequestsInFlight();
    finishPreferenceWrites();
}

} // namespace tesk
