#include "api/remote_content.h"

namespace tesk {

RemoteContent::~RemoteContent() = default;
RemoteNotifications::~RemoteNotifications() = default;
CountryAndRegions::~CountryAndRegions() = default;

} // namespace tesk
