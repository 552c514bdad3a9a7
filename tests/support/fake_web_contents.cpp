/*
 * Supplies canned web content (ads, tour, FAQ and top sites) and the pictures it refers to, for a
 * fake service. answerWebContents builds the records of a type and language once and serves them
 * two ways: as a bare array on a feed path of their own, and through one shared handler that picks
 * them by the request's parameters. Record titles carry the language in brackets, so a test can
 * tell which variant arrived. The pictures are registered separately by answerWebContentPictures.
 */
#include "support/fake_web_contents.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace tesk::test {
namespace {

// A small picture: a rounded box of the colour with a light ring in it.
QByteArray samplePicture(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the rounded box are not
    // painted, so they need this fill to be transparent.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 4));
        painter.setBrush(Qt::NoBrush);
        // The ring is half the shorter side across and centred: for 240 by 120 it is 60 wide and
        // starts at (90, 30).
        const int side = std::min(size.width(), size.height()) / 2;
        painter.drawEllipse(QRect(QPoint(0, 0), QSize(side, side))
                                .translated((size.width() - side) / 2, (size.height() - side) / 2));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open before the image can be written to it. It has no file name to take
    // a format from, so the format is named in the save call.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Values are strings throughout, numbers included, and lists are packed into one string with "|".
// The second record leaves out the app, channel and version fields that the first sends empty, so
// a reader meets both forms of an unset limit.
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
         {"field_remote_media", "/images/ads/regions.png"},
         {"field_target", "anonymous|guest|new|free|free_purchased|vip"},
         {"field_display_time", "2"}},
        // A picture over the screen after start-up and after connecting.
        {{"nid", "103"},
         {"title", "Welcome offer " + mark},
         {"body", "<p>Two months for the price of one.</p>"},
         {"field_type", "image"},
         {"field_region", "launch|connect"},
         {"field_target", "anonymous|guest|new|free|free_purchased|vip"},
         {"field_behavior", "dialog"},
         {"field_display_time", "3"},
         {"field_link", "internal:plans"},
         {"field_remote_media", "/images/ads/offer.png"}},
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

// The first record's "field_extra_config" is JSON text that needs a second parse. Its
// "field_medias" mixes a plain path with an "internal:" name, whose picture is registered under a
// language folder. The second record names another app and leaves out most fields.
Json tourRecords(const std::string& mark) {
    return Json::array({
        {{"nid", "201"},
         {"title", "Welcome " + mark},
         {"field_app_page", "home"},
         {"field_target", "anonymous|guest|new|free|free_purchased|vip"},
         {"field_next_step_label", "Next"},
         {"field_extra_config", "{\"contentPosition\": {\"top\": 60, \"left\": 20, "
                                "\"right\": 20, \"bottom\": 140}, \"fit\": \"contain\"}"},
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

// The links of 301 are two JSON objects joined by a comma without array brackets, so the text does
// not parse as it stands, and the second object has no title. The category of 303 holds an HTML
// entity. 304 returns to the category of 301 and 302 after 303 but names other apps, so a reader
// that filters by app drops it.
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
         {"body", "<p>Pick a node nearer to you.</p>"
                  "<div class=\"alert alert-info\">The nearest regions come first.</div>"
                  "<p><img src=\"/images/faq/nodes.png\"></p>"},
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

// Links here are plain addresses parted by "|", unlike the JSON objects of the FAQ. "promote"
// comes as "On", as "0" and not at all, the first title contains markup, and the last record
// spells an excluded channel in capitals.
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

// The parts are joined as given, without escaping: "en" and "faq" make
// /proxy/web-content/en/api/faq/feed.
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
    // An unknown type is no error: it yields an empty list, which a feed then serves as a normal
    // answer.
    return Json::array();
}

FakeHandler webContentFeedHandler(Json records) {
    // The request is ignored because type and language are already fixed by the path the handler
    // is registered on. The records are captured by value and so outlive the caller's.
    return [records](const RecordedRequest&) { return FakeAnswer::json(records); };
}

FakeHandler webContentFramesHandler(Json byType) {
    return [byType](const RecordedRequest& request) {
        const Json params = request.params();
        const std::string type = toStd(jsonString(params, "content_type"));
        const std::string language = toStd(jsonString(params, "content_language"));
        Json records = Json::array();
        // Both keys are checked first, since the captured table is const and reading a missing key
        // from it is undefined. An unknown type or language leaves the list empty.
        if (byType.contains(type) && byType[type].contains(language))
            records = byType[type][language];
        // The list is wrapped in an object under "content" here, while the feed sends the array
        // bare.
        return FakeAnswer::json(Json{{"content", records}});
    };
}

void answerWebContentPictures(FakeService& service) {
    // Paths are relative to the web content root. The pictures that records name with "internal:"
    // are listed once per language folder, for "en" and "zh-hans", so another language needs its
    // own entries here.
    const struct {
        const char* path;
        QSize size;
        QColor colour;
    } pictures[] = {
        {"images/faq/button.png", {240, 120}, QColor(14, 186, 108)},
        {"images/faq/nodes.png", {320, 140}, QColor(33, 120, 220)},
        {"images/sites/news.png", {100, 80}, QColor(230, 120, 30)},
        {"en/sites/video.png", {100, 80}, QColor(200, 40, 80)},
        {"zh-hans/sites/video.png", {100, 80}, QColor(200, 40, 80)},
        {"images/ads/offer.png", {320, 400}, QColor(246, 129, 76)},
        {"images/tour/connect.png", {300, 420}, QColor(14, 186, 108)},
        {"en/tour/regions.png", {300, 420}, QColor(33, 120, 220)},
        {"zh-hans/tour/regions.png", {300, 420}, QColor(33, 120, 220)},
    };
    // Pictures are encoded once, at registration, and served as fixed answers.
    for (const auto& picture : pictures) {
        FakeAnswer answer;
        answer.headers = {{"Content-Type", "image/png"}};
        answer.body = samplePicture(picture.size, picture.colour);
        service.answer(QStringLiteral("/proxy/web-content/") + QLatin1String(picture.path), answer);
    }
}

// The language text serves both as a path segment and as a table key, so requests have to spell it
// exactly as in `languages`. With an empty list no feed is registered and the shared handler
// answers with empty content.
void answerWebContents(FakeService& service, const QStringList& languages) {
    Json byType = Json::object();
    for (const QString& type : kWebContentTypes) {
        for (const QString& language : languages) {
            Json records = sampleWebContents(type, language);
            // The table takes its copy before the records are moved into the feed handler; the
            // other way round it would store a moved-from value.
            byType[toStd(type)][toStd(language)] = records;
            service.handle(webContentFeedPath(language, type),
                           webContentFeedHandler(std::move(records)));
        }
    }
    // Registered after the loops, because the handler takes the table over and later additions
    // would not reach it.
    service.handle(QString::fromLatin1(kWebContentsTcpPath),
                   webContentFramesHandler(std::move(byType)));
}

} // namespace tesk::test
