/*
 * Turns received tour records into a kept form, files them in memory by language and page, and
 * merges what is still pending on a page into one series of pictures. Loading runs fetch,
 * normalise, file and prepare in that order, and the later steps rely on the lists that
 * normalising puts in place of the "|" texts. Which tours were shown is kept in a preference, not
 * in the registry, so every query for a page reads it afresh and filters the filed tours against
 * it and the current user. Building a page's series also starts fetching its pictures while a
 * screen is up.
 */
#include "content/tour_registry.h"

#include "api/api_client.h"
#include "api/host_lists.h"
#include "api/image_cache.h"
#include "api/refresh_bookkeeping.h"
#include "content/ad_registry.h"
#include "content/due_web_contents.h"
#include "content/link_rewriting.h"
#include "content/web_content_filters.h"
#include "content/web_content_refresh.h"
#include "content/web_contents.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tesk {
namespace {

// Farther than any screen, near enough for whole pixels and their sums.
constexpr double kMaxTourOffset = 1e6;

// The non-empty parts of a "|"-separated field, each once, in their first order.
QStringList distinctParts(const Json& record, const char* key) {
    QStringList parts;
    for (const QString& part : jsonTextOrEmpty(record, key).split(u'|', Qt::SkipEmptyParts)) {
        if (!parts.contains(part))
            parts << part;
    }
    return parts;
}

// Blanks around the number are allowed but a unit is not: " 12.5 " gives 12.5, while "12px" fails
// the conversion and "2000000" passes the limit, so both give none.
std::optional<double> numberOf(const Json& source, const char* key) {
    const std::optional<QString> text = jsonText(source, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    // Offsets become whole pixels: one that is not finite or passes any screen reads as absent,
    // so the layout's sums stay within their range.
    if (!ok || !std::isfinite(value) || std::abs(value) > kMaxTourOffset)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Json> normaliseTourRecord(const Json& received) {
    if (!received.is_object() || jsonTextOrEmpty(received, "nid").isEmpty())
        return std::nullopt;
    if (outsideRecordVersionRange(received) || !appliesToThisApp(received) ||
        excludesThisChannel(received))
        return std::nullopt;
    Json tour = received;
    QStringList medias;
    // Emptiness and duplicates are judged after the rewriting, so an address rewritten to nothing
    // is dropped, and two parts that become the same address give one picture.
    for (const QString& part : jsonTextOrEmpty(received, "field_medias").split(u'|')) {
        const QString address = rewriteWebContentText(part, false, false);
        if (!address.isEmpty() && !medias.contains(address))
            medias << address;
    }
    // The lists replace the texts under the same keys. Filing and merging read them as arrays, so
    // a record has to pass through here first.
    tour["field_medias"] = jsonList(medias);
    tour["field_app_page"] = jsonList(distinctParts(received, "field_app_page"));
    tour["field_target"] = jsonList(distinctParts(received, "field_target"));
    tour["field_next_step_label"] =
        toStd(htmlToPlainText(jsonTextOrEmpty(received, "field_next_step_label")));
    // A missing field stands for an empty map and so passes the parse below without a log line. A
    // field that is there but does not decode to a map is logged and replaced by an empty one; the
    // tour itself is kept.
    const QString config = received.contains("field_extra_config")
                               ? htmlToPlainText(jsonTextOrEmpty(received, "field_extra_config"))
                               : QStringLiteral("{}");
    std::optional<Json> decoded = parseJson(config);
    if (!decoded || !decoded->is_object()) {
        logDebug(QStringLiteral("Tours field_extra_config: ") +
                 (decoded ? QStringLiteral("not a map") : QStringLiteral("not JSON")));
        decoded = Json::object();
    }
    tour["field_extra_config"] = *decoded;
    return tour;
}

bool tourTargetsUser(const Json& tour, bool admin, const QString& userType) {
    return adTargetsUser(tour, admin, userType);
}

// A tour with pictures p and q followed by one with r gives medias p, q, r, indices 0, 0, 1 and
// two configurations. A tour without pictures still adds its configuration, which keeps the
// position in "configs" equal to the tour's position in the input.
Json mergeTours(const QList<Json>& tours) {
    Json merged = Json::object();
    Json nids = Json::array();
    Json medias = Json::array();
    Json indices = Json::array();
    Json configs = Json::array();
    for (int i = 0; i < tours.size(); ++i) {
        const Json& tour = tours[i];
        for (auto it = tour.begin(); it != tour.end(); ++it)
            merged[it.key()] = it.value();
        const std::string nid = toStd(jsonTextOrEmpty(tour, "nid"));
        if (std::find(nids.begin(), nids.end(), Json(nid)) == nids.end())
            nids.push_back(nid);
        for (const QString& address : jsonTexts(tour.value("field_medias", Json::array()))) {
            medias.push_back(toStd(address));
            indices.push_back(i);
        }
        configs.push_back(tour.value("field_extra_config", Json::object()));
    }
    // The key loop left the last tour's own pictures here, which would contradict "medias". The
    // merged keys are set after that loop so that a record's key of the same name cannot replace
    // them.
    merged.erase("field_medias");
    merged["nids"] = nids;
    merged["medias"] = medias;
    merged["configIndexList"] = indices;
    merged["configs"] = configs;
    return merged;
}

// A given alignment wins; otherwise the side is inferred from the distances. Left 40 with right 16
// lies nearer the right edge and gives 1, while left 16 with right 40 gives -1, as does an unknown
// word.
int resolveSkipAlign(std::optional<QString> align, const Json& source) {
    if (!align && source.is_object() && source.contains("right")) {
        const std::optional<double> left = numberOf(source, "left");
        const std::optional<double> right = numberOf(source, "right");
        // Presence of the "left" key is what counts here: a "left" that is there but unreadable
        // does not make the control right-aligned.
        if (!source.contains("left") || (left && right && *left > *right))
            align = QStringLiteral("right");
    }
    if (align == QLatin1String("right"))
        return 1;
    if (align == QLatin1String("center"))
        return 0;
    return -1;
}

// The maps are not mixed key by key. A value with only "left" hides a "bottom" in the defaults,
// and the default side then fills the gap with 0.
TourPosition parseTourPosition(const Json& value, const Json& defaults, const QString& defaultSide,
                               bool withAlign) {
    const Json& source = value.is_object() && !value.empty() ? value : defaults;
    TourPosition position;
    position.top = numberOf(source, "top");
    position.bottom = numberOf(source, "bottom");
    position.left = numberOf(source, "left");
    position.right = numberOf(source, "right");
    if (withAlign)
        position.align = resolveSkipAlign(jsonText(source, "align"), source);
    // An unreadable or out-of-range top or bottom has already become none, so it leads to the
    // default side just as a missing one does.
    if (!position.top && !position.bottom) {
        if (defaultSide == QLatin1String("bottom"))
            position.bottom = 0;
        else
            position.top = 0;
    }
    return position;
}

Json readShownTours() {
    std::optional<QString> text;
    try {
        text = currentPreferences()->getStringPreference(keys::tours.text());
    } catch (const PreferenceTypeError&) {
        // A preference stored under another type throws; from here it takes the same path as an
        // absent one.
        text.reset();
    }
    std::optional<Json> decoded = parseJson(text.value_or(QStringLiteral("{}")));
    return decoded && decoded->is_object() ? *decoded : Json::object();
}

// The whole map is read, changed and written back, so the lists of other pages survive.
// Identifiers already listed are not added twice, and a merged tour without identifiers writes
// nothing.
void markTourShown(const QString& page, const Json& mergedTour) {
    const QStringList nids = jsonTexts(mergedTour.value("nids", Json::array()));
    if (nids.isEmpty())
        return;
    Json shown = readShownTours();
    QStringList list = jsonTexts(shown.value(toStd(page), Json::array()));
    for (const QString& nid : nids) {
        if (!list.contains(nid))
            list << nid;
    }
    shown[toStd(page)] = jsonList(list);
    detach(currentPreferences()->setPreference(keys::tours.text(), toStd(toJsonText(shown))));
}

// None from the fetch leaves the filed tours as they were and does not complete toursLoaded.
QCoro::Task<bool> TourRegistry::loadTours(QString language) {
    if (language.isEmpty())
        language = appGlobals().currentLanguage;
    const std::optional<Json> records =
        co_await fetchDueWebContents(WebContentKind::Tours, language);
    if (!records)
        co_return false;
    QList<Json> kept;
    for (const Json& record : *records) {
        if (std::optional<Json> normalised = normaliseTourRecord(record))
            kept << std::move(*normalised);
    }
    fileTours(language, kept);
    // The language may have changed while the fetch was awaited. The result stays filed under the
    // language it was asked for, and loading starts again until the current language is the one
    // just loaded; only that round completes toursLoaded.
    const QString now = appGlobals().currentLanguage;
    if (language != now)
        co_return co_await loadTours(now);
    toursLoaded_.complete();
    prepareAllTours();
    co_return true;
}

// Filing replaces the language's earlier tours instead of adding to them. A record is copied under
// each page it lists, and one that lists no page is not filed.
void TourRegistry::fileTours(const QString& language, const QList<Json>& records) {
    QHash<QString, QList<Json>>& byPage = toursByLanguage_[language];
    byPage.clear();
    for (const Json& record : records) {
        for (const QString& page : jsonTexts(record.value("field_app_page", Json::array())))
            byPage[page] << record;
    }
}

// The shown list belongs to one page, so a tour shown there stays pending on another page that
// also lists it.
QList<Json> TourRegistry::pendingToursForPage(const QString& page) const {
    const AdAudience audience = currentAdAudience();
    const QStringList shown = jsonTexts(readShownTours().value(toStd(page), Json::array()));
    QList<Json> pending;
    for (const Json& tour : toursByLanguage_.value(appGlobals().currentLanguage).value(page)) {
        const QString nid = jsonTextOrEmpty(tour, "nid");
        if (!nid.isEmpty() && !shown.contains(nid) &&
            tourTargetsUser(tour, audience.admin, audience.userType))
            pending << tour;
    }
    return pending;
}

Json TourRegistry::buildTourForPage(const QString& page) const {
    Json merged = mergeTours(pendingToursForPage(page));
    if (hasScreen()) {
        if (auto cache = registry().get<ImageCache>()) {
            for (const QString& address : jsonTexts(merged["medias"])) {
                if (!address.isEmpty())
                    detach(cache->precache(QUrl(address)));
            }
        }
    }
    return merged;
}

// Pictures decide, not tours: pending tours that have no picture between them give false.
bool TourRegistry::pageHasPendingTour(const QString& page) const {
    // Built as for showing, so that a next page's pictures are fetched ahead too.
    return !buildTourForPage(page)["medias"].empty();
}

// The built series are dropped; the calls are made for the picture fetching they start.
void TourRegistry::prepareAllTours() const {
    for (const QString& page : toursByLanguage_.value(appGlobals().currentLanguage).keys())
        (void)buildTourForPage(page);
}

TourRegistry& tourRegistry() {
    return registry().instance<TourRegistry>();
}

} // namespace tesk
