#include "ui/host_state.h"

namespace tesk {
namespace {

HostRecoveryStateSource& sourceSlot() {
    static HostRecoveryStateSource source;
    return source;
}

HostCheckRunner& runnerSlot() {
    static HostCheckRunner runner;
    return runner;
}

} // namespace

void setHostRecoveryStateSource(HostRecoveryStateSource source) {
    sourceSlot() = std::move(source);
    emit hostStateNotifier().changed();
}

HostRecoveryState hostRecoveryState() {
    if (auto& source = sourceSlot())
        return source();
    return {};
}

void setHostCheckRunner(HostCheckRunner runner) {
    runnerSlot() = std::move(runner);
}

void runHostCheck(bool recheckHost) {
    if (auto& runner = runnerSlot())
        runner(recheckHost);
}

HostStateNotifier& hostStateNotifier() {
    static HostStateNotifier notifier;
    return notifier;
}

} // namespace tesk
