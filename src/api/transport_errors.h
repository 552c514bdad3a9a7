#pragma once

#include "api/reply_map.h"

#include <QString>

#include <exception>
#include <memory>

namespace tesk {

class ApiClient;

// The reply map of a failed exchange: {"error": {"raw", "reason", "message", "error_code"}}
// with the code of transportErrorCode. Unless `silent` (and while the "api_error" switch is on)
// the failure is reported, with the address and host scrubbed from the reason.
ReplyMap mapTransportError(std::shared_ptr<ApiClient> client, std::exception_ptr error,
                           const QString& address, bool silent);

// The reply map of a request that could not be built: "error_9500", not reported.
ReplyMap buildingErrorReply(std::exception_ptr error);

// `text` with `address` (as given, and as a parsed address shows it in either encoding)
// replaced by "[URL]".
QString withoutAddress(const QString& text, const QString& address);
// The reason as a report carries it: no address, no ", uri=[URL]", the host name as "HOST".
QString scrubbedReason(const QString& text, const QString& address);
// The path of the address with its "?cmd=" part (none for "/light/link").
QString reportedPath(const QString& address);

} // namespace tesk
