/*
 * Replaces wired parts with recorders whose public fields serve both as the log and as the canned
 * answers. A test calls install, sets the answers on the returned object, runs the code under test
 * and then reads the log. The registry and the test share that one object, so changes made after
 * installing it still take effect.
 */
#pragma once

#include "account/account_peers.h"
#include "api/remote_content.h"
#include "connection/node_list_access.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/session_source.h"
#include "ui/host_state.h"
#include "ui/link_opening.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

namespace tesk::test {

// Implementations of the wired interfaces that record what reached them, for tests that check
// a part asks the right neighbour. `install<T>()` registers a fresh one and hands it back.
template <typename Part> std::shared_ptr<Part> install() {
    // Registration goes under Part::Interface rather than the recorder's own type, because callers
    // look up the interface. A new recorder therefore needs that alias.
    auto part = std::make_shared<Part>();
    registry().replaceSingleton<typename Part::Interface>(part);
    return part;
}

struct RecordingMenus : MenuContent {
    using Interface = MenuContent;
    int menuReloads = 0;
    // Given as the answer for every link, whichever one is asked about; unset means no route.
    std::optional<QString> menuRoute;
    bool topSitesInMenus = false;

    void reloadMenus() override { ++menuReloads; }
    std::optional<QString> menuLinkRoute(const QString&) override { return menuRoute; }
    bool menusContainTopSites() override { return topSitesInMenus; }
};

struct RecordingContent : RemoteContent {
    using Interface = RemoteContent;
    int adSlotPreparations = 0;
    int failedAdClears = 0;
    QStringList adLoads, tourLoads, shownSlots;
    bool adsChange = false;

    // QCoro tasks start running when called, so the language is recorded even if the caller never
    // awaits the result. The answer is adsChange as it stands at that moment.
    QCoro::Task<bool> loadAds(QString language) override {
        adLoads << language;
        co_return adsChange;
    }
    QCoro::Task<bool> loadTours(QString language) override {
        tourLoads << language;
        co_return false;
    }
    void clearFailedAdUnits() override { ++failedAdClears; }
    void prepareAllAdSlots() override { ++adSlotPreparations; }
    void showAdForSlot(QString slot) override { shownSlots << slot; }
};

// Records each link as "link|event name" ("default" for the opener's own); opens nothing outside.
// Only the links in `launchable` count as links it could launch.
struct RecordingOpener : LinkOpener {
    using Interface = LinkOpener;
    QStringList opened;
    QStringList launchable;
    QCoro::Task<bool> openLink(QString link, OpenLinkOptions options) override {
        // Link "a" with event name "tap" is kept as "a|tap". The result is false in each opening
        // method, so callers take their path for a link that did not open.
        opened << link + u'|' + options.eventName.value_or(QStringLiteral("default"));
        co_return false;
    }
    QCoro::Task<bool> launchExternal(QString link) override {
        opened << link + QStringLiteral("|external");
        co_return false;
    }
    QCoro::Task<bool> canLaunch(QString link) override { co_return launchable.contains(link); }
    QCoro::Task<bool> launchExternalAs(QString link, QString eventName) override {
        // Link "a" with event name "tap" becomes "a|external tap", which tells it apart from the
        // plain "a|external" of launchExternal.
        opened << link + QStringLiteral("|external ") + eventName;
        co_return false;
    }
};

struct RecordingAnalytics : AnalyticsService {
    using Interface = AnalyticsService;
    // Events in call order, with repeats kept.
    QList<QPair<QString, Json>> events;
    QCoro::Task<> logEvent(QString name, Json parameters) override {
        events.push_back({name, parameters});
        co_return;
    }
};

struct FixedSession : SessionSource {
    using Interface = SessionSource;
    // Unset means nobody is signed in. rejectSession only notes the reason and leaves this as it
    // is, so a test that expects a sign-out must clear it itself.
    std::optional<SessionFacts> session;
    QStringList rejected;
    std::optional<SessionFacts> currentSession() const override { return session; }
    void rejectSession(const QString& reason) override { rejected << reason; }
};

struct RecordingNotifications : RemoteNotifications {
    using Interface = RemoteNotifications;
    int shown = 0;
    QCoro::Task<> showRemoteNotifications() override {
        ++shown;
        co_return;
    }
};

struct RecordingCountry : CountryAndRegions {
    using Interface = CountryAndRegions;
    // Region loads hold languages, while detected holds country codes; both keep call order and
    // duplicates.
    QStringList regionLoads, detected;
    QCoro::Task<> loadRegionNames(QString language) override {
        regionLoads << language;
        co_return;
    }
    void takeDetectedCountry(QString code) override { detected << code; }
};

struct RecordingStoreAccounts : StoreAccounts {
    using Interface = StoreAccounts;
    // Shared by resetAccesses and resetStore, so one call of each gives 2 and the count does not
    // tell which ran.
    int resets = 0;
    // Not owned: the test keeps the model alive while this recorder can hand it out. Null until
    // set.
    AccessListModel* model = nullptr;
    void resetAccesses() override { ++resets; }
    void resetStore() override { ++resets; }
    AccessListModel* accessModel() override { return model; }
};

struct RecordingSessionEndNotice : SessionEndNotice {
    using Interface = SessionEndNotice;
    int shown = 0;
    QCoro::Task<> showDeviceLoggedOut() override {
        ++shown;
        co_return;
    }
};

struct RecordingConnectFlow : ConnectFlow {
    using Interface = ConnectFlow;
    int toggles = 0;
    void toggleConnection() override { ++toggles; }
};

struct RecordingHostCheck : HostCheck {
    using Interface = HostCheck;
    // One entry per run, holding its recheckHost flag, so the size is the number of checks.
    QList<bool> runs;
    void runHostCheck(bool recheckHost) override { runs << recheckHost; }
};

// A node list of one selected node, or of none.
struct FixedNodes : NodeListAccess {
    using Interface = NodeListAccess;
    // Both hasNodes and selectedNode answer from this field, so they cannot disagree.
    std::optional<Json> node;
    QString region;
    TranslationTable names;
    // The force flag of each load, in order; loading changes neither the node nor the region.
    QList<bool> loads;
    int revalidations = 0;

    bool hasNodes() const override { return node.has_value(); }
    void revalidateSelection() override { ++revalidations; }
    QCoro::Task<> loadNodes(bool force) override {
        loads << force;
        co_return;
    }
    std::optional<Json> selectedNode() const override { return node; }
    QString selectedRegion() const override { return region; }
    TranslationTable regionNames() const override { return names; }
};

} // namespace tesk::test
