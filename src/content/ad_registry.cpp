/*
 * Turns received ad records into a per-language, per-slot store and picks from it in weighted
 * rotation. A load fetches the due records, drops or reshapes each one, files the survivors under
 * their slots, starts fetching pictures and then signals the change. A pick filters the slot's ads
 * by the current user and reads the slot's rotation counter without moving it. Claiming the slot
 * moves the counter, so a view has to claim when it starts and release when it ends.
 */
#include "content/ad_registry.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/host_lists.h"
#include "api/image_cache.h"
#include "api/refresh_bookkeeping.h"
#include "content/due_web_contents.h"
#include "content/link_rewriting.h"
#include "content/web_content_filters.h"
#include "content/web_content_refresh.h"
#include "content/web_contents.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_switches.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"

#include <QUrl>

namespace tesk {
namespace {

const QStringList kShownTypes = {QStringLiteral("image_media"), QStringLiteral("image"),
                                 QStringLiteral("text")};
const QString kAdmob = QStringLiteral("admob");

// The match is exact, case included. Entries that are not strings are passed over, and anything
// other than a list holds nothing.
bool listHolds(const Json& list, const QString& word) {
    if (!list.is_array())
        return false;
    const std::string wanted = toStd(word);
    for (const Json& entry : list) {
        if (entry.is_string() && entry.get<std::string>() == wanted)
            return true;
    }
    return false;
}

// The extra configuration is JSON written into an HTML field; whatever does not read as a map
// counts as none, and the ad is kept.
Json extraConfigOf(const Json& record, const char* logPrefix) {
    // A missing field is read as "{}", so it gives an empty map without a log line. A text such as
    // "[1]" parses but is logged as not a map.
    const QString text = record.contains("field_extra_config")
                             ? htmlToPlainText(jsonTextOrEmpty(record, "field_extra_config"))
                             : QStringLiteral("{}");
    std::optional<Json> decoded = parseJson(text);
    if (decoded && decoded->is_object())
        return *decoded;
    logDebug(QLatin1String(logPrefix) +
             (decoded ? QStringLiteral("not a map") : QStringLiteral("not JSON")));
    return Json::object();
}

bool isImageAd(const Json& ad) {
    const QString type = jsonTextOrEmpty(ad, "field_type");
    return type == QLatin1String("image_media") || type == QLatin1String("image");
}

} // namespace

AdAudience currentAdAudience() {
    AdAudience audience;
    // Both checks come before the model is fetched; if either fails, the defaults of AdAudience
    // stand.
    if (hasScreen() && hasUserModel()) {
        UserModel* users = userModelOf();
        audience.userType = users->userType();
        audience.admin = users->isAdmin();
    }
    return audience;
}

QStringList splitAdField(const Json& record, const char* key) {
    return jsonTextOrEmpty(record, key).split(u'|');
}

int adFieldNumber(const Json& record, const char* key, int fallback, int minimum) {
    // The presence check guards record[key], because a const Json must not be indexed with a key
    // it does not hold. An explicit null counts as missing.
    const bool present = record.is_object() && record.contains(key) && !record[key].is_null();
    const std::optional<int> parsed =
        present ? parseWholeNumber(jsonTextOrEmpty(record, key)) : std::optional<int>(fallback);
    // The minimum is applied last, so it also bounds the fallback. With fallback 1 and minimum 1,
    // a parsed 0 becomes 1 and text that is no number gives 1.
    return std::max(parsed.value_or(fallback), minimum);
}

std::optional<Json> normaliseAdRecord(const Json& received) {
    if (!received.is_object())
        return std::nullopt;
    const QString type = jsonTextOrEmpty(received, "field_type");
    if (!kShownTypes.contains(type) && type != kAdmob)
        return std::nullopt;
    if (outsideRecordVersionRange(received) || !appliesToThisApp(received) ||
        excludesThisChannel(received))
        return std::nullopt;
    // Conversions read from `received` and write to this copy, so each sees the raw field.
    // Splitting the copy's own field a second time would find a list where it expects text.
    Json ad = received;
    ad["field_extra_config"] = extraConfigOf(received, "Ads field_extra_config: ");
    if (type == kAdmob)
        return std::nullopt;
    const QString title = htmlToPlainText(jsonTextOrEmpty(received, "title"));
    ad["title"] = toStd(received.contains("title") ? title : QStringLiteral("{}"));
    ad["body"] = rewriteWebContentUrls(received.value("body", Json()), true);
    ad["field_remote_media"] =
        rewriteWebContentUrls(received.value("field_remote_media", Json()), false, false);
    ad["field_link"] = rewriteWebContentUrls(received.value("field_link", Json()));
    ad["field_region"] = jsonList(splitAdField(received, "field_region"));
    ad["field_target"] = jsonList(splitAdField(received, "field_target"));
    ad["field_behavior"] = jsonList(splitAdField(received, "field_behavior"));
    ad["field_frequency"] = adFieldNumber(received, "field_frequency", 1, 1);
    ad["field_display_time"] = adFieldNumber(received, "field_display_time", 0, 0);
    ad["field_auto_dismiss_time"] = adFieldNumber(received, "field_auto_dismiss_time", 0, 0);
    return ad;
}

// "admin" and "admin_exclude" only rule users out; the user type must still be listed. With the
// targets "admin" and "free", an administrator of type "free" sees the ad, while one of another
// type does not. An empty list targets nobody.
bool adTargetsUser(const Json& ad, bool admin, const QString& userType) {
    const Json targets = ad.is_object() ? ad.value("field_target", Json::array()) : Json();
    if (listHolds(targets, QStringLiteral("admin")) && !admin)
        return false;
    if (listHolds(targets, QStringLiteral("admin_exclude")) && admin)
        return false;
    return listHolds(targets, userType);
}

// Each ad owns as many consecutive counter positions as its weight. With weights 2 and 1 the total
// is 3: counter 4 wraps to position 1, the last turn of ad 0, so next is 1; counter 5 is position
// 2, which chooses ad 1 with next back at 0. Without weights both indexes stay 0, so the caller
// must rule out an empty list before using them.
RotationStep rotationStep(const QList<int>& weights, qint64 counter) {
    qint64 total = 0;
    for (int weight : weights)
        total += weight;
    RotationStep step;
    if (weights.isEmpty() || total <= 0)
        return step;
    // The sum is kept in 64 bits, so large weights do not overflow it.
    const qint64 position = counter < total ? counter : counter % total;
    qint64 sum = 0;
    for (int i = 0; i < weights.size(); ++i) {
        sum += weights[i];
        if (position < sum) {
            step.chosen = i;
            step.next = position + 1 == sum ? (i + 1) % int(weights.size()) : i;
            break;
        }
    }
    return step;
}

// The registry is used again after the wait, so it must outlive the load. When the fetch yields
// nothing, the ads already filed stay and no signal is sent.
QCoro::Task<bool> AdRegistry::loadAds(QString language) {
    const QString current = appGlobals().currentLanguage;
    if (language.isEmpty())
        language = current;
    const std::optional<Json> records = co_await fetchDueWebContents(WebContentKind::Ads, language);
    if (!records)
        co_return false;
    QList<Json> kept;
    for (const Json& record : *records) {
        if (std::optional<Json> normalised = normaliseAdRecord(record))
            kept << std::move(*normalised);
    }
    fileAds(language, kept);
    // The language may have changed during the wait, so it is read again. The records are filed
    // under the language they were fetched for, and the result is then that of loading the current
    // one.
    const QString now = appGlobals().currentLanguage;
    if (language != now)
        co_return co_await loadAds(now);
    // Runs after filing, since it reads the slots just filled, and before the signal, so picture
    // fetches are started before listeners pick again.
    prepareAllAdSlots();
    emit changed();
    co_return true;
}

void AdRegistry::fileAds(const QString& language, const QList<Json>& records) {
    // Clearing first drops slots that the new records no longer name. A pick handed out earlier
    // keeps its record alive through its shared pointer.
    QHash<QString, QList<AdRecord>>& bySlot = adsByLanguage_[language];
    bySlot.clear();
    for (const Json& record : records) {
        auto shared = std::make_shared<Json>(record);
        // A record without slots is filed under the empty name, which no caller asks for.
        QSet<QString> filed;
        for (const Json& slot : record.value("field_region", Json::array({""}))) {
            const QString name = slot.is_string() ? fromStd(slot.get<std::string>()) : QString();
            // A slot named twice holds the ad once.
            if (filed.contains(name))
                continue;
            filed.insert(name);
            bySlot[name] << shared;
        }
    }
}

QStringList AdRegistry::adSlots() const {
    return adsByLanguage_.value(appGlobals().currentLanguage).keys();
}

void AdRegistry::prepareAllAdSlots() {
    // Force is needed here because a slot with an ad on screen would otherwise be skipped. The
    // picks are discarded; only their picture fetches matter, and the counters stay put.
    for (const QString& slot : adSlots())
        (void)pickAdForSlot(slot, true);
}

QList<AdRecord> AdRegistry::adsForSlot(const QString& slot) const {
    const AdAudience audience = currentAdAudience();
    QList<AdRecord> candidates;
    const auto& bySlot = adsByLanguage_.value(appGlobals().currentLanguage);
    for (const AdRecord& ad : bySlot.value(slot)) {
        if (adTargetsUser(*ad, audience.admin, audience.userType))
            candidates << ad;
    }
    return candidates;
}

std::optional<AdPick> AdRegistry::pickAdForSlot(const QString& slot, bool force) {
    if (!force && isAdSlotOnScreen(slot))
        return std::nullopt;
    const QList<AdRecord> candidates = adsForSlot(slot);
    if (candidates.isEmpty())
        return std::nullopt;
    // Weights follow the order of the candidates, so an index from the rotation fits both lists.
    // Only ads this user may see take part, so the same counter can point at another ad once the
    // user type changes.
    QList<int> weights;
    for (const AdRecord& ad : candidates)
        weights << adFieldNumber(*ad, "field_frequency", 1, 1);
    const RotationStep step = rotationStep(weights, rotationCounters_.value(slot));
    precacheAdImage(*candidates[step.chosen]);
    // While the chosen ad has turns left, next equals chosen and there is no second picture to
    // fetch.
    if (step.next != step.chosen)
        precacheAdImage(*candidates[step.next]);
    return AdPick{slot, candidates[step.chosen]};
}

bool AdRegistry::isAdSlotOnScreen(const QString& slot) const {
    return onScreenCounts_.value(slot) > 0;
}

// The on-screen count is a number rather than a flag, so several views of one slot can overlap and
// the slot is free once all have released it.
void AdRegistry::claimAdSlot(const QString& slot) {
    onScreenCounts_[slot] += 1;
    rotationCounters_[slot] += 1;
}

// Must pair with a claim: the count has no floor, and one release too many would make the next
// claim read as off screen. The rotation counter is left alone, so the next pick gets the
// following turn.
void AdRegistry::releaseAdSlot(const QString& slot) {
    if (auto it = onScreenCounts_.find(slot); it != onScreenCounts_.end())
        *it -= 1;
}

void AdRegistry::precacheAdImage(const Json& ad) const {
    if (!isImageAd(ad) || !hasScreen())
        return;
    const QString address = jsonTextOrEmpty(ad, "field_remote_media");
    if (address.isEmpty())
        return;
    // The fetch is detached, so a pick returns without waiting for the picture. Without a
    // registered cache nothing is fetched.
    if (auto cache = registry().get<ImageCache>())
        detach(cache->precache(QUrl(address)));
}

AdRegistry& adRegistry() {
    return registry().instance<AdRegistry>();
}

namespace {

// Gives the counter a type of its own, under which the registry holds it.
struct OverlayAdCount {
    int count = 0;
};

} // namespace

// Callers change the count through the reference, so each must undo its own increment.
int& overlayAdsOnScreen() {
    return registry().instance<OverlayAdCount>().count;
}

} // namespace tesk
