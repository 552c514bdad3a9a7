#include "platform/display_server.h"

namespace tesk::platform {

// Windows has its own window system: there is no X display to miss.
bool xDisplayAnswers(const QString&) {
    return true;
}

} // namespace tesk::platform
