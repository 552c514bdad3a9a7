#include "app/wiring.h"

#include "account/account_peers.h"
#include "account/device_registration.h"
#include "account/screens/account_plan_views.h"
#include "account/screens/device_logged_out_dialog.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/image_cache.h"
#include "api/remote_config.h"
#include "api/remote_content.h"
#include "app/desktop_environment.h"
#include "app/host_check.h"
#include "app/identity_reinit.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/menu_wiring.h"
#include "app/node_wiring.h"
#include "app/route_list.h"
#include "app/route_screens.h"
#include "app/store_wiring.h"
#include "app/tray_controller.h"
#include "app/tray_notifier.h"
#include "connection/app_context.h"
#include "connection/connect_flow.h"
#include "connection/country_state.h"
#include "connection/home_state.h"
#include "connection/network_repair.h"
#include "connection/node_list_access.h"
#include "connection/nodes_model.h"
#include "content/locale_contents.h"
#include "content/remote_menus.h"
#include "content/remote_notifications.h"
#include "content/screens/ads_and_tours.h"
#include "content/screens/notice_popups.h"
#include "content/screens/top_sites_page.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/screen_presence.h"
#include "core/service_registry.h"
#include "core/session_source.h"
#include "core/store_notices.h"
#include "shell/screens/update_check.h"
#include "store/access_model.h"
#include "store/purchase_flow.h"
#include "store/screens/account_plan_views.h"
#include "store/screens/check_in_card.h"
#include "store/store_model.h"
#include "ui/dialogs/store_recovery_dialog.h"
#include "ui/home_content.h"
#include "ui/host_state.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"

#include "platform/desktop_notifier.h"
#include "platform/paths.h"

#include <memory>
#include <type_traits>
#include <typeinfo>

namespace tesk {
namespace {

// Marks an implementation as a stand-in and names the part that replaces it.
class StandIn {
public:
    explicit StandIn(const char* replacedBy) : replacedBy_(replacedBy) {}
    virtual ~StandIn() = default;
    QString replacedBy() const { return QString::fromLatin1(replacedBy_); }

private:
    const char* replacedBy_;
};

// --- Real implementations -----------------------------------------------------------------------

class RootScreenPresence : public ScreenPresence {
public:
    bool hasScreen() const override { return navigatorContext() != nullptr; }
};

class DeviceLoggedOutNotice : public SessionEndNotice {
public:
    QCoro::Task<> showDeviceLoggedOut() override { return showDeviceLoggedOutDialog(); }
};

class StartupHostCheck : public HostCheck {
public:
    void runHostCheck(bool recheckHost) override {
        detach(recheckHost ? runStartupHostCheck() : runStartupHostCheck(false));
    }
};

// The toggle on the process's home state while a home screen is up; without one it only logs.
class HomeConnectFlow : public ConnectFlow {
public:
    void toggleConnection() override {
        detach(tesk::toggleConnection(QPointer<HomeState>(registry().get<HomeState>().get())));
    }
};

class SheetTopSites : public TopSitesAfterConnect {
public:
    void showTopSites() override { detach(showTopSitesSheet()); }
};

class SilentStartupHostCheck : public HomeHostCheck {
public:
    QCoro::Task<> runSilentHostCheck() override { return runStartupHostCheck(true, true); }
};

// --- Notifications ---------------------------------------------------------------------------

// The configuration's notifications go to the desktop through the tray (wireTrayNotifications).
void wireNotifications() {
    if (!registry().isRegistered<RemoteNotifications>())
        registry().replaceSingleton<RemoteNotifications>(notificationCenter());
    wireTrayNotifications();
}

// --- The language -------------------------------------------------------------------------------

// A switch of language brings the configuration of that language (at most a minute old; a fresh
// cached answer is applied again) and the region names in it.
QCoro::Task<> refreshForLanguage(QString code) {
    if (auto regions = registry().get<CountryAndRegions>())
        detach(regions->loadRegionNames(code));
    ConfigRefreshOptions options;
    options.maxAge = std::chrono::seconds(60);
    options.reapplyCached = true;
    co_await refreshRemoteConfig(std::move(options));
}

// The one subscription to the language switches; a fresh one (its receiver new) leaves the model
// the one before it followed.
struct LanguageSwitchSubscription {
    QMetaObject::Connection connection;
    QObject receiver;
};

void followLanguageSwitches(LocaleModel* model) {
    auto& subscription = registry().instance<LanguageSwitchSubscription>();
    QObject::disconnect(subscription.connection);
    subscription.connection =
        QObject::connect(model, &LocaleModel::languageSwitched, &subscription.receiver,
                         [](const QString& code) { detach(refreshForLanguage(code)); });
}

// --- The table -------------------------------------------------------------------------------

template <typename I> WiredInterface describe(const char* name) {
    WiredInterface wired;
    wired.name = QString::fromLatin1(name);
    const auto instance = registry().get<I>();
    wired.implemented = bool(instance);
    if constexpr (std::is_polymorphic_v<I>) {
        if (const auto* standIn = dynamic_cast<const StandIn*>(instance.get()))
            wired.standInFor = standIn->replacedBy();
    }
    return wired;
}

// What is registered already stays: a background run or a test may have put its own in place.
template <typename I, typename Impl> void wire() {
    if (!registry().isRegistered<I>())
        registry().replaceSingleton<I>(std::make_shared<Impl>());
}

// One registry of ads and tours serves the configuration's loads and the screens.
void wireAdsAndTours() {
    auto content = std::make_shared<AdsAndTours>();
    if (!registry().isRegistered<RemoteContent>())
        registry().replaceSingleton<RemoteContent>(content);
    if (!registry().isRegistered<HomeContent>())
        registry().replaceSingleton<HomeContent>(content);
}

QCoro::Task<> tellStoreNoticesOnceUp() {
    // Until then the launch tells them, before its first screen.
    co_await startupCompleter();
    co_await showStoreNotices();
}

// What the store notes after the launch (a write that fails, a value read later) is told when it
// happens.
struct StoreNoticeTelling {
    QMetaObject::Connection connection;
};
void wireStoreNotices() {
    auto& telling = registry().instance<StoreNoticeTelling>();
    if (telling.connection)
        return;
    StoreNotices* notices = &storeNotices();
    telling.connection = QObject::connect(notices, &StoreNotices::noted, notices,
                                          [] { detach(tellStoreNoticesOnceUp()); });
}

} // namespace

void wireParts() {
    // The models the screen tree shares.
    if (!hasUserModel())
        installUserModel(std::make_shared<UserModel>());

    wire<ScreenPresence, RootScreenPresence>();
    wire<SessionEndNotice, DeviceLoggedOutNotice>();
    wire<HostCheck, StartupHostCheck>();
    wire<LinkOpener, DesktopLinkOpener>();
    wire<DesktopEnvironment, DesktopEnvironment>();
    wireStoreNotices();
    // Network images live beside the other per-user files; without that folder none are kept.
    if (!registry().isRegistered<ImageCache>()) {
        if (const QString support = platform::applicationSupportDirectory(); !support.isEmpty())
            registry().replaceSingleton(
                std::make_shared<ImageCache>(support + QStringLiteral("/image-cache")));
    }
    if (!registry().isRegistered<NetworkRepair>())
        registry().replaceSingleton(std::make_shared<NetworkRepair>(registry().get<AppContext>()));

    wireMenus();
    wireAdsAndTours();
    wire<LocaleContentLoader, WebLocaleContentLoader>();
    wireNotifications();
    if (!registry().isRegistered<CountryState>()) {
        auto preferences = registry().get<PreferenceStore>();
        auto country = std::make_shared<CountryState>(
            registry().get<AppContext>(), registry().get<ApiClient>(),
            preferences ? preferences : preferenceStoreInstance());
        registry().replaceSingleton(country);
    }
    wireNodes();
    wireStore();
    wire<DeviceRegistration, ServiceDeviceRegistration>();
    // The connect flow's state lives as long as the process; home screens attach to it.
    wire<HomeState, HomeState>();
    wire<ConnectFlow, HomeConnectFlow>();
    wire<HomeHostCheck, SilentStartupHostCheck>();

    followLanguageSwitches(localeModelOf());

    wire<HomeNotices, NoticePopups>();
    wire<UpdateCheck, AppUpdateCheck>();
    wire<HomeCards, StoreHomeCards>();
    wire<AccountPlanViews, StoreAccountPlanViews>();
    wire<AppReinitialiser, IdentityReinitialiser>();
    wire<TopSitesAfterConnect, SheetTopSites>();

    for (const ScreenRoute& route : appRoutes())
        registerRouteScreen(route);

    for (const QString& standIn : standInsInUse())
        logDebug(QStringLiteral("stand-in: ") + standIn);
}

// A click on a notification opens its link like any remote link.
void wireTrayNotifications() {
    if (registry().isRegistered<platform::DesktopNotifier>())
        return;
    MainWindow* window = mainWindow();
    TrayController* tray = window ? window->tray() : nullptr;
    if (!tray)
        return;
    std::shared_ptr<platform::DesktopNotifier> notifier =
        std::make_shared<TrayNotifier>(tray->icon());
    QObject::connect(notifier.get(), &platform::DesktopNotifier::launched, notifier.get(),
                     [](const QString& link) { detach(openLinkOrRoute(link)); });
    registry().replaceSingleton(std::move(notifier));
}

std::vector<WiredInterface> wiredInterfaces() {
    return {
        describe<ScreenPresence>("ScreenPresence"),
        describe<SessionSource>("SessionSource"),
        describe<SessionEndNotice>("SessionEndNotice"),
        describe<HostCheck>("HostCheck"),
        describe<LinkOpener>("LinkOpener"),
        describe<DesktopEnvironment>("DesktopEnvironment"),
        describe<MenuContent>("MenuContent"),
        describe<RemoteMenus>("RemoteMenus"),
        describe<RemoteContent>("RemoteContent"),
        describe<RemoteNotifications>("RemoteNotifications"),
        describe<LocaleContentLoader>("LocaleContentLoader"),
        describe<HomeContent>("HomeContent"),
        describe<HomeNotices>("HomeNotices"),
        describe<TopSitesAfterConnect>("TopSitesAfterConnect"),
        describe<UpdateCheck>("UpdateCheck"),
        describe<HomeCards>("HomeCards"),
        describe<AccountPlanViews>("AccountPlanViews"),
        describe<CountryState>("CountryState"),
        describe<CountryAndRegions>("CountryAndRegions"),
        describe<StoreAccounts>("StoreAccounts"),
        describe<StoreModel>("StoreModel"),
        describe<AccessModel>("AccessModel"),
        describe<PurchaseFlowUi>("PurchaseFlowUi"),
        describe<DeviceRegistration>("DeviceRegistration"),
        describe<ConnectFlow>("ConnectFlow"),
        describe<HomeHostCheck>("HomeHostCheck"),
        describe<NodeListAccess>("NodeListAccess"),
        describe<NodesModel>("NodesModel"),
        describe<NetworkRepair>("NetworkRepair"),
        describe<AppReinitialiser>("AppReinitialiser"),
    };
}

QStringList standInsInUse() {
    QStringList names;
    for (const auto& wired : wiredInterfaces()) {
        if (!wired.standInFor.isEmpty())
            names << wired.name + QStringLiteral(": ") + wired.standInFor;
    }
    return names;
}

} // namespace tesk
