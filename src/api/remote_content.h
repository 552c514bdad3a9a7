#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

// What the configuration layer, the models and the link handling ask of the remote menus. The
// content layer implements it; without a registered one nothing reloads.
class MenuContent {
public:
    virtual ~MenuContent();
    // Rebuilds the menus from the configuration; started without waiting.
    virtual void reloadMenus() = 0;
    // The route the remote menu rules give a contact entry ("liveChat", "telegram", ...); none
    // keeps the name.
    virtual std::optional<QString> menuLinkRoute(const QString& name) = 0;
    // Whether the side menu holds a top-sites entry.
    virtual bool menusContainTopSites() = 0;
};

// What the configuration layer and the models ask of the remote ads and tours when the
// configuration, the language or the user type changes. The content layer implements it;
// without a registered one nothing reloads.
class RemoteContent {
public:
    virtual ~RemoteContent();
    // True when the ads changed.
    virtual QCoro::Task<bool> loadAds(QString language) = 0;
    virtual QCoro::Task<bool> loadTours(QString language) = 0;
    // Forgets the ad units that failed, so they are tried again.
    virtual void clearFailedAdUnits() = 0;
    // Picks the next ad of every slot again; started without waiting.
    virtual void prepareAllAdSlots() = 0;
    // Shows the next ad of a slot ("launch" after consent); nobody waits for it.
    virtual void showAdForSlot(QString slot) = 0;
};

// Shows the notifications the configuration lists.
class RemoteNotifications {
public:
    virtual ~RemoteNotifications();
    virtual QCoro::Task<> showRemoteNotifications() = 0;
};

// What the host and configuration layer hands to the connection: the region names of a
// language, and the country a ping answer names.
class CountryAndRegions {
public:
    virtual ~CountryAndRegions();
    virtual QCoro::Task<> loadRegionNames(QString language) = 0;
    // The country the service detected; in automatic mode it also becomes the current country.
    virtual void takeDetectedCountry(QString code) = 0;
};

} // namespace tesk
