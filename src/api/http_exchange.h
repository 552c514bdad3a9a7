#pragma once

#include "api/reply_map.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tesk {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // Further attempts after a 503 reply, 0.5 s, 0.75 s, 1.125 s ... apart.
    int retries = 3;
    // Bounds the whole exchange, retries and their delays included.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<QNetworkProxy> proxy;
};

// What bounds an exchange besides the caller's time-out; tests shrink them.
struct HttpExchangeLimits {
    // A reply whose body is larger (by its announced length, or by what arrived so far) is
    // abandoned: nothing of the service's is that large, and memory stays bounded whatever a
    // host sends.
    qint64 maxReplyBytes = qint64(8) * 1024 * 1024;
    // The delay before the first retry after a 503; each further one is 1.5 times the last.
    std::chrono::milliseconds firstRetryDelay{500};
    // An exchange that moves no byte either way for this long fails as timed out, however long
    // it has run before: a host that accepts and never answers ends every wait, and a large
    // answer that keeps coming is never cut. None: the setting "requestStallSeconds" (30 s).
    std::optional<std::chrono::milliseconds> stallLimit;
};
HttpExchangeLimits& httpExchangeLimits();
// The stall limit in force.
std::chrono::milliseconds requestStallLimit();
// Why a reply over `limit` bytes was abandoned, as the HTTP and the TCP exchanges both say it.
std::string replyTooLargeText(qint64 limit);

// Sends the request and gives what came back, whatever its status. Throws HttpClientError (also
// when the exchange stalls past the stall limit), TlsError or RequestTimeoutError, and
// ReplyFormatError for a body over the limit; their texts never hold `address`. A reply cut off
// after its head is a failed exchange, never a short answer. The connection is not kept for a later
// request.
QCoro::Task<std::shared_ptr<HttpReply>> performHttpRequest(HttpRequest spec, QString address);

// Ends every exchange still waiting for its reply with an HttpClientError, and makes every later
// one fail the same way at once: a process that is closing answers its callers instead of
// leaving them suspended. Called once the event loop has ended.
void endRequestsInFlight();

// Deletes a Qt object (a network reply) once control is back in the event loop, where it may
// still be in use now.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

} // namespace tesk
