#pragma once

#include <QCoroTask>

#include <chrono>
#include <exception>

namespace tesk {

// How long the clipboard read and each URL-scheme registration may take at start.
inline constexpr std::chrono::milliseconds kClipboardReadLimit{5000};
inline constexpr std::chrono::milliseconds kUrlSchemeLimit{5000};
// How long the URL scheme registrations wait for the launch's first screen at most.
inline constexpr std::chrono::milliseconds kUrlSchemeDelayLimit{5000};

// The start-up sequence: the first window with the root view, then the steps it does not need
// (startup_steps.h); returns when those have run too.
QCoro::Task<> startApp();

// Where errors that escape every guard end up: the debug log, and the analytics service as
// {"reason": error} once it is ready. The process stays up.
void onUncaughtError(std::exception_ptr error);

} // namespace tesk
