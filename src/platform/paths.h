#pragma once

#include <QString>

namespace tesk::platform {

// The per-user application-support folder (created when missing, mode 0700, like every folder
// above it that it creates); "" when there is none.
QString applicationSupportDirectory();
// The folder of the running executable.
QString executableDirectory();

} // namespace tesk::platform
