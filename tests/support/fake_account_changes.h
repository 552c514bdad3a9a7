#pragma once

// The account-change endpoints of the service for tests and the demo: contact codes and their
// confirmation, the signed-in password change, account deletion and device registration.

#include "support/fake_service.h"

#include "core/json.h"

#include <QString>

namespace tesk::test {

inline constexpr char kContactCodePath[] = "/api/v3/users/contact/verify/send";
inline constexpr char kContactConfirmPath[] = "/api/v3/users/contact/verify/confirm";
inline constexpr char kPasswordResetPath[] = "/api/v3/users/password/reset";
inline constexpr char kAccountDeletePath[] = "/api/v3/user/delete";
inline constexpr char kLegacyAccountDeletePath[] = "/api/app/user/delete";
inline constexpr char kDeviceRegisterPath[] = "/api/v3/device/register";
inline constexpr char kLegacyDeviceRegisterPath[] = "/api/v2/device/register";

// Every one of them answers {"status": "ok"}.
inline void answerAccountChanges(FakeService& service) {
    const FakeAnswer ok = FakeAnswer::json(Json{{"status", "ok"}});
    for (const char* path :
         {kContactCodePath, kContactConfirmPath, kPasswordResetPath, kAccountDeletePath,
          kLegacyAccountDeletePath, kDeviceRegisterPath, kLegacyDeviceRegisterPath})
        service.answer(QString::fromLatin1(path), ok);
}

} // namespace tesk::test
