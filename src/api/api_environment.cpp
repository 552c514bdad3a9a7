#include "api/api_environment.h"

#include "core/preference_store.h"
#include "core/service_registry.h"

namespace tesk {
namespace {

ConfigRefreshStarter& configRefreshStarter() {
    static ConfigRefreshStarter starter;
    return starter;
}

} // namespace

QString ApiEnvironment::currentApiMode() {
    if (!currentApiMode_)
        currentApiMode_ = apiModeForHost(chosenHost);
    return *currentApiMode_;
}

void ApiEnvironment::recomputeApiMode() {
    currentApiMode_ = apiModeForHost(chosenHost);
}

void ApiEnvironment::reset() {
    *this = ApiEnvironment();
}

ApiEnvironment& apiEnvironment() {
    static ApiEnvironment environment;
    return environment;
}

QString apiModeForHost(std::optional<QString> host) {
    auto& environment = apiEnvironment();
    const QString text = host.value_or(environment.chosenHost);
    if (text.isEmpty() || text.startsWith(QLatin1String("http")))
        return environment.apiVersion;
    return tcpModeWord();
}

QString customApiHost() {
    auto store = registry().get<PreferenceStore>();
    if (!store)
        store = preferenceStoreInstance();
    try {
        return store->getStringPreference(QStringLiteral("host")).value_or(QString());
    } catch (const PreferenceTypeError&) {
        return {};
    }
}

void setConfigRefreshStarter(ConfigRefreshStarter starter) {
    configRefreshStarter() = std::move(starter);
}

void startConfigRefresh(std::shared_ptr<ApiClient> client) {
    if (configRefreshStarter())
        configRefreshStarter()(std::move(client));
}

} // namespace tesk
