#pragma once

namespace tesk {

class AnalyticsService;
class AppContext;
class RemoteLogAgent;

// The one API client handed to every endpoint wrapper.
class ApiClient {
public:
    ApiClient() = default;
};

} // namespace tesk
