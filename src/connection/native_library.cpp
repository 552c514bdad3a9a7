#include "connection/native_library.h"

#include "platform/native_library_name.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace tesk {

std::shared_ptr<NativeLibrary> NativeLibrary::open(const QString& path) {
    const QFileInfo file(path);
    if (!file.isAbsolute())
        throw NativeLibraryError("not an absolute path");
    if (!file.isFile())
        throw NativeLibraryError("no such file");
    // The full file name: QLibrary then loads exactly this file and tries no other names.
    auto library = std::make_unique<QLibrary>(file.absoluteFilePath());
    if (!library->load())
        throw NativeLibraryError(library->errorString().toStdString());
    return std::shared_ptr<NativeLibrary>(new NativeLibrary(path, std::move(library)));
}

NativeLibrary::NativeLibrary(QString path, std::unique_ptr<QLibrary> library)
    : path_(std::move(path)), library_(std::move(library)) {}

// The QLibrary object goes, the loaded code stays (QLibrary unloads only when asked to).
NativeLibrary::~NativeLibrary() = default;

QFunctionPointer NativeLibrary::resolveAddress(const char* name) const {
    if (QFunctionPointer address = library_->resolve(name))
        return address;
    throw NativeLibraryError(std::string("missing function ") + name);
}

QString defaultNativeLibraryPath() {
    static const QString path = QDir::toNativeSeparators(platform::executableDirectory() + u'/' +
                                                         platform::nativeLibraryFileName());
    return path;
}

} // namespace tesk
