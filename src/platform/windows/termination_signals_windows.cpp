#include "platform/termination_signals.h"

namespace tesk::platform {

// A windowed process gets no console signals; the end of the session reaches Qt as a message
// of the window system and ends the event loop like a quit.
struct TerminationSignals::Watch {};

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() = default;

} // namespace tesk::platform
