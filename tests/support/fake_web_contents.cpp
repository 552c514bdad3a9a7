#include "support/fake_web_contents.h"

namespace tesk::test {
namespace {

Json adRecords(const std::string& mark) {
    return Json::array({
        {{"nid", "101"},
         {"title", "Faster nodes " + mark},
         {"body", "<p>New regions. <a href=\"/news/regions\">Read more</a></p>"},
         {"field_type", "text"},
         {"field_region", "home_footer"},
         {"field_apps", ""},
         {"field_exclude_channels", ""},
         {"field_min_version", ""},
         {"field_max_version", ""},
         {"field_link", "internal:plans"},
         {"field_remote_media", "/images/ads/regions.png"}},
        // Only for a version this client will never have.
        {{"nid", "102"},
         {"title", "Future offer " + mark},
         {"body", "<p>Not for this version.</p>"},
         {"field_type", "text"},
         {"field_region", "home_footer"},
         {"field_apps", ""},
         {"field_min_version", "99.0.0"},
         {"field_max_version", ""}},
    });
}

Json tourRecords(const std::string& mark) {
    return Json::array({
        {{"nid", "201"},
         {"title", "Welcome " + mark},
         {"field_app_page", "home"},
         {"field_target", "connect_button"},
         {"field_next_step_label", "Next"},
         {"field_next_step_page", ""},
         {"field_apps", ""},
         {"field_exclude_channels", ""},
         {"field_medias", "/images/tour/connect.png|internal:tour/regions.png"}},
        {{"nid", "202"},
         {"title", "Another app's tour " + mark},
         {"field_app_page", "home"},
         {"field_apps", "otherapp"}},
    });
}

Json faqRecords(const std::string& mark) {
    return Json::array({
        {{"nid", "301"},
         {"title", "How do I connect? " + mark},
         {"field_category", "Getting started"},
         {"body", "<p>Press the button. See <a href=\"internal:help/connect\">the guide</a>.</p>"
                  "<p><img src=\"/images/faq/button.png\"></p>"},
         {"field_app_content", "<p>On the desktop, the tray icon turns green.</p>"},
         {"field_apps", "tesk|other"},
         {"field_links", "{\"uri\":\"/help/connect\",\"title\":\"Connect <b>guide</b>\"},"
                         "{\"uri\":\"https://status.tesk.invalid/\"}"}},
        {{"nid", "302"},
         {"title", "Why is it slow? " + mark},
         {"field_category", "Getting started"},
         {"body", "<p>Pick a node nearer to you.</p>"},
         {"field_apps", ""},
         {"field_links", ""}},
        {{"nid", "303"},
         {"title", "Which plans are there? " + mark},
         {"field_category", "Plans &amp; payments"},
         {"body", "<p>See <a href=\"/plans\">the plans</a>.</p>"},
         {"field_apps", ""}},
        {{"nid", "304"},
         {"title", "Only another app's answer " + mark},
         {"field_category", "Getting started"},
         {"body", "<p>Not for this app.</p>"},
         {"field_apps", "OtherApp|Third"}},
    });
}

Json topSiteRecords(const std::string& mark) {
    return Json::array({
        {{"nid", "401"},
         {"title", "News <i>" + mark + "</i>"},
         {"field_category", "Media"},
         {"body", "<p>Daily news.</p>"},
         {"field_links", "https://news.tesk.invalid/|https://mirror.tesk.invalid/"},
         {"field_logo", "/images/sites/news.png"},
         {"promote", "On"},
         {"field_apps", ""},
         {"field_exclude_channels", ""}},
        {{"nid", "402"},
         {"title", "Video " + mark},
         {"field_category", "Media"},
         {"body", "<p>Videos.</p>"},
         {"field_links", "/go/video"},
         {"field_logo", "internal:sites/video.png"},
         {"promote", "0"},
         {"field_apps", ""}},
        {{"nid", "403"},
         {"title", "Hidden from this channel " + mark},
         {"field_category", "Media"},
         {"field_links", "https://hidden.tesk.invalid/"},
         {"field_apps", ""},
         {"field_exclude_channels", "store|TESK"}},
    });
}

} // namespace

QString webContentFeedPath(const QString& sentLanguage, const QString& contentType) {
    return QStringLiteral("/proxy/web-content/") + sentLanguage + QStringLiteral("/api/") +
           contentType + QStringLiteral("/feed");
}

Json sampleWebContents(const QString& contentType, const QString& language) {
    const std::string mark = toStd(u'(' + language + u')');
    if (contentType == QLatin1String("ads"))
        return adRecords(mark);
    if (contentType == QLatin1String("tour"))
        return tourRecords(mark);
    if (contentType == QLatin1String("faq"))
        return faqRecords(mark);
    if (contentType == QLatin1String("top-sites"))
        return topSiteRecords(mark);
    return Json::array();
}

FakeHandler webContentFeedHandler(Json records) {
    return [records](const RecordedRequest&) { return FakeAnswer::json(records); };
}

FakeHandler webContentFramesHandler(Json byType) {
    return [byType](const RecordedRequest& request) {
        const Json params = request.params();
        const std::string type = toStd(jsonString(params, "content_type"));
        const std::string language = toStd(jsonString(params, "content_language"));
        Json records = Json::array();
        if (byType.contains(type) && byType[type].contains(language))
            records = byType[type][language];
        return FakeAnswer::json(Json{{"content", records}});
    };
}

void answerWebContents(FakeService& service, const QStringList& languages) {
    Json byType = Json::object();
    for (const QString& type : kWebContentTypes) {
        for (const QString& language : languages) {
            Json records = sampleWebContents(type, language);
            byType[toStd(type)][toStd(language)] = records;
            service.handle(webContentFeedPath(language, type),
                           webContentFeedHandler(std::move(records)));
        }
    }
    service.handle(QString::fromLatin1(kWebContentsTcpPath),
                   webContentFramesHandler(std::move(byType)));
}

} // namespace tesk::test
