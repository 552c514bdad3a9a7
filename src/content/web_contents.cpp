/*
 * Fetches the records of one kind of web contents for a language and reduces the reply to a list
 * of maps. The kind's table entry supplies the content type and feed segment, the API mode decides
 * method and signing, and the reader accepts the form that mode delivers. An unreadable answer
 * becomes an empty list, whereas an error reply is thrown, so callers can tell the two apart.
 */
#include "content/web_contents.h"

#include "api/api_environment.h"
#include "api/api_errors.h"
#include "api/request_paths.h"
#include "api/sending.h"

namespace tesk {
namespace {

const QString kTcpPath = QStringLiteral("/api/v3/web-contents");

// One element that is no map rejects the whole list; an empty array passes.
bool isMapList(const Json& list) {
    if (!list.is_array())
        return false;
    for (const Json& element : list) {
        if (!element.is_object())
            return false;
    }
    return true;
}

bool isNotFound(const Json& error) {
    return jsonText(error, "code") == QLatin1String("404");
}

} // namespace

// The entries are function-local statics, so the returned reference stays valid across a
// coroutine's suspension.
const WebContentKindInfo& webContentKindInfo(WebContentKind kind) {
    static const WebContentKindInfo ads{QStringLiteral("ads"), QStringLiteral("/api/ads/feed"),
                                        QStringLiteral("ads")};
    static const WebContentKindInfo tours{QStringLiteral("tour"), QStringLiteral("/api/tour/feed"),
                                          QStringLiteral("tour")};
    static const WebContentKindInfo faq{QStringLiteral("faq"), QStringLiteral("/api/faq/feed"),
                                        QStringLiteral("faq")};
    static const WebContentKindInfo topSites{QStringLiteral("top-sites"),
                                             QStringLiteral("/api/top-sites/feed"),
                                             QStringLiteral("top_sites")};
    switch (kind) {
    case WebContentKind::Ads:
        return ads;
    case WebContentKind::Tours:
        return tours;
    case WebContentKind::Faq:
        return faq;
    case WebContentKind::TopSites:
        break;
    }
    return topSites;
}

// Text without the surrounding brackets, or text that fails to parse, leaves `list` null, which
// the final check turns into an empty array.
Json readWebContentRecords(const Json& data, bool tcpMode) {
    Json list;
    if (!tcpMode && data.is_string()) {
        // The feed's array comes as text; the service may spread it over several lines.
        const QString text = fromStd(data.get<std::string>()).trimmed();
        if (text.startsWith(u'[') && text.endsWith(u']'))
            list = parseJson(text).value_or(Json());
    } else if (data.is_object() && data.contains("content")) {
        list = data["content"];
    }
    return isMapList(list) ? list : Json::array();
}

// "zh_hans" is first sent as "zh-hans", in the path and the parameters alike, and after a 404 as
// "zh_hans".
QCoro::Task<Json> fetchWebContents(std::shared_ptr<ApiClient> client, WebContentKind kind,
                                   QString language, bool hyphenate) {
    const WebContentKindInfo& info = webContentKindInfo(kind);
    const QString sent = hyphenate ? QString(language).replace(u'_', u'-') : language;
    const QString feedPath = QStringLiteral("/proxy/web-content/") + sent + info.feedSegment;
    const bool tcpMode = apiEnvironment().currentApiMode() == tcpModeWord();

    RequestOptions options;
    options.params =
        Json{{"content_type", toStd(info.contentType)}, {"content_language", toStd(sent)}};
    options.method = tcpMode ? QStringLiteral("post") : QStringLiteral("get");
    options.sign = tcpMode;
    const ReplyMap reply =
        co_await sendApiRequest(client, choosePath(feedPath, feedPath, kTcpPath), options);
    if (!reply.hasError())
        co_return readWebContentRecords(reply.data(), tcpMode);
    // Without an underscore the second request would equal the first, so none is made. The retry
    // passes false for `hyphenate`, which fails this test and ends the recursion after one round.
    if (hyphenate && language.contains(u'_') && isNotFound(reply.error()))
        co_return co_await fetchWebContents(client, kind, language, false);
    throw ApiException(reply);
}

// This and the three functions after it hand on the inner task without awaiting it and leave
// `hyphenate` at its default, so the 404 retry applies to them too.
QCoro::Task<Json> fetchAdContents(QString language, std::shared_ptr<ApiClient> client) {
    return fetchWebContents(std::move(client), WebContentKind::Ads, std::move(language));
}

QCoro::Task<Json> fetchTourContents(QString language, std::shared_ptr<ApiClient> client) {
    return fetchWebContents(std::move(client), WebContentKind::Tours, std::move(language));
}

QCoro::Task<Json> fetchFaqContents(QString language, std::shared_ptr<ApiClient> client) {
    return fetchWebContents(std::move(client), WebContentKind::Faq, std::move(language));
}

QCoro::Task<Json> fetchTopSitesContents(QString language, std::shared_ptr<ApiClient> client) {
    return fetchWebContents(std::move(client), WebContentKind::TopSites, std::move(language));
}

} // namespace tesk
