#pragma once

#include "api/remote_content.h"
#include "content/ad_registry.h"
#include "ui/home_content.h"

#include <QHash>

#include <memory>

namespace tesk {

// The ads and guided tours as the configuration, the models and the screens reach them: the
// loads, the overlay slots, the home footer's banner and each page's tour.
class AdsAndTours : public RemoteContent, public HomeContent {
public:
    QCoro::Task<bool> loadAds(QString language) override;
    QCoro::Task<bool> loadTours(QString language) override;
    void clearFailedAdUnits() override;
    void prepareAllAdSlots() override;
    void showAdForSlot(QString slot) override;

    // A pick travels to the home screen as {"slot", "ad", "pick"}; "pick" finds the registry's
    // own record again.
    std::optional<Json> pickAdForSlot(const QString& slot) override;
    bool isAdSlotOnScreen(const QString& slot) override;
    QWidget* buildAdView(const Json& ad, std::function<void()> changed) override;
    bool updateAdView(QWidget* view, const Json& ad) override;
    void showTourForPage(const QString& page) override;

private:
    AdPick pickOf(const Json& pair);

    QHash<quintptr, std::weak_ptr<Json>> picks_;
};

} // namespace tesk
