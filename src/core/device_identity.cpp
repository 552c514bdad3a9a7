#include "core/device_identity.h"

#include "core/app_globals.h"
#include "core/async.h"
#include "core/connection_state.h"
#include "core/crypto.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QRandomGenerator>

namespace tesk {
namespace {

constexpr int kRandomIdentifierBytes = 32;

struct DeviceIdTimings {
    std::chrono::milliseconds storeLimit{30000};
};

std::optional<QString> stringPreference(const QString& key) {
    try {
        return currentPreferences()->getStringPreference(key);
    } catch (const PreferenceTypeError&) {
        return std::nullopt;
    }
}

// An identifier no other machine has: the MD5 of random bytes. The operating system's source
// is asked first; should it fail, Qt's system generator stands in, so a failure never yields the
// same identifier on two machines.
QString randomIdentifier() {
    QByteArray bytes = crypto::secureRandomBytes(kRandomIdentifierBytes);
    if (bytes.size() != kRandomIdentifierBytes) {
        bytes.resize(kRandomIdentifierBytes);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              kRandomIdentifierBytes / 4);
    }
    return crypto::md5Hex(crypto::base64Encode(bytes));
}

// The country values as the preference "countryCode" holds them: the current code, then "auto"
// or the detected code.
struct CountryCodes {
    QString current;
    QString detected;
};

CountryCodes storedCountryCodes() {
    const QStringList parts = stringPreference(keys::countryCode).value_or(QString()).split(u'_');
    CountryCodes codes;
    codes.current = parts.value(0);
    if (parts.size() >= 2)
        codes.detected = parts.at(1) == QLatin1String("auto") ? codes.current : parts.at(1);
    return codes;
}

bool routingModeIsGlobal() {
    if (auto context = registry().get<ConnectionState>())
        return context->isGlobalMode();
    try {
        return currentPreferences()->getBoolPreference(keys::globalMode).value_or(true);
    } catch (const PreferenceTypeError&) {
        return true;
    }
}

QString dnsModeNow() {
    if (auto context = registry().get<ConnectionState>())
        return context->dnsMode();
    return stringPreference(keys::dnsMode).value_or(QStringLiteral("hide"));
}

// Step 2 of the identity: the facts, each guarded. Gives the identifier candidate.
std::optional<QString> applyFacts(const DeviceFactsReader& readFacts, bool storedIdentifier) {
    auto& identity = deviceIdentity();
    try {
        const platform::DeviceFacts facts = readFacts ? readFacts() : platform::readDeviceFacts();
        Json all = Json::object();
        for (const auto& [name, value] : facts.all)
            all[toStd(name)] = toStd(value);
        identity.deviceInfoMap = std::move(all);
        identity.deviceName = facts.computerName;
        bool numeric = false;
        const int build = facts.buildNumber.trimmed().toInt(&numeric);
        identity.setLegacyWindows(facts.windowsBuild && numeric && build < 9000);

        appGlobals().setOsVersionText(osVersionTextOf(facts));

        identity.deviceModel = facts.displayVersion;
        identity.coreDeviceModel = facts.displayVersion;
        identity.deviceBrand = QStringLiteral("windows");
        identity.windowsMachineId = facts.machineId;
        identity.arm64Machine = facts.buildLab.contains(QLatin1String("arm64"));

        // Without a machine identifier, the MD5 of the empty text would give every such
        // machine the same identifier: that case takes the random path instead.
        if (!storedIdentifier && !facts.machineId.trimmed().isEmpty())
            return crypto::md5Hex(facts.machineId.toUtf8());
        return std::nullopt;
    } catch (...) {
        logDebug(QStringLiteral("device facts: ") + describeError(std::current_exception()));
    }
    if (identity.deviceName.isEmpty())
        identity.deviceName = platform::localHostName();
    return std::nullopt;
}

QCoro::Task<> waitForBinding(Completer<> binding) {
    co_await binding;
}

// Stores the identifier in force once the native binding has ended, which may have replaced it
// by the library's own. Runs beside the start; a time-out or a failed write stores nothing, and
// the next start tries again.
QCoro::Task<> storeIdentifierAfterBinding() {
    try {
        auto context = registry().get<ConnectionState>();
        if (!context)
            co_return;
        if (!co_await withTimeout(waitForBinding(context->nativeBinding()), deviceIdStoreLimit()))
            co_return;
        const QString identifier = deviceIdentity().deviceId;
        if (identifier.isEmpty())
            co_return;
        if (!co_await secureWrite(identifier, keys::deviceId))
            logDebug(QStringLiteral("device identity: the identifier was not stored"));
    } catch (...) {
        logDebug(QStringLiteral("device identity: ") + describeError(std::current_exception()));
    }
}

void publishDeviceProperties() {
    auto& globals = appGlobals();
    const auto& identity = deviceIdentity();
    Json properties = {
        {"app", toStd(globals.appWord())},
        {"version", toStd(globals.appVersion())},
        {"build", toStd(globals.buildNumber())},
        {"source", "tesk"},
        {"channel", "tesk"},
        {"platform", "windows"},
        {"device", toStd(identity.deviceId)},
        {"device_model", toStd(identity.deviceModel)},
        {"os_version", toStd(globals.osVersionText())},
        {"global_mode", routingModeIsGlobal()},
    };
    if (globals.startSource != QLatin1String("tesk"))
        properties["clipboard_source"] = toStd(globals.startSource);
    const CountryCodes countries = storedCountryCodes();
    properties["country"] = toStd(countries.detected);
    if (countries.current != countries.detected)
        properties["country_manual"] = toStd(countries.current);
    setLogAttributes(properties);

    auto analytics = registry().get<AnalyticsService>();
    if (!analytics)
        return;
    Json userProperties = properties;
    // At start no host is chosen yet, so a stored test host is always reported.
    const QString testHub = stringPreference(keys::host).value_or(QString());
    if (!testHub.isEmpty())
        userProperties["test_hub"] = toStd(testHub);
    userProperties["dns_mode"] = toStd(dnsModeNow());
    for (auto it = userProperties.begin(); it != userProperties.end(); ++it) {
        const QString value =
            it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
        detach(analytics->setUserProperty(fromStd(it.key()), value));
    }
}

// The platform's in-app store: there is none on the desktop.
QCoro::Task<bool> checkInAppStore() {
    co_return false;
}

QCoro::Task<> keepInAppStoreAnswer() {
    deviceIdentity().inAppStoreAvailable = co_await checkInAppStore();
}

} // namespace

bool DeviceIdentity::legacyWindows() const {
    if (legacyWindows_)
        return *legacyWindows_;
    return appGlobals().osVersionText().toLower().contains(QLatin1String("windows 7"));
}

DeviceIdentity& deviceIdentity() {
    return registry().instance<DeviceIdentity>();
}

QString osVersionTextOf(const platform::DeviceFacts& facts) {
    return u'"' + facts.productName + QStringLiteral("\" ") + facts.majorVersion + u'.' +
           facts.minorVersion + QStringLiteral(" (Build ") + facts.buildNumber + u')';
}

std::chrono::milliseconds& deviceIdStoreLimit() {
    return registry().instance<DeviceIdTimings>().storeLimit;
}

QCoro::Task<> initDeviceIdentity(DeviceFactsReader readFacts) {
    try {
        // The stored identifier wins; an empty one counts as none.
        std::optional<QString> stored;
        try {
            stored = co_await secureRead(keys::deviceId);
        } catch (...) {
        }
        if (stored && stored->isEmpty())
            stored.reset();

        // The platform's facts, and from them a candidate identifier when none is stored.
        std::optional<QString> candidate = applyFacts(readFacts, stored.has_value());

        if (!stored && !candidate)
            candidate = randomIdentifier();

        deviceIdentity().deviceId = stored ? *stored : *candidate;
        logDebug(stored ? QStringLiteral("device identity: stored")
                        : QStringLiteral("device identity: new"));

        // A new identifier is stored once the library may have offered its own.
        if (!stored)
            detach(storeIdentifierAfterBinding());

        publishDeviceProperties();

        detach(keepInAppStoreAnswer());
    } catch (...) {
        logDebug(QStringLiteral("device identity: ") + describeError(std::current_exception()));
    }
}

} // namespace tesk
