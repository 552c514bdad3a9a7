#pragma once

class QObject;

namespace tesk {

// How the process ends when it is asked to: the same way whoever asks.

// A termination signal (SIGTERM, SIGINT, SIGHUP) ends the process as the tray's Quit does: the
// tunnel and the local proxy go down first, then the event loop ends and finishAfterEventLoop
// writes what is still waiting. Before the window's shell is set up (and in a background run) it
// ends the event loop at once. Watches for as long as `owner` lives.
void quitOnTerminationSignals(QObject* owner);

// After the event loop has returned: the requests still under way answer their callers instead
// of staying suspended, and every preference change and store write under way is written.
void finishAfterEventLoop();

} // namespace tesk
