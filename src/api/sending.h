#pragma once

#include "api/reply_map.h"

#include <QNetworkProxy>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tesk {

class ApiClient;

// The named options of sendApiRequest.
struct RequestOptions {
    // The endpoint's own parameters; never the common ones, the timestamp or the signature.
    std::optional<Json> params = {};
    // An API mode value, or "post" / "get"; none: the current API mode (or the given host's).
    std::optional<QString> method = {};
    // `path` is a full address and goes nowhere else.
    bool useGivenHost = false;
    // A host of the caller's; `path` then begins with the host's text.
    QString host = {};
    bool sign = true;
    bool addCommon = true;
    // The request's "lang"; none: the current language.
    std::optional<QString> lang = {};
    // Bounds the whole exchange, retries included; none: no overall limit, though an exchange
    // that stops moving still ends at the stall limit.
    std::optional<std::chrono::milliseconds> timeout = {};
};

// The options of the HTTP transports themselves.
struct TransportOptions {
    std::optional<Json> params = {};
    bool useGivenHost = false;
    QString host = {};
    bool sign = true;
    bool addCommon = true;
    std::optional<QString> lang = {};
    std::optional<std::chrono::milliseconds> timeout = {};
    // Further attempts after a 503 reply.
    int retries = 3;
    // Sends through this proxy; none: a direct connection.
    std::optional<QNetworkProxy> proxy = {};
    // Failures are not reported.
    bool silent = false;
    // The clipboard attribution parameters go along (GET), also to the backup pages; the
    // address lookups and the fetches of absolute addresses turn them off, so a site outside the
    // service never sees them.
    bool addClipboard = true;
};

// Sends one request of an endpoint over the transport its API mode asks for: TCP frames in the
// TCP mode, a GET with the parameters in the query in modes "get" and "1", else a signed JSON
// POST. Never throws for transport or HTTP failures: they come back as reply maps.
QCoro::Task<ReplyMap> sendApiRequest(std::shared_ptr<ApiClient> client, QString path,
                                     RequestOptions options = {});

// The signed JSON POST (`params` are the body).
QCoro::Task<ReplyMap> sendPost(std::shared_ptr<ApiClient> client, QString path,
                               TransportOptions options = {});
// The GET with the parameters already in `path`; the common and clipboard parameters and the
// query-form signature are appended (`params` is not read).
QCoro::Task<ReplyMap> sendGet(std::shared_ptr<ApiClient> client, QString path,
                              TransportOptions options = {});

// The delay before retry number `retriesMade` + 1 after a 503: the first retry's delay (0.5 s)
// times 1.5 to that power.
std::chrono::milliseconds retryDelay(int retriesMade);

} // namespace tesk
