#pragma once

#include "core/json.h"

#include "platform/device_info.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace tesk {

// Who this client is on this machine, settled once per run by initDeviceIdentity. The
// identifier and the machine facts are sent to the service and shown on the diagnostics page;
// they are never written to the log.
class DeviceIdentity {
public:
    // Sent as "device" with every request; from the second start on it comes from the store.
    QString deviceId;
    // The machine identifier of the device facts ("" when they lack one).
    QString windowsMachineId;
    QString deviceName;
    // The release label of the operating system.
    QString deviceModel;
    // The same label as handed to the native library and the guest request.
    QString coreDeviceModel;
    QString deviceBrand = QStringLiteral("windows");
    // The build description names an ARM machine: proxy-only, and no native initialisation.
    bool arm64Machine = false;
    // The platform has no system tunnel for this program, so it connects the proxy-only way,
    // as old Windows builds do.
    bool proxyOnlyPlatform = !platform::systemTunnelAvailable();
    // Every device fact by name.
    Json deviceInfoMap = Json::object();
    bool inAppStoreAvailable = false;

    // A Windows build below 9000. Read before the facts set it (they failed), it is taken from
    // the OS version text: true when that names Windows 7.
    bool legacyWindows() const;
    void setLegacyWindows(bool value) { legacyWindows_ = value; }
    // Whether the native library runs its proxy-only loop: legacy Windows, or a platform
    // without a system tunnel.
    bool usesProxyOnlyLoop() const { return legacyWindows() || proxyOnlyPlatform; }

private:
    std::optional<bool> legacyWindows_;
};

DeviceIdentity& deviceIdentity();

// The OS version text of the facts: the product name in double quotes, a blank, major "."
// minor, " (Build ", the build number, ")".
QString osVersionTextOf(const platform::DeviceFacts& facts);

using DeviceFactsReader = std::function<platform::DeviceFacts()>;

// Settles the identifier and the facts (the platform's facts unless a reader is given), and
// publishes the device properties. Never throws. A new identifier is stored under "deviceID"
// once the native binding has ended (at most deviceIdStoreLimit() later, without holding the
// start); a stored one is used unchanged and nothing is written.
QCoro::Task<> initDeviceIdentity(DeviceFactsReader readFacts = {});

// How long a new identifier waits for the native binding before this run gives up storing it.
std::chrono::milliseconds& deviceIdStoreLimit();

} // namespace tesk
