#pragma once

#include "core/json.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace tesk {

class ApiClient;
class SecureStore;

// The node list for the country ("/api/v3/node/get", legacy "/light/dispatch/v2?cmd=nodev2"
// whose "node" map of lists is joined in order). Throws ServerReasonException with the reason
// when the status is not "ok", ApiException on an error reply; while no API host is chosen an
// error reply gives the list stored under "nodes" instead, when there is one.
QCoro::Task<Json> fetchNodes(std::shared_ptr<ApiClient> client, QString token, QString userType,
                             QString countryCode, std::shared_ptr<SecureStore> store = nullptr);

// Region code to name in `language` ("/api/v3/node/region", legacy "/api/all/node_region").
// An error reply throws ApiException while an API host is chosen; without one it gives the
// stored names of the language, else an empty map.
QCoro::Task<Json> fetchRegionNames(std::shared_ptr<ApiClient> client, QString language,
                                   std::shared_ptr<SecureStore> store = nullptr);

// Region code to its extras ("/api/v3/node/region/miscellaneous", legacy
// "/api/all/node_region/miscellaneous"); failures as fetchRegionNames, with "regionData".
QCoro::Task<Json> fetchRegionExtras(std::shared_ptr<ApiClient> client,
                                    std::shared_ptr<SecureStore> store = nullptr);

} // namespace tesk
