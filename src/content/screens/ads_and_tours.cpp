/*
 * Hands ad and tour calls on to the registries and views, starting the coroutines that show them
 * as detached tasks. An ad leaves as plain Json with a key, and picks_ leads from that key back to
 * the shared record when a banner is built or updated.
 */
#include "content/screens/ads_and_tours.h"

#include "content/screens/ad_view.h"
#include "content/screens/tour_overlay.h"
#include "content/tour_registry.h"
#include "core/async.h"

namespace tesk {

QCoro::Task<bool> AdsAndTours::loadAds(QString language) {
    return adRegistry().loadAds(std::move(language));
}

QCoro::Task<bool> AdsAndTours::loadTours(QString language) {
    return tourRegistry().loadTours(std::move(language));
}

void AdsAndTours::clearFailedAdUnits() {
    adRegistry().failedAdUnits().clear();
}

void AdsAndTours::prepareAllAdSlots() {
    adRegistry().prepareAllAdSlots();
}

void AdsAndTours::showAdForSlot(QString slot) {
    detach(tesk::showAdForSlot(std::move(slot)));
}

std::optional<Json> AdsAndTours::pickAdForSlot(const QString& slot) {
    std::optional<AdPick> pick = adRegistry().pickAdForSlot(slot);
    if (!pick)
        return std::nullopt;
    // The record's address is the key and picks_ holds the record weakly, so the table keeps no
    // old ad alive.
    const auto key = quintptr(pick->ad.get());
    // Records of earlier loads are gone once no view holds them.
    for (auto it = picks_.begin(); it != picks_.end();)
        it = it->expired() ? picks_.erase(it) : std::next(it);
    picks_.insert(key, pick->ad);
    return Json{{"slot", toStd(pick->slot)}, {"ad", *pick->ad}, {"pick", key}};
}

// AdView::updateAd compares record addresses, so finding the shared record again lets a running
// banner go on. With the record gone or the key missing, the copy in "ad" becomes a new record,
// which counts as another ad.
AdPick AdsAndTours::pickOf(const Json& pair) {
    AdPick pick;
    pick.slot = jsonString(pair, "slot");
    const Json key = pair.value("pick", Json());
    if (key.is_number_unsigned())
        pick.ad = picks_.value(quintptr(key.get<quint64>())).lock();
    if (!pick.ad)
        pick.ad = std::make_shared<Json>(pair.value("ad", Json::object()));
    return pick;
}

bool AdsAndTours::isAdSlotOnScreen(const QString& slot) {
    return adRegistry().isAdSlotOnScreen(slot);
}

QWidget* AdsAndTours::buildAdView(const Json& ad, std::function<void()> changed) {
    return new AdView(pickOf(ad), nullptr, std::move(changed));
}

bool AdsAndTours::updateAdView(QWidget* view, const Json& ad) {
    auto* adView = qobject_cast<AdView*>(view);
    if (!adView || adView->isOverlay())
        return false;
    adView->updateAd(pickOf(ad));
    return true;
}

void AdsAndTours::showTourForPage(const QString& page) {
    detach(tesk::showTourForPage(page));
}

} // namespace tesk
