#pragma once

#include "api/reply_map.h"

#include <QString>

#include <chrono>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// What a fetch outside the service's API gave: the reply's "data" when it had one, and the HTTP
// reply itself (any status counts as an answer).
struct AbsoluteFetchResult {
    std::optional<Json> data;
    std::shared_ptr<const HttpReply> response;
};

// One GET of a full address (no common parameters, no signature, no retry, a 60 s limit), with
// the platform's certificate checks, through the tunnel core's local proxy when
// `viaLocalProxy`. A transport failure or the time-out throws ApiException.
QCoro::Task<AbsoluteFetchResult> fetchAbsoluteUrl(std::shared_ptr<ApiClient> client,
                                                  QString address, bool viaLocalProxy);

// The port of the tunnel core's local proxy on 127.0.0.1: 9876, or the one TESK_CORE_PROXY_PORT
// moves it to (tests that run side by side), as the core reads it.
quint16 localProxyPort();

// How long fetchAbsoluteUrl waits; tests shorten it.
std::chrono::milliseconds& absoluteFetchLimit();

} // namespace tesk
