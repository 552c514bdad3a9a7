#pragma once

#include <string_view>

namespace tesk::core {

// One line to stderr, prefixed with the library's name. Callers pass only what may be shown
// to anyone reading the client's console: never a credential, token or property answer.
void logLine(std::string_view text);

} // namespace tesk::core
