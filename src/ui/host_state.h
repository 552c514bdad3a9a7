#pragma once

namespace tesk {

// What the page bar shows of the API host: whether the chosen host failed (no host chosen now,
// but one on record) and whether the chosen host is outside the active host list. Read from the
// host layer; it announces changes through hostChoiceNotifier().
struct HostRecoveryState {
    bool hostFailed = false;
    bool hostUnknown = false;
};
HostRecoveryState hostRecoveryState();

// The start-up host check that the page bar's two buttons run; the launch layer implements it.
class HostCheck {
public:
    virtual ~HostCheck();
    // With `recheckHost` the host recheck with its busy dialog, else the re-initialisation that
    // resets the identity.
    virtual void runHostCheck(bool recheckHost) = 0;
};

// Runs the registered check; nothing without one.
void runHostCheck(bool recheckHost);

} // namespace tesk
