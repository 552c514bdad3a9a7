#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tesk {

// Where the configuration and host layer reaches parts of the client built above it (the
// connection, the content, the notifications, the screens). Each hook may stay empty: an empty
// hook does nothing, and a reader without a hook gives the value stated beside it.
struct ApiHooks {
    // Whether a screen is up (the navigator has a context). Empty: no screen.
    std::function<bool()> hasScreen;
    // Whether this process is a background run (no refresh timer there). Empty: no.
    std::function<bool()> isBackgroundRun;

    // Content: the remote menus, the ads (true when they changed), the tours, and forgetting
    // the ad units that failed.
    std::function<void()> reloadRemoteMenus;
    std::function<QCoro::Task<bool>(QString language)> loadAds;
    std::function<QCoro::Task<bool>(QString language)> loadTours;
    std::function<void()> clearFailedAdUnits;
    // Connection: the region names of a language, the country a ping answer names, and the
    // country the user's requests go out with while it is chosen automatically.
    std::function<QCoro::Task<>(QString language)> loadRegionNames;
    std::function<void(QString code)> setDetectedCountry;
    std::function<void(QString code)> setCountryCode;
    // Notifications: shows the notifications the configuration lists.
    std::function<QCoro::Task<>()> showRemoteNotifications;
    // Session: the signed-in user's token while a screen is up; none otherwise.
    std::function<std::optional<QString>()> sessionToken;
};

ApiHooks& apiHooks();

} // namespace tesk
