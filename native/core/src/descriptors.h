#pragma once

#include <cstddef>
#include <system_error>

namespace tesk::core {

// The process's table of open descriptors, which the proxy shares with the rest of the client
// (its windows, its own sockets, its files). Any thread.

// Raises the soft limit to the hard one. The usual soft limit of 1024 is soon reached by a
// proxy that holds two descriptors for each tunnel; the hard limit is what the system grants.
void raiseDescriptorLimit();

// The soft limit as it stands; 0 where the system sets none the proxy can count on.
std::size_t descriptorLimit();

// How many client connections the proxy may hold under limit: each may take two descriptors
// (the client's and its own to the node), and a reserve stays for the rest of the client, so
// that another program holding tunnels open never takes the client's table. No cap for 0.
std::size_t proxyConnectionCap(std::size_t limit);

// Whether an error says the process, or the system, has no descriptor left.
bool outOfDescriptors(const std::error_code& ec);

} // namespace tesk::core
