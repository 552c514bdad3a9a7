#pragma once

#include <QString>

namespace tesk::test {

// Puts the process-wide values back to those of a fresh process: the service registry (and with
// it every wired part and model), the app values, the host layer, the preferences, the remote
// configuration, the built-in settings and the clock. Every fixture starts and ends with it.
void resetProcessState();

// Points the request layer at `host`: chosen, in the active list, its API mode in effect.
void useHost(const QString& host);

// Registers a screen presence that answers `up`, for parts that only act while a screen is up.
void pretendScreenUp(bool up = true);

} // namespace tesk::test
