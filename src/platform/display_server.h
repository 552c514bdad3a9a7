#pragma once

#include <QString>

namespace tesk::platform {

// Whether an X server takes a connection at `display`, written as DISPLAY is
// ("[protocol/][host]:number[.screen]"). Only the server's socket is tried, so it answers
// before any window system library is loaded. A form it cannot check counts as answering; on
// a system without X it always answers true.
bool xDisplayAnswers(const QString& display);

} // namespace tesk::platform
