/*
 * Gives the library's bare file name on Windows, without a folder.
 */
#include "platform/native_library_name.h"

namespace tesk::platform {

QString nativeLibraryFileName() {
    return QStringLiteral("core.dll");
}

} // namespace tesk::platform
