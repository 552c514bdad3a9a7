#include "log.h"

#include <cstdio>
#include <string>

namespace tesk::core {

void logLine(std::string_view text) {
    // Built first and written in one call, so lines from the loop thread and the caller's
    // thread never interleave.
    std::string line = "tesk-core: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace tesk::core
