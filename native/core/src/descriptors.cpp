#include "descriptors.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace tesk::core {
namespace {

// Kept for the rest of the client whatever the limit: its windows, its sockets and files.
constexpr std::size_t kMinReserve = 256;
// A tunnel holds the client's connection and one of its own to the node.
constexpr std::size_t kDescriptorsPerConnection = 2;

} // namespace

void raiseDescriptorLimit() {
#if !defined(_WIN32)
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
#endif
}

std::size_t descriptorLimit() {
#if defined(_WIN32)
    // Sockets are handles there, not entries of a small table.
    return 0;
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<std::size_t>(limit.rlim_cur);
#endif
}

std::size_t proxyConnectionCap(std::size_t limit) {
    if (limit == 0)
        return std::numeric_limits<std::size_t>::max();
    const std::size_t reserve = std::max(kMinReserve, limit / 8);
    return limit > reserve ? (limit - reserve) / kDescriptorsPerConnection : 0;
}

bool outOfDescriptors(const std::error_code& ec) {
    return ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system;
}

} // namespace tesk::core
