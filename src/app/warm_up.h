#pragma once

namespace tesk {

// Work the first screens would otherwise do on the GUI thread, started on worker threads: the
// font database with the first text drawn, and the TLS backend. Right after the application
// object exists.
void warmUpToolkit();

// The start-up screen's and the titled pages' pictures decoded ahead, once the brand and the
// start source are settled.
void prefetchStartupPictures();

} // namespace tesk
