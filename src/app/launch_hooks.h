#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace tesk {

// What the launch sequence needs of parts that land later (nodes, device registration, ads,
// incoming links). An empty hook does nothing, unless its stand-in is stated beside it.
struct LaunchHooks {
    // Nodes: reloads the node list, forced or when stale; completes when loaded.
    std::function<QCoro::Task<>(bool force)> loadNodes;
    // Accounts: registers the device with the service; started without waiting.
    std::function<void()> registerDevice;
    // Ads: shows the next ad of a slot ("launch" after consent); nobody waits for it.
    std::function<void(const QString& slot)> showAdForSlot;
    // Incoming links: opens the launch link (or home) with the start-up marker. Stand-in: the
    // link's path ("/" for the start-up screen's) with its query, through the router's go.
    std::function<void(const QUrl& link)> openLaunchLink;
};

LaunchHooks& launchHooks();

} // namespace tesk
