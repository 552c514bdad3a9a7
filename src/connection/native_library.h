#pragma once

#include <QFunctionPointer>
#include <QString>

#include <memory>
#include <stdexcept>

class QLibrary;

namespace tesk {

// The library could not be opened, or lacks a function.
class NativeLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tunnel core library, opened from one absolute path. It is never unloaded: the library
// stops its own loop when the process exits.
class NativeLibrary {
public:
    // Opens the library file at `path`. Only an absolute path of an existing file is opened,
    // so no search path is ever consulted and no other file can stand in for it.
    static std::shared_ptr<NativeLibrary> open(const QString& path);

    ~NativeLibrary();
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    const QString& path() const { return path_; }

    // The exported function `name` as a `Fn` pointer; throws NativeLibraryError when missing.
    template <typename Fn> Fn resolve(const char* name) const {
        return reinterpret_cast<Fn>(resolveAddress(name));
    }

private:
    NativeLibrary(QString path, std::unique_ptr<QLibrary> library);
    QFunctionPointer resolveAddress(const char* name) const;

    QString path_;
    std::unique_ptr<QLibrary> library_;
};

// The executable's folder joined with the library's file name; computed once.
QString defaultNativeLibraryPath();

} // namespace tesk
