#pragma once

#include "ui/screen_route.h"

#include <QString>

#include <optional>

namespace tesk {

// What the nodes screen is built with.
struct NodesRouteArgs {
    std::optional<QString> type;
    // 1 for "regular", 2 for "vip", else 0.
    int tier = 0;
};

ScreenRoute homeRoute();
ScreenRoute nodesRoute();

} // namespace tesk
