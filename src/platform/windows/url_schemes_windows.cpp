/*
 * Registers a URL scheme for the current user with two registry keys: the scheme's own key, then
 * the command that starts the executable. Both keys are closed on success and on failure, and a
 * failed registry call ends the coroutine with std::runtime_error. A failure at the second key
 * leaves the first one in place.
 */
#include "platform/url_schemes.h"

#include <QDir>

#include <windows.h>

#include <stdexcept>
#include <string>

namespace tesk::platform {
namespace {

void setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // REG_SZ sizes are in bytes and count the terminator: "abc" gives (3 + 1) * 2 = 8.
    const auto bytes = DWORD((value.size() + 1) * sizeof(wchar_t));
    if (RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) !=
        ERROR_SUCCESS)
        throw std::runtime_error("RegSetValueEx failed");
}

HKEY createKey(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("RegCreateKeyEx failed");
    return key;
}

} // namespace

QString quoteExecArgument(const QString& argument) {
    return u'"' + argument + u'"';
}

QString desktopEntryText(const QStringList&, const QString&) {
    return {};
}

QString desktopEntryPath() {
    return {};
}

bool namesDefaultHandler(const QString&, const QString&, const QString&) {
    return false;
}

QCoro::Task<> registerUrlScheme(QString scheme, QString executablePath) {
    const std::wstring base = L"Software\\Classes\\" + scheme.toStdWString();
    HKEY schemeKey = createKey(base);
    try {
        // The shell looks for the presence of this value, so its text stays empty.
        setString(schemeKey, L"URL Protocol", L"");
    } catch (...) {
        RegCloseKey(schemeKey);
        throw;
    }
    RegCloseKey(schemeKey);

    HKEY commandKey = createKey(base + L"\\shell\\open\\command");
    // The quotes keep a path with spaces in one piece; the shell puts the link in place of %1.
    const std::wstring command =
        L"\"" + QDir::toNativeSeparators(executablePath).toStdWString() + L"\" \"%1\"";
    try {
        // A null name writes the key's default value, where the shell reads the command.
        setString(commandKey, nullptr, command);
    } catch (...) {
        RegCloseKey(commandKey);
        throw;
    }
    RegCloseKey(commandKey);
    co_return;
}

} // namespace tesk::platform
