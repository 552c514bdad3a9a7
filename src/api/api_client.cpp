/*
 * Hands out the services that requests report to, looking each up when first needed, and creates
 * the client that also backs the remote translations.
 */
#include "api/api_client.h"

#include "api/translations.h"
#include "core/connection_state.h"
#include "core/locale_model.h"
#include "core/reporting.h"
#include "core/service_registry.h"

namespace tesk {

std::shared_ptr<AnalyticsService> ApiClient::analytics() {
    // Only a found service is kept: after a null result the next call asks the registry again, so
    // one registered later is still picked up.
    if (!analytics_)
        analytics_ = registry().get<AnalyticsService>();
    return analytics_;
}

std::shared_ptr<RemoteLogAgent> ApiClient::remoteLog() {
    if (!remoteLog_)
        remoteLog_ = registry().get<RemoteLogAgent>();
    return remoteLog_;
}

std::shared_ptr<ConnectionState> ApiClient::connectionState() {
    if (!connectionState_)
        connectionState_ = registry().get<ConnectionState>();
    return connectionState_;
}

std::shared_ptr<ApiClient> createApiClient() {
    auto client = std::make_shared<ApiClient>();
    setDefaultRemoteTranslationSource(std::make_shared<ApiTranslationSource>(client));
    return client;
}

} // namespace tesk
