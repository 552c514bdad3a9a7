#pragma once

#include <string>

namespace tesk::core {

// A stable identifier of this machine: the hex HMAC-SHA256 of the machine id under a key of
// the library's own, so the raw id never leaves the machine through us.
std::string computeDeviceId();

} // namespace tesk::core
