#pragma once

namespace tesk {

// Work the first screens and the launch would otherwise do on the GUI thread, handed to the
// background worker once the services are up and the brand and the start source are settled: the
// start-up screen's and the titled pages' pictures, the tunnel library, and the TLS backend with a
// first certificate.
//
// The font database is left to the GUI thread: built on a worker it holds the GUI thread's first
// text behind its lock for longer than building it there takes.
void warmUpForLaunch();

} // namespace tesk
