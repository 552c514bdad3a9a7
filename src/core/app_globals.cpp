/*
 * Supplies app-wide values from package information, settings, preferences and the system through
 * one shared instance. The system version and the app word are kept after their first read, while
 * the others here are asked of their source on each call.
 */
#include "core/app_globals.h"

#include "core/package_info.h"
#include "core/preference_store.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "core/stored_keys.h"
#include "platform/paths.h"

#include <QSysInfo>

#include <utility>

namespace tesk {

AppGlobals& appGlobals() {
    return registry().instance<AppGlobals>();
}

QString AppGlobals::appVersion() {
    return packageInfo().version;
}

QString AppGlobals::buildNumber() {
    return packageInfo().buildNumber;
}

QString AppGlobals::bundleId() {
    return packageInfo().bundleId;
}

QString AppGlobals::appName() {
    return packageInfo().appName;
}

QString AppGlobals::osVersionText() {
    if (!osVersionText_)
        osVersionText_ = QSysInfo::prettyProductName();
    return *osVersionText_;
}

// A preference of another type counts as missing. The word is kept once read, so a later change of
// the preference is not seen; setAppWord replaces the kept word.
QString AppGlobals::appWord() {
    if (!appWord_) {
        std::optional<QString> stored;
        try {
            stored = preferenceStoreInstance()->getStringPreference(keys::app);
        } catch (const PreferenceTypeError&) {
        }
        appWord_ = stored.value_or(QStringLiteral("tesk"));
    }
    return *appWord_;
}

QString AppGlobals::appChannel() {
    return settings().text("appChannel", QStringLiteral("tesk"));
}

QString AppGlobals::backgroundPortName() {
    return bundleId() + QStringLiteral("/tesk");
}

QString AppGlobals::executableDirectory() {
    return platform::executableDirectory() + u'/';
}

bool AppGlobals::storeEdition() {
    return isStoreEdition(bundleId(), appChannel());
}

// Both comparisons are exact, including letter case. A listed identifier decides at once by its
// own channel, and an unlisted one is false whatever the channel.
bool isStoreEdition(const QString& bundleId, const QString& channel) {
    static const std::pair<const char*, const char*> table[] = {
        {"net.velkit.appstore", "appstore"},        {"com.velmora.app", "googleplay"},
        {"com.velmora.store", "googleplay"},        {"com.velmora.macos", "macappstore"},
        {"com.lumatesk.appstore", "tesk_appstore"}, {"com.lumatesk.app", "googleplay"},
    };
    for (const auto& [id, storeChannel] : table) {
        if (bundleId == QLatin1String(id))
            return channel == QLatin1String(storeChannel);
    }
    return false;
}

} // namespace tesk
