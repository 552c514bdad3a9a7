#include "account/screens/phone_number_input.h"
#include "api/api_client.h"
#include "app/app_root.h"
#include "app/route_screens.h"
#include "app/router.h"
#include "connection/app_context.h"
#include "connection/country_state.h"
#include "core/app_globals.h"
#include "core/completer.h"
#include "core/device_identity.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "shell/screens/country_page.h"
#include "shell/screens/languages_page.h"
#include "shell/screens/settings_page.h"
#include "shell/screens/shell_routes.h"
#include "ui/country_names.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/settings_card.h"
#include "ui/snack_bar.h"
#include "ui/toggle_switch.h"

#include "support/home_root.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include "ui_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

MessageDialog* topDialog() {
    DialogHost* host = dialogHost();
    if (!host || host->openCount() == 0)
        return nullptr;
    return qobject_cast<MessageDialog*>(host->top().dialog());
}

bool waitForDialog(const char* name) {
    return QTest::qWaitFor(
        [&] {
            MessageDialog* dialog = topDialog();
            return dialog && dialog->objectName() == QLatin1String(name);
        },
        3000);
}

// Tunnel operations whose routing change waits until the test releases it, as a reconnection
// does.
class HeldRoutingChange : public TunnelOperations {
public:
    int held = 0;
    Completer<> release;

    QCoro::Task<> applyRoutingModeLocked(AppContext&, bool) override {
        ++held;
        co_await release;
    }
};

} // namespace

class SettingsScreensTest : public QObject {
    Q_OBJECT

    std::shared_ptr<AppContext> context;
    std::shared_ptr<CountryState> country;
    std::unique_ptr<AppRoot> root;
    Router* router = nullptr;

    template <typename Page> Page* open(const QString& route) {
        navigateTo(route, router->currentScreen());
        Page* page = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (page = qobject_cast<Page*>(router->currentScreen())) != nullptr; }, 3000);
        return shown ? page : nullptr;
    }

    // Toggles the routing switch and answers its tip, if one shows, with `tickOptOut`.
    bool routingTipFollows(SettingsPage* page, bool tickOptOut = false) {
        if (!userClick(page->routingSwitch()) || !waitForDialog("routingTip"))
            return false;
        MessageDialog* tip = topDialog();
        if (tickOptOut && !userClick(tip->checkBox()))
            return false;
        const auto countBefore =
            preferenceStoreInstance()->getIntPreference(keys::routeModePopupCount);
        dialogHost()->top().close(true);
        // The tip counts itself once its answer is in, and the next change reads that count.
        return QTest::qWaitFor(
            [&] {
                return preferenceStoreInstance()->getIntPreference(keys::routeModePopupCount) !=
                       countBefore;
            },
            2000);
    }

private slots:
    void init() {
        resetProcessState();
        preferenceStoreInstance()->replaceAll(Json::object());
        deviceIdentity().proxyOnlyPlatform = false;
        context = std::make_shared<AppContext>();
        registerAppContext(context);
        registry().registerSingleton(std::make_shared<ApiClient>());
        country = std::make_shared<CountryState>(context, registry().get<ApiClient>(),
                                                 preferenceStoreInstance());
        registry().registerSingleton(country);
        registerRouteScreen(settingsRoute());
        registerRouteScreen(countryRoute());
        registerRouteScreen(languagesRoute());
        root = startRootAtHome();
        router = root->router();
    }
    void cleanup() {
        root.reset();
        for (const char* route : {"setting", "country", "languages"})
            unregisterRouteScreen(QLatin1String(route));
        localeModelOf()->setLanguage(QStringLiteral("en"));
        country.reset();
        context.reset();
        resetProcessState();
        useBrand(QStringLiteral("tesk"));
    }

    // With the limit 3 the routing tip follows the first three changes and never a fourth; a
    // tick on "not_show_again" silences it for good; a limit of 0 shows none.
    void routingTipCounts_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("tickFirst");
        QTest::addColumn<int>("expectedTips");
        QTest::newRow("limit 3") << 3 << false << 3;
        QTest::newRow("silenced at once") << 3 << true << 1;
        QTest::newRow("limit 0") << 0 << false << 0;
    }
    void routingTipCounts() {
        QFETCH(int, limit);
        QFETCH(bool, tickFirst);
        QFETCH(int, expectedTips);
        remoteConfigState().popupDisplayLimit = limit;
        auto* page = open<SettingsPage>(QStringLiteral("setting"));
        QVERIFY(page);
        int tips = 0;
        for (int change = 0; change < 4; ++change) {
            if (routingTipFollows(page, tickFirst && change == 0))
                ++tips;
            QCOMPARE(context->isGlobalMode(), change % 2 == 1);
        }
        QCOMPARE(tips, expectedTips);
        QCOMPARE(preferenceStoreInstance()->getIntPreference(keys::routeModePopupCount),
                 expectedTips == 0 ? std::nullopt : std::optional<qint64>(limit));
    }

    // The tip tells of the mode the tunnel took: it waits until the change is applied.
    void routingTipFollowsTheAppliedMode() {
        remoteConfigState().popupDisplayLimit = 3;
        auto held = std::make_shared<HeldRoutingChange>();
        context->setTunnelOperations(held);
        auto* page = open<SettingsPage>(QStringLiteral("setting"));
        QVERIFY(page);
        QVERIFY(userClick(page->routingSwitch()));
        QTRY_COMPARE(held->held, 1);
        // A tip shown along with the change would be up by now.
        QTest::qWait(100);
        QCOMPARE(dialogHost()->openCount(), 0);
        held->release.complete();
        QVERIFY(waitForDialog("routingTip"));
        dialogHost()->top().close(true);
        context->setTunnelOperations(nullptr);
    }

    // Split routing hides the DNS entry at once; the subtitle and colour follow the mode.
    void splitRoutingHidesDns() {
        remoteConfigState().popupDisplayLimit = 0;
        auto* page = open<SettingsPage>(QStringLiteral("setting"));
        QVERIFY(page);
        QVERIFY(page->dnsCard()->isVisible());
        QCOMPARE(page->routingCard()->subtitleLabel()->text(),
                 translate(QStringLiteral("global_mode")));
        QVERIFY(userClick(page->routingSwitch()));
        QVERIFY(QTest::qWaitFor([&] { return !page->dnsCard()->isVisible(); }, 2000));
        QCOMPARE(page->routingCard()->subtitleLabel()->text(),
                 translate(QStringLiteral("split_mode")));
    }

    // Turning DNS protection on asks first: only the tip's button applies it, the close icon
    // does not, and both count; turning it off never asks.
    void dnsTipDecides_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("closed") << false;
    }
    void dnsTipDecides() {
        QFETCH(bool, confirm);
        context->setDnsMode(QString());
        auto* page = open<SettingsPage>(QStringLiteral("setting"));
        QVERIFY(page);
        QVERIFY(!page->dnsSwitch()->isChecked());
        QVERIFY(userClick(page->dnsSwitch()));
        QVERIFY(waitForDialog("dnsTip"));
        QVERIFY(topDialog()->closeIconShown());
        dialogHost()->top().close(confirm ? DialogResult(true) : std::nullopt);
        // The tip counts itself once its answer is in; the change follows at once or never.
        QTRY_COMPARE(preferenceStoreInstance()->getIntPreference(keys::dnsModePopupCount),
                     std::optional<qint64>(1));
        QCOMPARE(context->dnsMode(), confirm ? QStringLiteral("hide") : QString());
        QCOMPARE(page->dnsSwitch()->isChecked(), confirm);
        if (!confirm)
            return;
        QVERIFY(userClick(page->dnsSwitch()));
        // A tip would open at once: give one the time to show.
        QTest::qWait(100);
        QCOMPARE(dialogHost()->openCount(), 0);
        QCOMPARE(context->dnsMode(), QString());
    }

    // While connected the DNS switch only explains; the mode stays as it was.
    void dnsRefusedWhileConnected() {
        context->setTunneled(true);
        auto* page = open<SettingsPage>(QStringLiteral("setting"));
        QVERIFY(page);
        const QString before = context->dnsMode();
        QVERIFY(userClick(page->dnsSwitch()));
        QVERIFY(waitForDialog("dnsUnchangedDialog"));
        QCOMPARE(context->dnsMode(), before);
        QCOMPARE(page->dnsSwitch()->isChecked(), before == QLatin1String("hide"));
    }

    // The entries open their screens; the language one names the current language.
    void entriesOpenTheirScreens() {
        auto* page = open<SettingsPage>(QStringLiteral("setting"));
        QVERIFY(page);
        QCOMPARE(page->languageCard()->subtitleLabel()->text(), QStringLiteral("English"));
        QVERIFY(userClick(page->languageCard()));
        QVERIFY(QTest::qWaitFor(
            [&] { return qobject_cast<LanguagesPage*>(router->currentScreen()) != nullptr; },
            2000));
    }

    // The country entry names the country as it changes.
    void countryEntryFollowsTheCountry() {
        country->setCountryCode(QStringLiteral("JP"));
        auto* page = open<SettingsPage>(QStringLiteral("setting"));
        QVERIFY(page);
        QCOMPARE(page->countryCard()->subtitleLabel()->text(), countryDisplayName("JP"));
        country->setCountryCode(QStringLiteral("DE"));
        QCOMPARE(page->countryCard()->subtitleLabel()->text(), countryDisplayName("DE"));
    }

    // Picking the current language changes nothing; another switches every open screen at
    // once and says so in the new language.
    void languageSwitch() {
        auto* settings = open<SettingsPage>(QStringLiteral("setting"));
        auto* page = open<LanguagesPage>(QStringLiteral("languages"));
        QVERIFY(settings && page);
        QCOMPARE(page->languageCards().size(), 2);
        QCOMPARE(page->languageCards().at(1)->titleLabel()->text(), QStringLiteral("简体中文"));
        QVERIFY(userClick(page->languageCards().at(0)));
        // A snack bar would show at once: give one the time to.
        QTest::qWait(50);
        QVERIFY(!currentSnackBar());
        QVERIFY(userClick(page->languageCards().at(1)));
        QCOMPARE(localeModelOf()->languageCode(), QStringLiteral("zh_hans"));
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(), QStringLiteral("语言已设置为简体中文"));
        // The open screens re-read their texts once the language change reaches them.
        QTRY_COMPARE(settings->routingCard()->titleLabel()->text(), QStringLiteral("全局代理"));
    }

    // Automatic detection cannot be turned on while connected; turning it off always works,
    // and only then the country entry opens the list, whose pick becomes the country.
    void automaticCountry() {
        country->setCountryCode(QStringLiteral("JP"));
        context->setTunneled(true);
        auto* page = open<CountryPage>(QStringLiteral("country"));
        QVERIFY(page);
        QVERIFY(country->isAutomatic());
        QVERIFY(!page->countryCard()->tappable());
        QVERIFY(userClick(page->automaticSwitch()));
        QVERIFY(!country->isAutomatic());
        QVERIFY(page->countryCard()->tappable());
        QVERIFY(userClick(page->automaticSwitch()));
        QVERIFY(waitForDialog("countryConnectedDialog"));
        QVERIFY(!country->isAutomatic());
        QVERIFY(!page->automaticSwitch()->isChecked());
        dialogHost()->closeAll();
        // The closed dialog's waiter resumes from the event loop; let it end first.
        QTest::qWait(20);

        page->openCountryList();
        CountryPickerDialog* sheet = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                sheet = dialogHost()->openCount()
                            ? qobject_cast<CountryPickerDialog*>(dialogHost()->top().dialog())
                            : nullptr;
                return sheet != nullptr;
            },
            2000));
        QTRY_VERIFY(dialogEntered(sheet));
        QVERIFY(renderShots(root.get(), QStringLiteral("country-list-tesk")));
        QTest::keyClicks(sheet->searchField(), QStringLiteral("Germ"));
        QCOMPARE(sheet->listedCodes(), QStringList{QStringLiteral("DE")});
        QListWidget* list = sheet->countryList();
        QVERIFY(userClick(list->viewport(), list->visualItemRect(list->item(0)).center()));
        QVERIFY(
            QTest::qWaitFor([&] { return country->countryCode() == QLatin1String("DE"); }, 2000));
        QCOMPARE(page->countryCard()->subtitleLabel()->text(), countryDisplayName("DE"));
    }

    void unknownCountryReadsNotApplicable() {
        QCOMPARE(currentCountryDisplayName(), translate(QStringLiteral("not_applicable")));
    }

    void screenshots_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("route");
        for (const char* word : {"velmora", "tesk"}) {
            for (const char* route : {"setting", "languages", "country"})
                QTest::newRow((QByteArray(word) + '-' + route).constData())
                    << word << "en" << route;
            QTest::newRow((QByteArray(word) + "-setting-zh").constData()) << word << "zh_hans"
                                                                          << "setting";
        }
    }
    void screenshots() {
        QFETCH(QString, word);
        QFETCH(QString, language);
        QFETCH(QString, route);
        useBrand(word);
        localeModelOf()->setLanguage(language);
        country->setCountryCode(QStringLiteral("JP"));
        navigateTo(route, router->currentScreen());
        QVERIFY(
            QTest::qWaitFor([&] { return routeNameOf(router->currentScreen()) == route; }, 3000));
        QTest::qWait(100);
        QVERIFY(renderShots(root.get(), route + u'-' + word + u'-' + language));
    }
};

TESK_TEST(SettingsScreensTest)
#include "tst_settings_screens.moc"
