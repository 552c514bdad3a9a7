/*
 * Gives the abstract notifier's destructor its one definition.
 */
#include "platform/desktop_notifier.h"

namespace tesk::platform {

DesktopNotifier::~DesktopNotifier() = default;

} // namespace tesk::platform
