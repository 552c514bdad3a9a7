#pragma once

#include "core/json.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace tesk {

class ApiClient;

// The four kinds of web contents the service publishes per language. They differ only in the
// value sent as "content_type", the segment of the feed path and the key of the refresh
// bookkeeping.
enum class WebContentKind { Ads, Tours, Faq, TopSites };

struct WebContentKindInfo {
    QString contentType;
    // Follows "/proxy/web-content/" + language.
    QString feedSegment;
    QString refreshKey;
};
const WebContentKindInfo& webContentKindInfo(WebContentKind kind);

// Fetches one kind's records (each a map) for `language`: an unsigned GET of the feed path,
// except in the TCP API mode, where it is a frame to "/api/v3/web-contents". With `hyphenate` the
// language is sent with "-" for "_" ("zh-hans"); a 404 for such a language is asked once more as
// it is. An answer that cannot be read gives an empty list; an error reply throws ApiException.
QCoro::Task<Json> fetchWebContents(std::shared_ptr<ApiClient> client, WebContentKind kind,
                                   QString language, bool hyphenate = true);

QCoro::Task<Json> fetchAdContents(QString language, std::shared_ptr<ApiClient> client);
QCoro::Task<Json> fetchTourContents(QString language, std::shared_ptr<ApiClient> client);
QCoro::Task<Json> fetchFaqContents(QString language, std::shared_ptr<ApiClient> client);
QCoro::Task<Json> fetchTopSitesContents(QString language, std::shared_ptr<ApiClient> client);

// The records of a successful reply's "data": a text holding a JSON array (on one line or
// several), else the "content" list of a map. Outside the TCP mode only a text is decoded.
// Anything unreadable, or an element that is no map, gives an empty list.
Json readWebContentRecords(const Json& data, bool tcpMode);

} // namespace tesk
