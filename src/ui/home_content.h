#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace tesk {

// What the home screen shows of the remote content beside its menus and notices: the footer ad
// and the guided tours. The content screens implement it and the root registers it.
class HomeContent {
public:
    virtual ~HomeContent();

    // The ad a slot would show now, if any.
    virtual std::optional<Json> pickAdForSlot(const QString& slot) = 0;
    // An ad of the slot is on screen.
    virtual bool isAdSlotOnScreen(const QString& slot) = 0;
    // The view of a picked ad; `changed` runs when it wants its screen rebuilt.
    virtual QWidget* buildAdView(const Json& ad, std::function<void()> changed) = 0;
    // Hands a view built before the pick of a new build: the same ad keeps running, another
    // one takes its place. False when `view` is no such view.
    virtual bool updateAdView(QWidget* view, const Json& ad) = 0;

    virtual void showTourForPage(const QString& page) = 0;
};

// The notices the home screen shows after its first frame and when the configuration's text
// changes. The content screens implement it and the root registers it.
class HomeNotices {
public:
    virtual ~HomeNotices();
    virtual QCoro::Task<> showPlanExpiryNotice() = 0;
    virtual QCoro::Task<> showHomeNotice(bool changedText) = 0;
};

// Opens the top-sites screen after a connect, as a sheet over the home screen; started without
// waiting.
class TopSitesAfterConnect {
public:
    virtual ~TopSitesAfterConnect();
    virtual void showTopSites() = 0;
};

// The footer cards that other parts provide (the daily check-in); none leaves the place out.
class HomeCards {
public:
    virtual ~HomeCards();
    virtual QWidget* buildCheckInCard() = 0;
};

// Checks for a newer version; the home screen runs it after its first frame.
class UpdateCheck {
public:
    virtual ~UpdateCheck();
    virtual QCoro::Task<> checkForUpdate(bool showProgress, bool refreshConfig) = 0;
};

} // namespace tesk
