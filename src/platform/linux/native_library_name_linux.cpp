/*
 * Gives the bare file name of the library, without a folder.
 */
#include "platform/native_library_name.h"

namespace tesk::platform {

QString nativeLibraryFileName() {
    return QStringLiteral("libcore.so");
}

} // namespace tesk::platform
