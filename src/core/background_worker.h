#pragma once

#include <functional>

namespace tesk {

// The one thread for work the GUI thread hands off without waiting on it at once (pictures
// decoded ahead, libraries set up before their first use): its tasks run one after another, in
// the order they were given. Starting a thread costs its caller up to two milliseconds on some
// machines, so start-up keeps to this one instead of a thread per task.
void runOnBackgroundWorker(std::function<void()> task);

// Until every task given so far has run (tests, and the end of the process).
void waitForBackgroundWorker();

} // namespace tesk
