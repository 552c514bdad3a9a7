#pragma once

#include "api/reply_body.h"
#include "api/reply_map.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// Turns a decoded result (and the HTTP reply when there is one) into a reply map, after the host
// check (ServerReasonException "Host changed" when the chosen host was dropped while the request
// ran) and the hand-off of the reply's "last_modified" to the refresh bookkeeping.
ReplyMap finishReply(std::shared_ptr<ApiClient> client, std::optional<Json> result,
                     const QString& baseHost, bool useGivenHost,
                     std::shared_ptr<const HttpReply> reply);

} // namespace tesk
