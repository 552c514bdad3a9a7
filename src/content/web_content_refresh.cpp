/*
 * Maps a kind of web contents to a refresh query scoped by language and leaves the decision to the
 * shared refresh bookkeeping.
 */
#include "content/web_content_refresh.h"

#include "api/refresh_bookkeeping.h"

#include <chrono>

namespace tesk {

bool webContentNeedsRefresh(ApiClient& client, WebContentKind kind, const QString& language,
                            bool force) {
    using namespace std::chrono_literals;
    RefreshQuery query;
    query.scope = language;
    // `force` is read only for the FAQ and the top sites; for ads and tours the query is the same
    // whatever its value.
    switch (kind) {
    case WebContentKind::Ads:
    case WebContentKind::Tours:
        query.maxAge = kind == WebContentKind::Ads ? std::chrono::milliseconds(6h)
                                                   : std::chrono::milliseconds(24h);
        query.keepWhenUnknown = false;
        break;
    case WebContentKind::Faq:
    case WebContentKind::TopSites:
        query.compareServerTime = !force;
        break;
    }
    return needsRefresh(client, webContentKindInfo(kind).refreshKey, query);
}

} // namespace tesk
