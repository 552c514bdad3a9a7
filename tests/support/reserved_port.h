#pragma once

#include <QtGlobal>

namespace tesk::test {

// A port on 127.0.0.1 that nothing listens on, kept for this test process until it ends.
//
// It stays bound, never listening. A port let go at once is free only until a test running
// beside this one is given it, sometimes before the server meant for it comes to listen there.
// The system hands a bound port to no other bind to port 0 nor to an outgoing connection, while
// whatever listens on it with SO_REUSEADDR (the core's proxy, a QTcpServer, a test's taker)
// still may; a connection to it is refused as long as nothing listens.
quint16 reservedLoopbackPort();

} // namespace tesk::test
