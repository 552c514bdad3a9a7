#pragma once

#include "account/account_peers.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// What the launch tells the service about this installation, from the preference "version" (the
// app version, "+" and the build as of the last successful registration): "new" without one,
// "update" when the app version is newer, or the version is the same and the stored build is a
// smaller number, else none.
std::optional<QString> deviceRegistrationType(const std::optional<QString>& stored,
                                              const QString& appVersion, const QString& build);

// Registers the installation: "/api/v3/device/register" (legacy "/api/v2/device/register"), a
// signed POST in every API mode, with the bundle identifier, the MD5 of the machine identifier
// and the type when there is one. An answer without an error moves the preference "version" to
// this version and build; every failure is dropped, so the next launch tries again.
QCoro::Task<> registerDevice(std::shared_ptr<ApiClient> client);

// The launch's registration, started without waiting.
class ServiceDeviceRegistration : public DeviceRegistration {
public:
    void registerDevice() override;
};

} // namespace tesk
