/*
 * Brings up logging, preferences and the process's services in one coroutine, in an order where
 * each step can use the ones before it. Logging comes first so the later steps can leave their
 * marks, and preferences are loaded before any service is registered. The registrations declare
 * their dependencies by type, and the awaits at the end hold the caller until the services can be
 * used. An exception from any await leaves the coroutine there, so the last mark written shows how
 * far the start came.
 */
#include "app/services.h"

#include "app/startup_marks.h"

#include "api/api_client.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/logging.h"
#include "core/package_info.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include "platform/paths.h"

#include <typeindex>

namespace tesk {

QCoro::Task<> setUpServices() {
    auto& services = registry();
    services.allowReassignment(true);

    auto& globals = appGlobals();
    // A directory that is already set is kept. An empty answer leaves it unset, and the loggers
    // then receive an empty string.
    if (!globals.supportDirectory) {
        const QString dir = platform::applicationSupportDirectory();
        if (!dir.isEmpty())
            globals.supportDirectory = dir;
    }

    createLoggers(globals.supportDirectory.value_or(QString()));
    logToFile(QStringLiteral("----------PROD LOGS----------"));
    logDebug(QStringLiteral("----------DEBUG LOGS----------"));
    logToFile(QLatin1String(marks::kLoggersCreated));

    co_await ensurePreferencesLoaded();
    logToFile(QLatin1String(marks::kPreferencesLoaded));

    services.registerAsync<PackageInfo>(
        [] { return queryPackageInfo(); }, {},
        [] { return std::make_shared<PackageInfo>(packageInfo()); });
    services.registerSingleton(createApiClient());
    registerAppContext(std::make_shared<AppContext>(), services);
    // The declared dependencies link analytics to the package info, the secure store to the
    // preferences, and the log agent to the secure store.
    services.registerAsync<AnalyticsService>([] { return createAnalyticsService(); },
                                             {{typeid(PackageInfo)}},
                                             [] { return std::make_shared<AnalyticsService>(); });
    services.registerWithDependencies<SecureStore>([] { return createSecureStore(); },
                                                   {typeid(PreferenceStore)});
    services.registerAsync<RemoteLogAgent>([] { return createRemoteLogAgent(); },
                                           {{typeid(SecureStore)}},
                                           [] { return std::make_shared<RemoteLogAgent>(); });

    // These run one after another, so the "ir" lines appear in the log in this order, whichever
    // service was ready first.
    co_await awaitServiceReady<PreferenceStore>(QStringLiteral("PS"));
    co_await awaitServiceReady<PackageInfo>(QStringLiteral("PI"));
    co_await awaitServiceReady<AnalyticsService>(QStringLiteral("A"));
    co_await awaitServiceReady<SecureStore>(QStringLiteral("FSS"));
    co_await awaitServiceReady<RemoteLogAgent>(QStringLiteral("NRA"));

    co_await services.allReady();
    logToFile(QLatin1String(marks::kServicesReady));
}

} // namespace tesk
