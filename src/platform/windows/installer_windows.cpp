/*
 * Asks WinVerifyTrust for a verdict on a file's signature, and starts an installer as a detached
 * process. startInstaller() does no signature check of its own.
 */
#include "platform/installer.h"

#include <QProcess>

#include <windows.h>
// After windows.h.
#include <softpub.h>
#include <wintrust.h>

namespace tesk::platform {

InstallerCheck verifyInstallerSignature(const QString& path) {
    const std::wstring file = path.toStdWString();
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file.c_str();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The second call frees the state the first one left in data. Its result is dropped, so the
    // verdict stays in status.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (status == ERROR_SUCCESS)
        return {true, {}};
    // The unsigned cast prints a negative status as its usual code: TRUST_E_NOSIGNATURE reads
    // 0x800b0100.
    return {false, QStringLiteral("the installer's signature is not trusted (0x%1)")
                       .arg(quint32(status), 8, 16, QLatin1Char('0'))};
}

bool startInstaller(const QString& path, const QStringList& arguments) {
    return QProcess::startDetached(path, arguments);
}

} // namespace tesk::platform
