#pragma once

#include "app/app_root.h"
#include "ui/navigation.h"

#include <QString>

#include <memory>

namespace tesk::test {

// The client's root view (the router over its stack of screens) at its usual size, shown.
inline std::unique_ptr<AppRoot> showAppRoot() {
    auto root = std::make_unique<AppRoot>();
    root->resize(420, 720);
    root->show();
    return root;
}

// The client's window at its usual size, shown, with start-up complete and the home route open.
inline std::unique_ptr<AppRoot> startRootAtHome() {
    startupCompleter() = Completer<>();
    auto root = showAppRoot();
    startupCompleter().complete();
    root->router()->go(QStringLiteral("/"));
    return root;
}

} // namespace tesk::test
