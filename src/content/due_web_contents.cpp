/*
 * Loads one kind of web content for a language when its refresh rule calls for it, keeping the
 * loading flag and refresh mark in step with the outcome.
 */
#include "content/due_web_contents.h"

#include "api/api_client.h"
#include "api/host_lists.h"
#include "api/refresh_bookkeeping.h"
#include "content/web_content_refresh.h"
#include "core/logging.h"

namespace tesk {

QCoro::Task<std::optional<Json>> fetchDueWebContents(WebContentKind kind, QString language) {
    auto client = hostLayerClient();
    if (!webContentNeedsRefresh(*client, kind, language))
        co_return std::nullopt;
    const QString key = webContentKindInfo(kind).refreshKey;
    std::optional<Json> records;
    try {
        setLoading(*client, key, true);
        records = co_await fetchWebContents(client, kind, language);
        RefreshMark mark;
        mark.scope = language;
        markRefreshed(*client, key, mark);
    } catch (...) {
        // Also covers a throw after the records were assigned, so none come back without a mark.
        records.reset();
        logDebug(key + QStringLiteral(" load failed"));
    }
    setLoading(*client, key, false);
    co_return records;
}

} // namespace tesk
