#include "support/process_state.h"

#include "api/api_environment.h"
#include "api/host_lists.h"
#include "core/app_globals.h"
#include "core/clock.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include <memory>

namespace tesk::test {
namespace {

class FixedScreenPresence : public ScreenPresence {
public:
    explicit FixedScreenPresence(bool up) : up_(up) {}
    bool hasScreen() const override { return up_; }

private:
    bool up_;
};

} // namespace

void resetProcessState() {
    registry().reset();
    registry().allowReassignment(true);
    resetPreferenceStoreInstance();
    resetHostLayer();
    appGlobals().reset();
    remoteConfigState().reset();
    Settings::load();
    Clock::reset();
}

void useHost(const QString& host) {
    auto& environment = apiEnvironment();
    environment.setChosenHost(host);
    environment.setHostChosen(true);
    environment.activeHosts = {host};
    environment.recomputeApiMode();
}

void pretendScreenUp(bool up) {
    registry().replaceSingleton<ScreenPresence>(std::make_shared<FixedScreenPresence>(up));
}

} // namespace tesk::test
