/*
 * Mirrors the launch's progress and error text in the splash view and starts the launch from the
 * first show event. The constructor hands the current values to the base class; after that each
 * change signal copies both again through follow.
 */
#include "app/splash_page.h"

#include "app/launch_sequence.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/logging.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace tesk {

SplashPage::SplashPage(QWidget* parent)
    : SplashView(splashLogoFuture(), splashLoadingPictureFuture(), launchState().progress(),
                 launchState().errorText(), parent) {
    setObjectName(QStringLiteral("splashPage"));
    logDebug(QStringLiteral("App Init"));
    detach(resolveAppIconAsset(QStringLiteral("assets/images/alias/{{source}}/icon.png")));
    connect(&launchState(), &LaunchState::changed, this, &SplashPage::follow);
}

void SplashPage::follow() {
    setSteps(launchState().progress());
    setStatusText(launchState().errorText());
}

void SplashPage::showEvent(QShowEvent* event) {
    SplashView::showEvent(event);
    // A page hidden and shown again gets further show events; the flag keeps it from queueing the
    // launch twice.
    if (shown_)
        return;
    shown_ = true;
    // After the first frame: the window is up before the launch starts its work.
    QTimer::singleShot(0, this, [] { detach(startLaunchSequence()); });
}

} // namespace tesk
