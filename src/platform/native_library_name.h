#pragma once

#include <QString>

namespace tesk::platform {

// The file name of the tunnel core library as it lies beside the executable.
QString nativeLibraryFileName();

} // namespace tesk::platform
