/*
 * Defines the virtual destructors of the four content interfaces outside their header.
 */
#include "api/remote_content.h"

namespace tesk {

MenuContent::~MenuContent() = default;
RemoteContent::~RemoteContent() = default;
RemoteNotifications::~RemoteNotifications() = default;
CountryAndRegions::~CountryAndRegions() = default;

} // namespace tesk
