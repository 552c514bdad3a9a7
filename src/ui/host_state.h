#pragma once

#include <QObject>

#include <functional>

namespace tesk {

// What the page bar needs of the API host: whether the chosen host failed (no host chosen now,
// but one on record) and whether the chosen host is outside the active host list. The host
// layer fills it in; until then every host counts as fine.
struct HostRecoveryState {
    bool hostFailed = false;
    bool hostUnknown = false;
};

using HostRecoveryStateSource = std::function<HostRecoveryState()>;
void setHostRecoveryStateSource(HostRecoveryStateSource source);
HostRecoveryState hostRecoveryState();

// Runs the start-up host check: with `recheckHost` the host recheck with its busy dialog, else
// the re-initialisation that resets the identity. Does nothing until the launch layer installs it.
using HostCheckRunner = std::function<void(bool recheckHost)>;
void setHostCheckRunner(HostCheckRunner runner);
void runHostCheck(bool recheckHost);

// Announces changes of the host state, so the page bars show or hide their buttons.
class HostStateNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};
HostStateNotifier& hostStateNotifier();

} // namespace tesk
