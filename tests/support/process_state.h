#pragma once

#include <QString>

namespace tesk::test {

// Puts the process back to a fresh one: the service registry, and with it every wired part,
// model and process value (the app values, the host layer, the preferences, the remote
// configuration, the clock, the timings), then the built-in settings. Every fixture starts and
// ends with it.
void resetProcessState();

// Points the request layer at `host`: chosen, in the active list, its API mode in effect.
void useHost(const QString& host);

// Registers a screen presence that answers `up`, for parts that only act while a screen is up.
void pretendScreenUp(bool up = true);

} // namespace tesk::test
