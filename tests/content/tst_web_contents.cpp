/*
 * Follows web content from the request to the lists a screen reads: links are made absolute, feeds
 * are fetched over HTTP or TCP, and entries are sorted into categories for a language. A
 * FakeService answers and records the requests, so the tests can check paths, signatures and
 * counts as well as results. LocaleModel does not fetch by itself; it goes through the
 * LocaleContentLoader in the registry, which startFeeds sets to the web one. Host, language,
 * official domain and loading flags are process state, so init() clears them and a test sets its
 * own before the first call.
 */
#include "content/link_rewriting.h"
#include "content/locale_contents.h"
#include "content/web_content_filters.h"
#include "content/web_contents.h"

#include "api/api_fixture.h"
#include "support/fake_web_contents.h"
#include "support/process_state.h"
#include "support/test_main.h"

#include "api/api_errors.h"
#include "api/host_lists.h"
#include "api/image_cache.h"
#include "api/refresh_bookkeeping.h"
#include "core/locale_model.h"
#include "core/service_registry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Makes Json known to QVariant, which carries the values of the test tables.
Q_DECLARE_METATYPE(tesk::Json)

using namespace tesk;
using namespace tesk::test;

namespace {

// Used where no request is sent and the host merely has to appear in the rewritten addresses, so
// nothing needs to listen there.
const QString kHost = QStringLiteral("http://127.0.0.1:8080");

// Keys come in the map's own order, and the tests compare that order. "featured" is expected
// before "Media" and even before "", so the order is that of insertion, not of sorting.
QStringList keysOf(const Json& map) {
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << fromStd(it.key());
    return keys;
}

// Keeps the order of the list, so a comparison also checks how the entries are arranged.
QStringList nidsOf(const Json& list) {
    QStringList nids;
    for (const Json& entry : list)
        nids << jsonString(entry, "nid");
    return nids;
}

// One FAQ entry of the current language by its "nid".
Json faqEntry(const LocaleModel& model, const QString& nid) {
    // Held in a variable so that the iterators below stay valid for the whole search.
    const Json categories = model.currentFaqCategories();
    for (auto it = categories.begin(); it != categories.end(); ++it) {
        for (const Json& entry : it.value()) {
            if (jsonString(entry, "nid") == nid)
                return entry;
        }
    }
    // No match gives a null Json, not an error.
    return Json();
}

} // namespace

// A test begins without a service. One that sends requests calls startService or startFeeds first
// and checks the result, since an empty address means the service did not start.
class WebContentsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> service;
    // Set just by the precaching test; the folder has to exist for as long as the ImageCache that
    // writes to it.
    std::unique_ptr<QTemporaryDir> imageFolder;

    // Points the request layer at the new service, by its TCP host or its base URL. The base URL
    // is returned in both modes, so a TCP test can use it only as a sign of success.
    QString startService(bool tcp = false) {
        service = std::make_unique<FakeService>(FakeService::Options{.tls = false, .tcp = tcp});
        if (!service->start())
            return {};
        resetRequestLayer(tcp ? service->tcpHost() : service->baseUrl());
        return service->baseUrl();
    }

    // The sample feeds, an official web domain and the real loader.
    QString startFeeds(const QString& officialDomain) {
        const QString base = startService();
        if (base.isEmpty())
            return base;
        answerWebContents(*service);
        remoteConfigState().officialWebDomain = officialDomain;
        // The type is spelled out so that the loader is registered as the LocaleContentLoader
        // interface, where LocaleModel's loads look for it, and not under its own class.
        registry().replaceSingleton<LocaleContentLoader>(
            std::make_shared<WebLocaleContentLoader>());
        return base;
    }

private slots:
    void init() {
        resetProcessState();
        resetRequestLayer();
        // The loaders keep their bookkeeping in the registry's client.
        registry().replaceSingleton(std::make_shared<ApiClient>());
    }

    // The service stops first, and the image folder goes last, after the reset has dealt with the
    // state that may still refer to it.
    void cleanup() {
        service.reset();
        resetProcessState();
        resetRequestLayer();
        imageFolder.reset();
    }

    // With html set, links are found inside href and src attributes; without it the whole text is
    // one link. preferOfficial picks the base a plain link tries first: true for pages, false for
    // images. The language is "zh_hans" in all rows, set by the test itself.
    void linkRewriting_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("official");
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("preferOfficial");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // No scheme and a path on purpose: https is assumed and the path dropped, which leaves the
        // address in site.
        const QString page = QStringLiteral("www.tesk.invalid/ignored/path");
        const QString site = QStringLiteral("https://www.tesk.invalid/");
        const QString proxy = kHost + QStringLiteral("/proxy/web-content/");
        // Covers the four combinations of href or src with "/" or "internal:", one link each.
        const QString html = QStringLiteral("<a href=\"/x\">a</a><a href=\"internal:y\">b</a><img "
                                            "src=\"/z\"><img src=\"internal:w\">");
        // Fills the links in the order of the html text. The arg() overload with several strings
        // replaces all places in one pass, so a "%" inside an address cannot be taken for a
        // placeholder.
        auto expanded = [](const QString& x, const QString& y, const QString& z, const QString& w) {
            return QStringLiteral(
                       "<a href=\"%1\">a</a><a href=\"%2\">b</a><img src=\"%3\"><img src=\"%4\">")
                .arg(x, y, z, w);
        };
        // "internal:w" gains the language folder, written "zh-hans" with a hyphen, while
        // "internal:y" on the official site does not: pages become site + "y", images proxy +
        // "zh-hans/w".
        QTest::newRow("host and official: pages official, images through the host")
            << kHost << page << true << true << html
            << expanded(site + "x", site + "y", proxy + "z", proxy + "zh-hans/w");
        // Once a page link has to go through the host, "internal:y" needs the language folder too,
        // so compare this row with the one above.
        QTest::newRow("host without official: everything through the host")
            << kHost << QString() << true << true << html
            << expanded(proxy + "x", proxy + "zh-hans/y", proxy + "z", proxy + "zh-hans/w");
        // A scheme and port that are given are kept and just the path "/p" is dropped. There is no
        // "/proxy/web-content/" part here, since that belongs to the host.
        QTest::newRow("official without host: every base official")
            << QString() << QStringLiteral("http://www.tesk.invalid:8443/p") << true << true << html
            << expanded("http://www.tesk.invalid:8443/x", "http://www.tesk.invalid:8443/y",
                        "http://www.tesk.invalid:8443/z", "http://www.tesk.invalid:8443/zh-hans/w");
        // "//cdn.invalid" also starts with a slash but names a host, so it must not be taken for a
        // site path. The second href shows that the search goes on after such a link.
        QTest::newRow("every occurrence, links naming their own host stay")
            << kHost << QString() << true << true
            << QStringLiteral(
                   "<a href=\"/a\"></a><img src=\"//cdn.invalid/i.png\"><a href=\"/b\"></a>")
            << QStringLiteral("<a href=\"") + proxy +
                   "a\"></a><img src=\"//cdn.invalid/i.png\"><a href=\"" + proxy + "b\"></a>";
        QTest::newRow("plain page link")
            << kHost << page << false << true << QStringLiteral("/help") << site + "help";
        QTest::newRow("plain internal link")
            << kHost << page << false << true << QStringLiteral("internal:help") << site + "help";
        QTest::newRow("plain image prefers the host")
            << kHost << page << false << false << QStringLiteral("/logo.png") << proxy + "logo.png";
        QTest::newRow("plain image internal")
            << kHost << page << false << false << QStringLiteral("internal:logo.png")
            << proxy + "zh-hans/logo.png";
        // The "/2" further in stays as it is, because a plain link is judged by its start. "&amp;"
        // still becomes "&", even though no base is added.
        QTest::newRow("plain looks at the start only, references decoded")
            << kHost << page << false << true << QStringLiteral("https://a.invalid/?a=1&amp;b=/2")
            << QStringLiteral("https://a.invalid/?a=1&b=/2");
        QTest::newRow("plain protocol-relative stays")
            << kHost << page << false << true << QStringLiteral("//cdn.invalid/a.png")
            << QStringLiteral("//cdn.invalid/a.png");
        QTest::newRow("unparsable official domain counts as none")
            << kHost << QStringLiteral("https://") << false << true << QStringLiteral("/help")
            << proxy + "help";
        QTest::newRow("neither host nor official: unchanged")
            << QString() << QString() << true << true << html << html;
    }

    void linkRewriting() {
        QFETCH(QString, host);
        QFETCH(QString, official);
        QFETCH(bool, html);
        QFETCH(bool, preferOfficial);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The rewriting takes host, language and official domain from shared state, not from
        // arguments, so all three are set before the first call.
        resetRequestLayer(host);
        appGlobals().currentLanguage = QStringLiteral("zh_hans");
        remoteConfigState().officialWebDomain = official;

        QCOMPARE(rewriteWebContentText(input, html, preferOfficial), expected);
        // The Json form must agree with the text form in every row; it is a second way in, not a
        // second set of rules.
        QCOMPARE(
            fromStd(
                rewriteWebContentUrls(Json(toStd(input)), html, preferOfficial).get<std::string>()),
            expected);
        // Null stays null; a value that is no text comes back as its text.
        QVERIFY(rewriteWebContentUrls(Json()).is_null());
        QVERIFY(rewriteWebContentUrls(Json(12)) == Json("12"));
    }

    void tcpModeLinksGoThroughTheFastestWebHost() {
        resetRequestLayer(QStringLiteral("vel://127.0.0.1:9000"));
        apiEnvironment().hostTestTable =
            Json{{"https://slow.invalid", {{"status", 1}, {"duration", 90}}},
                 {"https://fast.invalid", {{"status", 1}, {"duration", 10}}}};
        QCOMPARE(rewriteWebContentText(QStringLiteral("/logo.png"), false, false),
                 QStringLiteral("https://fast.invalid/proxy/web-content/logo.png"));
    }

    // The two answers are independent. An excluded channel still has applies set to true, so a
    // caller has to ask both questions.
    void appAndChannelRules_data() {
        QTest::addColumn<Json>("record");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<bool>("excluded");
        QTest::newRow("no fields") << Json::object() << true << false;
        QTest::newRow("empty apps") << Json{{"field_apps", ""}} << true << false;
        // Separators without a name between them amount to an empty list, and an empty list means
        // every app, not none.
        QTest::newRow("only separators") << Json{{"field_apps", "|"}} << true << false;
        QTest::newRow("two other apps") << Json{{"field_apps", "OtherApp|Third"}} << false << false;
        // One matching name is enough, and case does not matter: "TESK" fits the app, as "Tesk"
        // fits the channel in the next row.
        QTest::newRow("this app in another case")
            << Json{{"field_apps", "other|TESK"}} << true << false;
        QTest::newRow("channel excluded")
            << Json{{"field_exclude_channels", "store|Tesk"}} << true << true;
        QTest::newRow("other channels")
            << Json{{"field_exclude_channels", "store|beta"}} << true << false;
    }

    void appAndChannelRules() {
        QFETCH(Json, record);
        QFETCH(bool, applies);
        QFETCH(bool, excluded);
        QCOMPARE(appliesToThisApp(record), applies);
        QCOMPARE(excludesThisChannel(record), excluded);
    }

    // All bodies arrive with status 200, so the rows differ only in how the text is read.
    void feedAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("nids");
        QTest::newRow("array on one line")
            << QByteArray(R"([{"nid":"1"},{"nid":"2"}])") << QStringList{"1", "2"};
        QTest::newRow("array over several lines")
            << QByteArray("[\n  {\"nid\": \"1\"},\n  {\"nid\": \"2\"}\n]\n")
            << QStringList{"1", "2"};
        // A map is accepted when its list stands under "content"; the result looks the same as for
        // a bare array.
        QTest::newRow("map with content")
            << QByteArray(R"({"content":[{"nid":"3"}]})") << QStringList{"3"};
        // Text that cannot be parsed gives an empty list and no exception.
        QTest::newRow("no JSON") << QByteArray("[not json]") << QStringList();
        // One bad element empties the whole answer: the valid record "1" is lost together with the
        // 2.
        QTest::newRow("element that is no map")
            << QByteArray(R"([{"nid":"1"},2])") << QStringList();
    }

    void feedAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, nids);
        QVERIFY(!startService().isEmpty());
        // The answer must be in place before the fetch, under the very path the fetch builds for
        // this language and kind.
        service->answer(webContentFeedPath(QStringLiteral("en"), QStringLiteral("faq")),
                        FakeAnswer::text(body, 200, "application/json; charset=utf-8"));
        const auto records =
            awaitTask(fetchFaqContents(QStringLiteral("en"), std::make_shared<ApiClient>()));
        QVERIFY(records);
        QCOMPARE(nidsOf(*records), nids);

        // An unsigned GET: the content type and language first, then the common parameters.
        const RecordedRequest request = service->requests().last();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.signature, RecordedRequest::Signature::None);
        const auto pairs = request.queryPairs();
        // Guards the two index accesses below and shows that further parameters follow the first
        // two.
        QVERIFY(pairs.size() > 2);
        QCOMPARE(pairs[0], qMakePair(QByteArray("content_type"), QByteArray("faq")));
        QCOMPARE(pairs[1], qMakePair(QByteArray("content_language"), QByteArray("en")));
        QVERIFY(!request.params().contains("sign"));
    }

    // The language is asked for as "zh-hans" first. A 404 leads to one more request in the form
    // the caller gave, "zh_hans".
    void notFoundIsAskedOnceMoreWithTheUnderscore() {
        QVERIFY(!startService().isEmpty());
        const Json missing = {{"code", 404}, {"reason", "not found"}};
        // "en" gets a 404 as well, for the second half of the test, where no other spelling is
        // left to try.
        for (const QString& language : {QStringLiteral("zh-hans"), QStringLiteral("en")})
            service->answer(webContentFeedPath(language, QStringLiteral("top-sites")),
                            FakeAnswer::json(missing, 404));
        service->handle(webContentFeedPath(QStringLiteral("zh_hans"), QStringLiteral("top-sites")),
                        webContentFeedHandler(Json::array({{{"nid", "9"}}})));
        auto client = std::make_shared<ApiClient>();

        const auto records = awaitTask(fetchTopSitesContents(QStringLiteral("zh_hans"), client));
        QVERIFY(records);
        QCOMPARE(nidsOf(*records), QStringList{"9"});
        const auto requests = service->requests();
        // Exactly two requests, and the path and the content_language parameter change together; a
        // retry that altered just one of them would fail below.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QByteArray("/proxy/web-content/zh-hans/api/top-sites/feed"));
        QCOMPARE(jsonString(requests[0].params(), "content_language"), QStringLiteral("zh-hans"));
        QCOMPARE(requests[1].path, QByteArray("/proxy/web-content/zh_hans/api/top-sites/feed"));
        QCOMPARE(jsonString(requests[1].params(), "content_language"), QStringLiteral("zh_hans"));

        // A language without "_" has nothing to retry.
        service->clearRequests();
        // With nothing to retry, the 404 reaches the caller as an ApiException, and the single
        // request proves that "en" was not sent twice.
        bool thrown = false;
        try {
            awaitTask(fetchTopSitesContents(QStringLiteral("en"), client));
        } catch (const ApiException&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(service->requests().size(), 1);
    }

    // Over TCP there is one path for all kinds and languages, so the kind travels in content_type
    // alone: Tours is sent as "tour". The request is signed here, unlike the HTTP feed request in
    // feedAnswers.
    void tcpModeAsksTheOneEndpointSigned() {
        QVERIFY(!startService(true).isEmpty());
        answerWebContents(*service);
        const auto records = awaitTask(fetchWebContents(
            std::make_shared<ApiClient>(), WebContentKind::Tours, QStringLiteral("en")));
        QVERIFY(records);
        QCOMPARE(nidsOf(*records), (QStringList{"201", "202"}));
        const RecordedRequest request = service->requests().last();
        QCOMPARE(request.transport, QStringLiteral("tcp"));
        QCOMPARE(request.path, QByteArray(kWebContentsTcpPath));
        QVERIFY(request.signatureValid);
        QCOMPARE(jsonString(request.params(), "content_type"), QStringLiteral("tour"));
    }

    void faqLoadedByCategoryOncePerLanguage() {
        const QString base = startFeeds(QStringLiteral("www.tesk.invalid"));
        QVERIFY(!base.isEmpty());
        LocaleModel model(QStringLiteral("en"), QStringLiteral("en_US"));
        // Counts how often screens are told to read the lists again.
        QSignalSpy changed(&localeContentsNotifier(), &LocaleContentsNotifier::loaded);
        const QString english = webContentFeedPath(QStringLiteral("en"), QStringLiteral("faq"));
        auto fetches = [this](const QString& path) { return service->requestsTo(path).size(); };

        // A second load while the first runs fetches nothing.
        auto first = model.loadFaq();
        QVERIFY(awaitTask(model.loadFaq()));
        QVERIFY(awaitTask(std::move(first)));
        QCOMPARE(fetches(english), 1);
        QCOMPARE(changed.count(), 1);

        const Json categories = model.currentFaqCategories();
        QCOMPARE(keysOf(categories), (QStringList{"Getting started", "Plans & payments"}));
        QCOMPARE(nidsOf(categories["Getting started"]), (QStringList{"301", "302"}));
        // The two checks on the body show both bases at work in one text: the page link goes to
        // the official site, the picture through the service.
        const Json connect = faqEntry(model, QStringLiteral("301"));
        QCOMPARE(jsonString(connect, "title"), QStringLiteral("How do I connect? (en)"));
        QVERIFY(jsonString(connect, "body")
                    .contains(QStringLiteral("href=\"https://www.tesk.invalid/help/connect\"")));
        QVERIFY(jsonString(connect, "body")
                    .contains(QStringLiteral("src=\"") + base +
                              QStringLiteral("/proxy/web-content/images/faq/button.png\"")));
        // The links have become a list with full addresses. A link without a title reads as empty
        // text, and the entries 302 and 303 below have null instead of an empty list.
        const Json links = connect["field_links"];
        QCOMPARE(int(links.size()), 2);
        QCOMPARE(jsonString(links[0], "uri"),
                 QStringLiteral("https://www.tesk.invalid/help/connect"));
        QCOMPARE(jsonString(links[0], "title"), QStringLiteral("Connect guide"));
        QCOMPARE(jsonString(links[1], "title"), QString());
        QVERIFY(faqEntry(model, QStringLiteral("302"))["field_links"].is_null());
        QVERIFY(faqEntry(model, QStringLiteral("303"))["field_links"].is_null());

        // Fetched for this language: not again unless forced.
        QVERIFY(awaitTask(model.loadFaq()));
        // Still one fetch after the unforced call; the forced one below is what raises the count
        // to two.
        QCOMPARE(fetches(english), 1);
        QVERIFY(awaitTask(model.loadFaq(true)));
        QCOMPARE(fetches(english), 2);
        // A finished load must clear its flag, or later loads would be taken for already running.
        QVERIFY(!isLoading(*hostLayerClient(), QStringLiteral("faq")));

        // Another language has its own map; the first stays.
        model.setLanguage(QStringLiteral("zh_hans"));
        QVERIFY(awaitTask(model.loadFaq()));
        // The request uses the hyphen although the model's language is "zh_hans".
        QCOMPARE(fetches(webContentFeedPath(QStringLiteral("zh-hans"), QStringLiteral("faq"))), 1);
        QCOMPARE(jsonString(faqEntry(model, QStringLiteral("302")), "title"),
                 QStringLiteral("Why is it slow? (zh-hans)"));
        // Switching the language must not discard the English map, so going back finds it in
        // place.
        QVERIFY(model.faqByLanguage.contains("en"));
    }

    // Calls the filling step directly, without a request. Text that is not JSON is kept as text,
    // while a value of another type, the number 5, becomes null. Neither record has a category, so
    // both are filed under the empty key.
    void faqLinksThatAreNoJsonStayAsTheyCame() {
        resetRequestLayer(kHost);
        Json categories = Json::object();
        fillFaqCategories(categories, Json::array({{{"nid", "1"}, {"field_links", "{broken"}},
                                                   {{"nid", "2"}, {"field_links", 5}}}));
        QVERIFY(categories[""][0]["field_links"] == Json("{broken"));
        QVERIFY(categories[""][1]["field_links"].is_null());
    }

    void topSitesByCategoryWithFeatured() {
        const QString base = startFeeds(QStringLiteral("https://www.tesk.invalid"));
        QVERIFY(!base.isEmpty());
        LocaleModel model(QStringLiteral("en"), QStringLiteral("en_US"));
        QVERIFY(awaitTask(model.loadTopSites()));

        const Json categories = model.currentTopSiteCategories();
        QCOMPARE(keysOf(categories), (QStringList{"featured", "Media"}));
        // Site 401 is promoted and stands in both lists; being featured does not take it out of
        // "Media".
        QCOMPARE(nidsOf(categories["featured"]), QStringList{"401"});
        QCOMPARE(nidsOf(categories["Media"]), (QStringList{"401", "402"}));
        const Json news = categories["Media"][0];
        QCOMPARE(jsonString(news, "title"), QStringLiteral("News (en)"));
        // An address that already names a host stays. The site link of 402 below goes to the
        // official domain instead, and both logos go through the service, one of them with the
        // language folder "en".
        QCOMPARE(jsonString(news, "field_links"), QStringLiteral("https://news.tesk.invalid/"));
        QCOMPARE(jsonString(news, "field_logo"),
                 base + QStringLiteral("/proxy/web-content/images/sites/news.png"));
        const Json video = categories["Media"][1];
        QCOMPARE(jsonString(video, "field_links"),
                 QStringLiteral("https://www.tesk.invalid/go/video"));
        QCOMPARE(jsonString(video, "field_logo"),
                 base + QStringLiteral("/proxy/web-content/en/sites/video.png"));

        // A promoted site without a category stands under "featured" and under "".
        Json filled = Json::object();
        // "ON" in capitals counts as promoted. The site is filed under "featured" before its own
        // category, which fixes the order of the keys.
        fillTopSiteCategories(filled, Json::array({{{"nid", "7"}, {"promote", "ON"}}}));
        QCOMPARE(keysOf(filled), (QStringList{"featured", ""}));
    }

    // Once the top sites are in, the logos of the first entries of every list are fetched ahead:
    // as many per list as the configuration says, once per address, only while a screen is up.
    void topSiteLogosArePrecached_data() {
        QTest::addColumn<Json>("count");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QStringList>("asked");
        const QString news = QStringLiteral("/proxy/web-content/images/sites/news.png");
        const QString video = QStringLiteral("/proxy/web-content/en/sites/video.png");
        QTest::newRow("not configured") << Json() << true << QStringList();
        QTest::newRow("zero") << Json("0") << true << QStringList();
        QTest::newRow("not a number") << Json("two") << true << QStringList();
        // With one per list, "featured" and "Media" both begin with site 401, so the same logo is
        // wanted twice and asked for once.
        QTest::newRow("one per list") << Json(1) << true << QStringList{news};
        // Two per list reaches 402 in "Media". The video path comes first here because the
        // recorded paths are sorted, and "/en/" sorts before "/images/".
        QTest::newRow("two per list") << Json("2") << true << QStringList{video, news};
        QTest::newRow("two per list, no screen") << Json("2") << false << QStringList();
    }
    void topSiteLogosArePrecached() {
        QFETCH(Json, count);
        QFETCH(bool, screen);
        QFETCH(QStringList, asked);
        QVERIFY(!startFeeds(QStringLiteral("https://www.tesk.invalid")).isEmpty());
        // Must be set before the load, since precaching follows from it and checks for a screen.
        pretendScreenUp(screen);
        // A null count leaves the key out altogether, which is the "not configured" row. The other
        // rows store a number or text.
        if (!count.is_null())
            appGlobals().remoteConfig["top_sites_precache_images"] = count;
        // A new folder for each row: a logo cached by an earlier row would not be asked for again
        // and the count would be too low.
        imageFolder = std::make_unique<QTemporaryDir>();
        registry().replaceSingleton(std::make_shared<ImageCache>(imageFolder->path()));
        auto logosAsked = [this] {
            QStringList paths;
            for (const RecordedRequest& request : service->requests()) {
                // Picks out the logo requests. The feed's own path holds "/top-sites/", which does
                // not contain "/sites/", so it is not counted.
                if (request.path.contains("/sites/"))
                    paths << QString::fromLatin1(request.path);
            }
            // Logos may arrive in any order, so the paths are sorted to make the comparison
            // steady.
            paths.sort();
            return paths;
        };

        LocaleModel model(QStringLiteral("en"), QStringLiteral("en_US"));
        QVERIFY(awaitTask(model.loadTopSites()));
        // Waits for at least the expected number. With nothing expected this passes at once, and
        // the pause below is what would reveal an unwanted request.
        QVERIFY(QTest::qWaitFor([&] { return logosAsked().size() >= asked.size(); }, 5000));
        // Time for a request too many to arrive.
        QTest::qWait(100);
        QCOMPARE(logosAsked(), asked);
    }

    // A server error must not reach the caller of loadFaq or wipe what is on screen: the call
    // still succeeds, the old map stays and no signal is sent.
    void failedLoadKeepsTheMapAndClearsTheFlag() {
        QVERIFY(!startService().isEmpty());
        service->answer(webContentFeedPath(QStringLiteral("en"), QStringLiteral("faq")),
                        FakeAnswer::json(Json{{"code", 500}}, 500));
        registry().replaceSingleton<LocaleContentLoader>(
            std::make_shared<WebLocaleContentLoader>());
        LocaleModel model(QStringLiteral("en"), QStringLiteral("en_US"));
        // Stands in for an earlier successful load, so there is something that a failed one could
        // overwrite.
        model.faqByLanguage["en"] = Json{{"Old", Json::array({{{"nid", "0"}}})}};
        QSignalSpy changed(&localeContentsNotifier(), &LocaleContentsNotifier::loaded);
        QVERIFY(awaitTask(model.loadFaq()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(keysOf(model.currentFaqCategories()), QStringList{"Old"});
        QVERIFY(!isLoading(*hostLayerClient(), QStringLiteral("faq")));
        // The failure is not booked as a fetch, so the next plain loadFaq() may try again.
        // Together with the cleared flag this keeps one error from blocking the FAQ for good.
        QVERIFY(needsRefresh(*hostLayerClient(), QStringLiteral("faq")));
    }
};

TESK_TEST(WebContentsTest)
#include "tst_web_contents.moc"
