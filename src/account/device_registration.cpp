/*
 * Compares the stored version text with the running app, sends the resulting type and stores the
 * new text once the request has succeeded. The launch object starts this detached, so no caller
 * sees the outcome and failures end in the debug log.
 */
#include "account/device_registration.h"

#include "account/account_requests.h"
#include "api/api_client.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/stored_keys.h"
#include "core/version_range.h"

namespace tesk {
namespace {

// The whole text must be a decimal number: "45" gives 45, while "45b" or an empty text gives none.
std::optional<qint64> buildNumberOf(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

std::optional<QString> deviceRegistrationType(const std::optional<QString>& stored,
                                              const QString& appVersion, const QString& build) {
    if (!stored)
        return QStringLiteral("new");
    // "2.1.0+45" splits into version "2.1.0" and build "45"; without a plus the whole text is the
    // version and the build stays empty.
    const qsizetype plus = stored->indexOf(u'+');
    const QString storedVersion = plus < 0 ? *stored : stored->left(plus);
    const QString storedBuild = plus < 0 ? QString() : stored->mid(plus + 1);
    if (parseVersion(appVersion) > parseVersion(storedVersion))
        return QStringLiteral("update");
    const std::optional<qint64> before = buildNumberOf(storedBuild);
    const std::optional<qint64> now = buildNumberOf(build);
    // Compared as numbers, since as text "9" would sort after "10". A build that is not a number
    // on either side never makes an update.
    if (!storedBuild.isEmpty() && before && now && *before < *now)
        return QStringLiteral("update");
    return std::nullopt;
}

QCoro::Task<> registerDevice(std::shared_ptr<ApiClient> client) {
    try {
        const auto store = preferenceStoreInstance();
        std::optional<QString> stored;
        try {
            stored = store ? store->getStringPreference(keys::version) : std::nullopt;
        } catch (const PreferenceTypeError&) {
            // A value that is no text tells nothing of an earlier registration.
        }
        AppGlobals& globals = appGlobals();
        const QString current = globals.appVersion() + u'+' + globals.buildNumber();
        QCoro::Task<> request = requestDeviceRegistration(
            std::move(client),
            deviceRegistrationType(stored, globals.appVersion(), globals.buildNumber()));
        co_await std::move(request);
        // Must follow the await: a throwing request skips it, so the old text stays and the next
        // launch derives its type from that again. An absent stored value also differs from the
        // current one, so a first registration is written.
        if (store && stored != current)
            (void)co_await store->setPreference(keys::version, toStd(current));
    } catch (...) {
        logDebug(QStringLiteral("device registration: ") + describeError(std::current_exception()));
    }
}

void ServiceDeviceRegistration::registerDevice() {
    // The qualifier is needed because the member of the same name hides the free function.
    detach(tesk::registerDevice(accountClient()));
}

} // namespace tesk
