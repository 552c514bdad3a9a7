#pragma once

// The node endpoints of the service for tests and the demo: the node list, the region names
// per language and the region extras, each on its current and its legacy path.

#include "support/fake_service.h"

#include "core/json.h"

#include <QString>

namespace tesk::test {

inline constexpr char kNodeListPath[] = "/api/v3/node/get";
inline constexpr char kLegacyNodeListPath[] = "/light/dispatch/v2?cmd=nodev2";
inline constexpr char kRegionNamesPath[] = "/api/v3/node/region";
inline constexpr char kLegacyRegionNamesPath[] = "/api/all/node_region";
inline constexpr char kRegionExtrasPath[] = "/api/v3/node/region/miscellaneous";
inline constexpr char kLegacyRegionExtrasPath[] = "/api/all/node_region/miscellaneous";

// One entry of the node list as the service sends it, on loopback ("localhost", 127.0.0.1):
// its "mode" is the tier. `extra` entries are added or replace the defaults.
Json nodeEntry(const QString& id, const QString& tier, const QString& region, quint16 port,
               const Json& extra = Json::object());

// {"status": "ok", "node_list": list}.
FakeHandler nodeListHandler(Json list);
// The names of the request's "lang" from `byLanguage` (language to code to name); an empty map
// for another language.
FakeHandler regionNamesHandler(Json byLanguage);
// The extras map as it stands.
FakeHandler regionExtrasHandler(Json extras);

// The handlers above on both path families.
void answerNodeList(FakeService& service, Json list);
void answerRegionNames(FakeService& service, Json byLanguage);
void answerRegionExtras(FakeService& service, Json extras);

} // namespace tesk::test
