/*
 * Derives the page bar's host flags from the API environment and forwards check requests to the
 * registered HostCheck.
 */
#include "ui/host_state.h"

#include "api/api_environment.h"
#include "core/service_registry.h"

namespace tesk {

HostCheck::~HostCheck() = default;

HostRecoveryState hostRecoveryState() {
    const auto& environment = apiEnvironment();
    HostRecoveryState state;
    // Needs hostChosen false where hostUnknown needs it true, so both flags are never set
    // together.
    state.hostFailed = !environment.hostChosen && !environment.chosenHost.isEmpty();
    state.hostUnknown = environment.hostChosen && !environment.chosenIsKnown;
    return state;
}

void runHostCheck(bool recheckHost) {
    if (auto check = registry().get<HostCheck>())
        check->runHostCheck(recheckHost);
}

} // namespace tesk
