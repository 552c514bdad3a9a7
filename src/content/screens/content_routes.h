/*
 * Declares the routes of the content screens and the arguments that two of them, faq and topSites,
 * hand to their pages.
 */
#pragma once

#include "ui/screen_route.h"

#include <QString>

#include <optional>

namespace tesk {

struct FaqRouteArgs {
    std::optional<QString> title;
    bool contain = false;
};

struct TopSitesRouteArgs {
    bool openedAfterConnect = false;
};

ScreenRoute menuRoute();
ScreenRoute contactRoute();
ScreenRoute faqRoute();
ScreenRoute topSitesRoute();
ScreenRoute shareRoute();
ScreenRoute shareHistoryRoute();
ScreenRoute referRoute();

} // namespace tesk
