#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

namespace tesk {

class AnalyticsService;
class ConnectionState;
class RemoteLogAgent;

// The one API client handed to every endpoint wrapper. It links the services a request reports
// to, and holds the refresh bookkeeping of the resources the client keeps (see
// refresh_bookkeeping.h).
class ApiClient : public std::enable_shared_from_this<ApiClient> {
public:
    ApiClient() = default;

    // Looked up from the service registry on first use; null while not registered.
    std::shared_ptr<AnalyticsService> analytics();
    std::shared_ptr<RemoteLogAgent> remoteLog();
    std::shared_ptr<ConnectionState> connectionState();

    // Scope (a language code or a caller's scope name) to resource key to the local time of the
    // last successful fetch.
    QHash<QString, QHash<QString, QDateTime>> fetchTimes;
    // Key to the server's last-modified time.
    QHash<QString, QDateTime> serverChangeTimes;
    // Resource key to whether its fetch is running.
    QHash<QString, bool> loadingFlags;

    // Set once the legacy root certificate is in the trust store.
    bool legacyCertificateTrusted = false;

private:
    std::shared_ptr<AnalyticsService> analytics_;
    std::shared_ptr<RemoteLogAgent> remoteLog_;
    std::shared_ptr<ConnectionState> connectionState_;
};

// The client as the service registry creates it; also makes it the source of the remote
// translations.
std::shared_ptr<ApiClient> createApiClient();

} // namespace tesk
