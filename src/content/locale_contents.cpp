/*
 * Turns fetched web content records into the per-language category maps of the LocaleModel, for
 * the FAQ and for the top sites. Both loads run through loadInto, which checks the refresh rule,
 * fetches, refills the map of that language with the filler it was given and then announces the
 * change. The fillers work on copies of the records and only append, so the caller has to hand
 * them an emptied map. Top sites add a last step that fetches logos ahead.
 */
#include "content/locale_contents.h"

#include "api/api_client.h"
#include "api/host_lists.h"
#include "api/image_cache.h"
#include "api/refresh_bookkeeping.h"
#include "content/link_rewriting.h"
#include "content/web_content_filters.h"
#include "content/web_content_refresh.h"
#include "content/web_contents.h"
#include "core/async.h"
#include "core/flags.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace tesk {
namespace {

// A category seen for the first time comes into being as null through the [] access and is turned
// into a list here.
void appendTo(Json& categories, const QString& category, const Json& entry) {
    Json& list = categories[toStd(category)];
    if (!list.is_array())
        list = Json::array();
    list.push_back(entry);
}

// The key exists afterwards even when the entry lacked it.
void setPlainText(Json& entry, const char* key) {
    entry[key] = toStd(htmlToPlainText(jsonTextOrEmpty(entry, key)));
}

// A missing field is written as null, since null passes through the rewriting unchanged.
void rewriteHtml(Json& entry, const char* key) {
    entry[key] = rewriteWebContentUrls(entry.value(key, Json()), true);
}

// "field_links" of a FAQ entry: the text of comma-separated objects, without the brackets.
Json faqLinksOf(const Json& value) {
    // The stored text lacks the outer brackets, so {"uri":"/a"},{"uri":"/b"} only parses as JSON
    // once it is wrapped into [{"uri":"/a"},{"uri":"/b"}].
    if (!value.is_string() || value.get<std::string>().empty())
        return Json();
    std::optional<Json> links =
        parseJson(QStringLiteral("[") + fromStd(value.get<std::string>()) + QStringLiteral("]"));
    if (!links || !links->is_array())
        return value;
    for (Json& link : *links) {
        if (!link.is_object())
            continue;
        link["uri"] = rewriteWebContentUrls(link.value("uri", Json()));
        setPlainText(link, "title");
    }
    return *links;
}

// The first of the "|"-separated links of a top site.
Json topSiteLinkOf(const Json& value) {
    if (!value.is_string())
        return Json();
    // "/a|/b" gives "/a"; a text without "|" is taken whole.
    const QString first = fromStd(value.get<std::string>()).section(u'|', 0, 0);
    return toStd(rewriteWebContentText(first));
}

// The logos of the first entries of every list are fetched ahead, so that the lists show them
// at once; how many is the configuration's choice, and only while a screen can show them.
void precacheTopSiteLogos(const Json& categories) {
    // The default of 0 keeps this off until the configuration asks for it.
    const int count = remoteConfigInt("top_sites_precache_images", 0);
    if (count <= 0 || !hasScreen())
        return;
    const auto cache = registry().get<ImageCache>();
    if (!cache)
        return;
    for (const Json& list : categories) {
        if (!list.is_array())
            continue;
        // The count is known to be positive here, so the cast is sound; a count of 5 on a list of
        // 3 fetches 3.
        const auto first = std::min<std::size_t>(std::size_t(count), list.size());
        for (std::size_t i = 0; i < first; ++i) {
            const QString logo = jsonTextOrEmpty(list[i], "field_logo");
            if (!logo.isEmpty())
                detach(cache->precache(QUrl(logo)));
        }
    }
}

using Filler = void (*)(Json&, const Json&);
using AfterFill = void (*)(const Json&);

// The model may be destroyed while the fetch is suspended, hence the QPointer and the new test
// after each point where it can vanish.
QCoro::Task<> loadInto(QPointer<LocaleModel> model, WebContentKind kind, bool force,
                       Json LocaleModel::*byLanguage, Filler fill, AfterFill afterFill = nullptr) {
    if (!model)
        co_return;
    auto client = hostLayerClient();
    // Read before the fetch and used for the request, the mark and the map slot alike, so a
    // language switch in between cannot file the records under the wrong language.
    const QString language = model->languageCode();
    if (!webContentNeedsRefresh(*client, kind, language, force))
        co_return;
    const QString key = webContentKindInfo(kind).refreshKey;
    try {
        setLoading(*client, key, true);
        Json filled;
        const Json records = co_await fetchWebContents(client, kind, language);
        RefreshMark mark;
        mark.scope = language;
        markRefreshed(*client, key, mark);
        if (model) {
            // Until now the language's previous entries stayed visible.
            Json& categories = (model.data()->*byLanguage)[toStd(language)];
            // The fillers append, so without this reset a refresh would list every entry twice.
            categories = Json::object();
            fill(categories, records);
            // A copy, because the slots of loaded() run before afterFill and could change the map
            // or delete the model. It stays null when the model is gone, which skips afterFill.
            filled = categories;
        }
        // Lowered before the signal, so that a screen rebuilding in its slot no longer finds the
        // load under way.
        setLoading(*client, key, false);
        if (model)
            emit localeContentsNotifier().loaded();
        if (afterFill && filled.is_object())
            afterFill(filled);
    } catch (...) {
        setLoading(*client, key, false);
        handleLocaleModelError(std::current_exception());
    }
}

} // namespace

LocaleContentsNotifier& localeContentsNotifier() {
    return registry().instance<LocaleContentsNotifier>();
}

void fillFaqCategories(Json& categories, const Json& records) {
    for (const Json& record : records) {
        if (!appliesToThisApp(record))
            continue;
        Json entry = record;
        // Cleaned first, because the same field names the category the entry is filed under below.
        setPlainText(entry, "field_category");
        setPlainText(entry, "title");
        rewriteHtml(entry, "body");
        rewriteHtml(entry, "field_app_content");
        entry["field_links"] = faqLinksOf(entry.value("field_links", Json()));
        appendTo(categories, jsonTextOrEmpty(entry, "field_category"), entry);
    }
}

void fillTopSiteCategories(Json& categories, const Json& records) {
    static const QStringList promoted = {QStringLiteral("true"), QStringLiteral("1"),
                                         QStringLiteral("on")};
    for (const Json& record : records) {
        if (!appliesToThisApp(record) || excludesThisChannel(record))
            continue;
        Json entry = record;
        // A logo is a bare address, so plain mode applies; with the official domain not preferred,
        // "/x.png" goes to the API host's proxy path, and to the official domain only while no
        // host is known.
        entry["field_logo"] =
            rewriteWebContentUrls(entry.value("field_logo", Json()), false, false);
        entry["field_links"] = topSiteLinkOf(entry.value("field_links", Json()));
        setPlainText(entry, "title");
        rewriteHtml(entry, "body");
        if (promoted.contains(jsonTextOrEmpty(entry, "promote").toLower()))
            appendTo(categories, QStringLiteral("featured"), entry);
        // Only the category's key is reduced to plain text; the entry keeps "field_category" as it
        // came, unlike a FAQ entry.
        appendTo(categories, htmlToPlainText(jsonTextOrEmpty(entry, "field_category")), entry);
    }
}

QCoro::Task<> WebLocaleContentLoader::loadFaq(QPointer<LocaleModel> model, bool force) {
    return loadInto(std::move(model), WebContentKind::Faq, force, &LocaleModel::faqByLanguage,
                    &fillFaqCategories);
}

QCoro::Task<> WebLocaleContentLoader::loadTopSites(QPointer<LocaleModel> model, bool force) {
    return loadInto(std::move(model), WebContentKind::TopSites, force,
                    &LocaleModel::topSitesByLanguage, &fillTopSiteCategories,
                    &precacheTopSiteLogos);
}

} // namespace tesk
