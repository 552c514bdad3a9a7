// On Windows each value is also sealed with the user's data protection (DPAPI), so only this
// user on this machine can open the file's values.

#include "platform/file_protected_store.h"

#include <windows.h>

#include <dpapi.h>

namespace tesk::platform {
namespace {

QByteArray transform(const QByteArray& input, bool sealing) {
    DATA_BLOB in{DWORD(input.size()), reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
    DATA_BLOB out{};
    const BOOL ok = sealing ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &out)
                            : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok)
        throw StoreError("the user's data protection failed", true);
    QByteArray result(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return result;
}

} // namespace

std::shared_ptr<ProtectedStore> createPlatformProtectedStore() {
    return std::make_shared<FileProtectedStore>(
        protectedStorePath("protected-store.dat"),
        [](const QByteArray& plain) { return transform(plain, true); },
        [](const QByteArray& sealed) { return transform(sealed, false); });
}

} // namespace tesk::platform
