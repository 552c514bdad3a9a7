#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <string_view>

namespace tesk {

// Every name the client stores a value under, in one table: which store holds it and, for
// preferences, whether the clean-up after the launch keeps it. A preference that is not in the
// table, or is in it as purged, is removed by that clean-up, so a new preference that must
// survive a restart is added here as kept.
enum class KeyHome { Preferences, SecureStore };

struct StoredKey {
    std::string_view name;
    KeyHome home = KeyHome::Preferences;
    // Only preferences are cleaned up; a secure entry is always false.
    bool keptAtLaunch = false;

    QString text() const { return QString::fromLatin1(name.data(), qsizetype(name.size())); }
    // Stores take their key as a text.
    operator QString() const { return text(); }
};

constexpr StoredKey keptPreference(std::string_view name) {
    return {name, KeyHome::Preferences, true};
}
constexpr StoredKey purgedPreference(std::string_view name) {
    return {name, KeyHome::Preferences, false};
}
constexpr StoredKey secureEntry(std::string_view name) {
    return {name, KeyHome::SecureStore, false};
}

namespace keys {

// --- Preferences kept across launches ---
inline constexpr StoredKey version = keptPreference("version");
inline constexpr StoredKey privacyPolicyAgreed = keptPreference("privacyPolicyAgreed");
inline constexpr StoredKey batteryOptimisationShown = keptPreference("batteryOptimisationShown");
inline constexpr StoredKey tours = keptPreference("tours");
inline constexpr StoredKey appLaunchTime = keptPreference("appLaunchTime");
inline constexpr StoredKey appInstallTime = keptPreference("appInstallTime");
inline constexpr StoredKey nextConfig = keptPreference("nextConfig");
inline constexpr StoredKey storedNotifications = keptPreference("storedNotifications");
inline constexpr StoredKey foregroundLastRun = keptPreference("foregroundLastRun");
inline constexpr StoredKey backgroundLastRun = keptPreference("backgroundLastRun");
inline constexpr StoredKey fcmLastRun = keptPreference("fcmLastRun");
inline constexpr StoredKey langCode = keptPreference("langCode");
inline constexpr StoredKey countryCode = keptPreference("countryCode");
// When the country was last detected (seconds since the epoch).
inline constexpr StoredKey lastCountryDetection = keptPreference("lastCCC");
inline constexpr StoredKey globalMode = keptPreference("globalMode");
inline constexpr StoredKey dnsMode = keptPreference("dnsMode");
inline constexpr StoredKey guest = keptPreference("guest");
inline constexpr StoredKey isNewUser = keptPreference("isNewUser");
inline constexpr StoredKey userNeverPurchased = keptPreference("userNeverPurchased");
inline constexpr StoredKey showSitesOnConnect = keptPreference("showSitesOnConnect");
inline constexpr StoredKey sitesStayOpen = keptPreference("sitesStayOpen");
inline constexpr StoredKey host = keptPreference("host");
inline constexpr StoredKey app = keptPreference("app");
inline constexpr StoredKey homeNoticePopupCount = keptPreference("homeNoticePopupCount");
inline constexpr StoredKey dnsModePopupCount = keptPreference("dnsModePopupCount");
inline constexpr StoredKey routeModePopupCount = keptPreference("routeModePopupCount");
inline constexpr StoredKey lastInterstitialAdOpened = keptPreference("lastInterstitialAdOpened");
inline constexpr StoredKey isChannelAndSourceReset = keptPreference("isChannelAndSourceReset");

// --- Preferences that last until the next launch ---
inline constexpr StoredKey hideHomeNotice = purgedPreference("hideHomeNotice");
inline constexpr StoredKey hideRouteModeTip = purgedPreference("hideRouteModeTip");
inline constexpr StoredKey hideDnsModeTip = purgedPreference("hideDNSModeTip");
// Older clients kept the host lists as preferences; read once when the secure entry is absent.
inline constexpr StoredKey legacyHostList = purgedPreference("hostList");
inline constexpr StoredKey legacyBackupPageList = purgedPreference("needleList");

// --- Secure store entries ---
inline constexpr StoredKey preferences = secureEntry("SharedPreferences");
// Which key the store was written with: a keyed digest of the key under a fixed label, from which
// the key cannot be recovered. Stored as it is, not encrypted.
inline constexpr StoredKey storeKeyFingerprint = secureEntry("storeKeyFingerprint");
// What a fresh store carries after the old one was set aside, until the launch has told the user.
inline constexpr StoredKey storeRecovery = secureEntry("storeRecovery");
inline constexpr StoredKey deviceId = secureEntry("deviceID");
inline constexpr StoredKey user = secureEntry("user");
inline constexpr StoredKey serverConfig = secureEntry("serverConfig");
inline constexpr StoredKey reportingToken = secureEntry("newRelicToken");
inline constexpr StoredKey hostList = secureEntry("hostList");
inline constexpr StoredKey backupPageList = secureEntry("needleList");
inline constexpr StoredKey pendingTransactions = secureEntry("pendingTransactions");
inline constexpr StoredKey nodes = secureEntry("nodes");
inline constexpr StoredKey selectedNode = secureEntry("node");
inline constexpr StoredKey regionNames = secureEntry("remoteRegions");
inline constexpr StoredKey regionExtras = secureEntry("regionData");
// The order whose plan-expired dialog was shown last, so each order tells it once.
inline constexpr StoredKey lastExpiredOrder = secureEntry("lastOid");
// The text of the home pop-up last closed; "" once a configuration without one was seen.
inline constexpr StoredKey homeNotice = secureEntry("homeNotice");
// The last account and password a sign-in or registration used, offered again by the sign-in.
inline constexpr StoredKey savedUsername = secureEntry("username");
inline constexpr StoredKey savedPassword = secureEntry("password");

} // namespace keys

inline constexpr std::array kStoredKeys{
    keys::version,
    keys::privacyPolicyAgreed,
    keys::batteryOptimisationShown,
    keys::tours,
    keys::appLaunchTime,
    keys::appInstallTime,
    keys::nextConfig,
    keys::storedNotifications,
    keys::foregroundLastRun,
    keys::backgroundLastRun,
    keys::fcmLastRun,
    keys::langCode,
    keys::countryCode,
    keys::lastCountryDetection,
    keys::globalMode,
    keys::dnsMode,
    keys::guest,
    keys::isNewUser,
    keys::userNeverPurchased,
    keys::showSitesOnConnect,
    keys::sitesStayOpen,
    keys::host,
    keys::app,
    keys::homeNoticePopupCount,
    keys::dnsModePopupCount,
    keys::routeModePopupCount,
    keys::lastInterstitialAdOpened,
    keys::isChannelAndSourceReset,
    keys::hideHomeNotice,
    keys::hideRouteModeTip,
    keys::hideDnsModeTip,
    keys::legacyHostList,
    keys::legacyBackupPageList,
    keys::preferences,
    keys::storeKeyFingerprint,
    keys::storeRecovery,
    keys::deviceId,
    keys::user,
    keys::serverConfig,
    keys::reportingToken,
    keys::hostList,
    keys::backupPageList,
    keys::pendingTransactions,
    keys::nodes,
    keys::selectedNode,
    keys::regionNames,
    keys::regionExtras,
    keys::lastExpiredOrder,
    keys::homeNotice,
    keys::savedUsername,
    keys::savedPassword,
};

namespace detail {
constexpr bool storedKeysAreDistinct() {
    for (std::size_t i = 0; i < kStoredKeys.size(); ++i)
        for (std::size_t j = i + 1; j < kStoredKeys.size(); ++j)
            if (kStoredKeys[i].name == kStoredKeys[j].name &&
                kStoredKeys[i].home == kStoredKeys[j].home)
                return false;
    return true;
}
} // namespace detail
static_assert(detail::storedKeysAreDistinct(), "a stored key is listed twice");

// The preferences the clean-up after the launch keeps, in table order.
const QStringList& keptPreferenceKeys();

} // namespace tesk
