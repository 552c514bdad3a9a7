/*
 * Replaces process-wide state for a test, through the service registry, the settings and the API
 * environment. resetProcessState drops what the other two functions put in the registry, so call
 * it before them.
 */
#include "support/process_state.h"

#include "api/api_environment.h"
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
    Settings::load();
}

void useHost(const QString& host) {
    auto& environment = apiEnvironment();
    environment.setChosenHost(host);
    environment.setHostChosen(true);
    // The list is replaced, not extended, so hosts from an earlier call are gone before the mode
    // is recomputed.
    environment.activeHosts = {host};
    environment.recomputeApiMode();
}

void pretendScreenUp(bool up) {
    registry().replaceSingleton<ScreenPresence>(std::make_shared<FixedScreenPresence>(up));
}

} // namespace tesk::test
