#pragma once

namespace tesk {

// Creates the nodes model over the user model and the country state, registers it, and answers
// what the launch, the account, the tray and the tunnel operations ask of the node list and of
// the region names through it, and registers the nodes screen. Keeps what is registered already
// (a test's own parts).
void wireNodes();

} // namespace tesk
