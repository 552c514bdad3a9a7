#pragma once

#include "core/completer.h"
#include "ui/screen_route.h"

#include <QString>

#include <optional>

namespace tesk {

struct AboutRouteArgs {
    // The logo's asset path, resolved in the background; none when no asset exists.
    Completer<std::optional<QString>> logo;
};

ScreenRoute settingsRoute();
ScreenRoute languagesRoute();
ScreenRoute countryRoute();
ScreenRoute aboutRoute();

} // namespace tesk
