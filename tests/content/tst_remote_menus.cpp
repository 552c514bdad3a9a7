/*
 * Tests how menu texts from the remote configuration become the side menu regions, the home bar
 * actions and the contact menu. The first tests check single rules and single entries through free
 * functions; the later ones run whole rebuilds on a RemoteMenus object, whose host answers which
 * routes and links open. Rebuilds are coroutines, so a test either runs one to its end or holds it
 * at a link check to force an order of events. The review switch, the configuration and the user
 * are shared state, so a test that changes them declares a MenuScope before anything else.
 */
#include "account/user.h"
#include "app/menu_wiring.h"
#include "content/remote_menus.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/remote_switches.h"
#include "core/settings.h"
#include "ui/icons.h"

#include "account/account_fixture.h"
#include "content/menu_fixture.h"
#include "support/test_main.h"

#include <QRawFont>
#include <QTest>

using namespace tesk;
using namespace std::chrono_literals;
using test::ListedMenuHost;
using test::MenuScope;
using test::routesOf;

// QTest stores the values of a data column by metatype, so the optional types used as columns are
// declared here.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<char32_t>)

namespace {

Json parsed(const char* text) {
    return Json::parse(text);
}

// Runs one rebuild to its end.
bool finish(QCoro::Task<> task) {
    // The task is taken over by value, so a caller that kept it in a variable has to move it in.
    // The result goes into QVERIFY, which makes a rebuild that does not end within the limit a
    // failed test.
    return test::awaitTask(std::move(task), 5000);
}

} // namespace

class RemoteMenusTest : public QObject {
    Q_OBJECT

private slots:
    // --- Rules ------------------------------------------------------------------------------

    void rulesMatchPlatformEditionReviewAndUser_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<std::optional<QString>>("userType");
        QTest::addColumn<bool>("appReview");
        QTest::addColumn<bool>("matches");
        // An empty optional stands for a user type that is not known; the last row shows that a
        // user word then matches nothing.
        const std::optional<QString> none;
        const auto type = [](const char* text) { return std::optional<QString>(text); };
        QTest::newRow("windows") << "windows" << none << false << true;
        // The platform word is compared with its letter case. "Windows" is therefore tried as a
        // user word, and the type "free" does not match it.
        QTest::newRow("Windows is a user word") << "Windows" << type("free") << false << false;
        // Channel and bundle id are read from the running app, so these two rows hold for
        // whichever edition is built.
        QTest::newRow("channel") << appGlobals().appChannel() << none << false << true;
        QTest::newRow("bundle") << appGlobals().bundleId() << none << false << true;
        QTest::newRow("review on") << "App-Review" << none << true << true;
        // The review word answers to the switch alone: with the switch off it does not match, even
        // for a user whose type is spelled the same.
        QTest::newRow("review off") << "appreview" << type("appreview") << false << false;
        // Under review user words stop matching, both the login words and an exact type such as
        // "vip". The platform word two rows down still matches.
        QTest::newRow("user rule under review") << "loggedin" << type("free") << true << false;
        QTest::newRow("user type under review") << "vip" << type("vip") << true << false;
        QTest::newRow("windows under review") << "windows" << type("free") << true << true;
        // Both "guest" and "anonymous" count as logged out, and hyphen, underscore and capitals in
        // the rule word make no difference.
        QTest::newRow("guest logged out") << "Logged-Out" << type("guest") << false << true;
        QTest::newRow("anonymous logged out") << "logged_out" << type("anonymous") << false << true;
        QTest::newRow("free not logged out") << "loggedout" << type("free") << false << false;
        QTest::newRow("purchased logged in")
            << "loggedIn" << type("free_purchased") << false << true;
        QTest::newRow("guest not logged in") << "loggedin" << type("guest") << false << false;
        QTest::newRow("type exact") << "free_purchased" << type("free_purchased") << false << true;
        // Punctuation is dropped before a type is compared, so "freepurchased" and
        // "free_purchased" are the same word.
        QTest::newRow("type letters") << "freepurchased" << type("free_purchased") << false << true;
        QTest::newRow("no screen, no type") << "anonymous" << none << false << false;
    }
    void rulesMatchPlatformEditionReviewAndUser() {
        QFETCH(QString, rule);
        QFETCH(std::optional<QString>, userType);
        QFETCH(bool, appReview);
        QFETCH(bool, matches);
        MenuScope scope;
        remoteConfigState().appReviewSwitch = appReview;
        QCOMPARE(menuRuleMatches(Json(toStd(rule)), userType), matches);
        // A single rule and a list holding it are the same.
        QCOMPARE(anyMenuRuleMatches(Json::array({"nothing", toStd(rule)}), userType), matches);
    }

    // Here no type is passed, so the function finds the user itself. Before a screen is up
    // "loggedout" does not match, as no type is known; with a screen the user is a guest and it
    // matches; after setUser() it stops matching and "logged-in" takes over.
    void userRulesReadTheUserModelOnceAScreenIsUp() {
        MenuScope scope;
        const Json guestOnly = Json::array({"loggedout"});
        QVERIFY(!anyMenuRuleMatches(guestOnly));
        test::pretendScreenUp();
        QVERIFY(anyMenuRuleMatches(guestOnly));
        userModelOf()->setUser(test::signedInUser());
        QVERIFY(!anyMenuRuleMatches(guestOnly));
        QVERIFY(anyMenuRuleMatches(Json("logged-in")));
    }

    // --- One entry -----------------------------------------------------------------------------

    void entriesAreNormalised_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("appReview");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("excluded");
        // The route name is replaced by the address that the test body configures as
        // live_chat_link, while the title still follows from the route name.
        QTest::newRow("link configured")
            << "{\"route\": \"live-chat\"}" << false << "https://www.tesk.invalid/chat"
            << "online_support" << false;
        // With no address configured the route keeps its name and the entry is not excluded.
        // Whether it opens anything is decided later, in the rebuild.
        QTest::newRow("link missing") << "{\"route\": \"telegram\"}" << false << "telegram"
                                      << "contact_telegram" << false;
        // The placeholder in a configured title is filled in, here with "en".
        QTest::newRow("own title")
            << "{\"route\": \"faq\", \"title\": \"{{lang}} help\"}" << false << "faq"
            << "en help" << false;
        // A number reads as its JSON text, as every configured value does.
        QTest::newRow("integer title") << "{\"route\": \"faq\", \"title\": 12}" << false << "faq"
                                       << "12" << false;
        QTest::newRow("whole double title")
            << "{\"route\": \"faq\", \"title\": 12.0}" << false << "faq"
            << "12.0" << false;
        QTest::newRow("double title") << "{\"route\": \"faq\", \"title\": 0.1}" << false << "faq"
                                      << "0.1" << false;
        // A title that is present but empty excludes the entry; it does not fall back to
        // "menu_faq" as a missing title does.
        QTest::newRow("empty title") << "{\"route\": \"faq\", \"title\": \"\"}" << false << "faq"
                                     << "" << true;
        QTest::newRow("menu itself") << "{\"route\": \"menu\"}" << false << "menu"
                                     << "menu_menu" << true;
        // An entry with "include" stays only if a rule there matches. The rule may be a bare
        // string, as here, or a list, as in the next row.
        QTest::newRow("review only, off")
            << "{\"route\": \"faq\", \"include\": \"appreview\"}" << false << "faq"
            << "menu_faq" << true;
        QTest::newRow("review only, on")
            << "{\"route\": \"faq\", \"include\": [\"appreview\"]}" << true << "faq"
            << "menu_faq" << false;
        QTest::newRow("not on this platform")
            << "{\"route\": \"faq\", \"exclude\": \"windows\"}" << false << "faq"
            << "menu_faq" << true;
        // The entry is kept only between min_version and max_version. This lower bound lies above
        // the running version; in the next row the upper bound lies below it.
        QTest::newRow("newer clients only")
            << "{\"route\": \"faq\", \"min_version\": \"999.0.0\"}" << false << "faq"
            << "menu_faq" << true;
        QTest::newRow("older clients only")
            << "{\"route\": \"faq\", \"max_version\": \"0.0.1\"}" << false << "faq"
            << "menu_faq" << true;
        // Both bounds hold at once, and a version of one part, "999", is accepted as well as one
        // of three.
        QTest::newRow("inside the window")
            << "{\"route\": \"faq\", \"min_version\": \"0.0.1\", \"max_version\": \"999\"}" << false
            << "faq"
            << "menu_faq" << false;
    }
    void entriesAreNormalised() {
        QFETCH(QString, item);
        QFETCH(bool, appReview);
        QFETCH(QString, route);
        QFETCH(QString, title);
        QFETCH(bool, excluded);
        MenuScope scope;
        MenuScope::configure(Json{{"live_chat_link", "https://www.tesk.invalid/chat"}});
        // The switch is set before the entry is normalised, because the include rules are
        // evaluated during that call.
        remoteConfigState().appReviewSwitch = appReview;
        const MenuEntry entry = normalizeMenuItem(Json::parse(item.toStdString()), false);
        QCOMPARE(entry.route, route);
        QCOMPARE(entry.title, title);
        QCOMPARE(entry.excluded, excluded);
    }

    void coloursSizesAndIconsAreReadOrDropped() {
        MenuScope scope;
        // Both spellings give one colour: 4294198070 is 0xFFF44336, read as alpha FF, red F4,
        // green 43 and blue 36.
        const MenuEntry decimal =
            normalizeMenuItem(parsed("{\"route\": \"faq\", \"color\": \"4294198070\"}"), false);
        const MenuEntry hex =
            normalizeMenuItem(parsed("{\"route\": \"faq\", \"color\": \"0xFFF44336\"}"), false);
        QVERIFY(decimal.colour);
        QCOMPARE(decimal.colour, hex.colour);
        QCOMPARE(hex.colour->rgba(), 0xFFF44336u);
        QVERIFY(
            !normalizeMenuItem(parsed("{\"route\": \"faq\", \"color\": \"red\"}"), false).colour);

        QCOMPARE(normalizeMenuItem(parsed("{\"route\": \"faq\", \"font_size\": \"18.5\"}"), false)
                     .fontSize,
                 std::optional<double>(18.5));
        QVERIFY(!normalizeMenuItem(parsed("{\"route\": \"faq\", \"font_size\": \"big\"}"), false)
                     .fontSize);
        // These texts can all be read as floating-point numbers, so parsing alone would let them
        // through. A size must also be finite and within a sensible range, or the entry has none.
        for (const std::string size : {"inf", "nan", "1e12"}) {
            const std::string item = "{\"route\": \"faq\", \"font_size\": \"" + size + "\"}";
            QVERIFY2(!normalizeMenuItem(parsed(item.c_str()), false).fontSize, size.c_str());
        }

        // Brands differ in some icons; an unknown icon name falls back to the route's.
        QCOMPARE(normalizeMenuItem(parsed("{\"route\": \"setting\"}"), true).icon,
                 std::optional<char32_t>(icons::kSettingsApplications));
        QCOMPARE(normalizeMenuItem(parsed("{\"route\": \"setting\"}"), false).icon,
                 std::optional<char32_t>(icons::kSettings));
        QCOMPARE(
            normalizeMenuItem(parsed("{\"route\": \"faq\", \"icon\": \"0xE5C3\"}"), false).icon,
            std::optional<char32_t>(0xE5C3));
        // The expected icon is taken from the same entry without an icon, so the check does not
        // depend on which icon the route has.
        QCOMPARE(
            normalizeMenuItem(parsed("{\"route\": \"faq\", \"icon\": \"nonsense\"}"), false).icon,
            normalizeMenuItem(parsed("{\"route\": \"faq\"}"), false).icon);
        // A route without an icon of its own leaves the optional empty.
        QVERIFY(!normalizeMenuItem(parsed("{\"route\": \"home\"}"), false).icon);
    }

    // Every icon the menus can give is drawn by the icon font, in both brands.
    void everyMenuIconHasAGlyph() {
        // QRawFont asks the font file itself which characters it has.
        const QRawFont font = QRawFont::fromFont(materialIconFont(24));
        QVERIFY(font.isValid());
        const QStringList names = {
            "storeFront",    "country",       "nodes",          "menu",       "account",
            "accountManage", "planUpgrade",   "store",          "redeem",     "share",
            "shareHistory",  "refer",         "contact",        "faq",        "topSites",
            "setting",       "languages",     "unbind",         "about",      "logout",
            "login",         "repairNetwork", "notice",         "toursReset", "telegram",
            "website",       "backupDomain",  "featureRequest", "bugReport"};
        // The flag selects the brand's icon set, so each name is looked up twice.
        for (const bool second : {false, true}) {
            for (const QString& name : names) {
                const auto icon = menuIconForRoute(name, second);
                QVERIFY2(icon, qPrintable(name));
                const MaterialGlyph glyph = materialGlyph(*icon);
                // The text must not be empty, because the next check reads its first character.
                QVERIFY2(!glyph.text.isEmpty(), qPrintable(name));
                QVERIFY2(font.supportsCharacter(glyph.text.at(0)), qPrintable(name));
            }
        }
        // This icon is given to plain addresses and belongs to no route in the list above, so it
        // is checked on its own.
        const MaterialGlyph external = materialGlyph(kExternalLinkIcon);
        QVERIFY(!external.text.isEmpty() && font.supportsCharacter(external.text.at(0)));
    }

    // --- The menus -----------------------------------------------------------------------------

    void regionsKeepUsableEntriesOfListRegions() {
        MenuScope scope;
        // With a screen up the user is a guest and the rule "loggedout" matches. Without this call
        // the type would be unknown and the last region would stay.
        test::pretendScreenUp();
        RemoteMenus menus(std::make_shared<ListedMenuHost>());
        // A guest sees: the account region; the empty list, the text and the region whose only
        // entry is hidden from guests are dropped.
        QVERIFY(finish(menus.loadMenuRegions(
            QString::fromUtf8("[ [{\"route\": \"account\"}], [], \"text\", [{\"route\": \"faq\", "
                              "\"exclude\": \"loggedout\"}] ]"))));
        QCOMPARE(menus.menuRegions().size(), size_t(1));
        QCOMPARE(routesOf(menus.menuRegions()[0]), QStringList{"account"});
    }

    // A row that opens nothing is left out of the home bar and the contact menu; the side menu
    // keeps it, marked, to show it greyed.
    void entriesThatOpenNothingStayOnlyInTheSideMenu_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<std::optional<char32_t>>("icon");
        QTest::newRow("route without icon")
            << "{\"route\": \"home\"}" << false << std::optional<char32_t>();
        QTest::newRow("unknown route")
            << "{\"route\": \"nowhere\", \"icon\": \"faq\"}" << false << std::optional<char32_t>();
        QTest::newRow("refused link")
            << "{\"route\": \"javascript:void(0)\", \"external\": true, \"icon\": \"faq\"}" << false
            << std::optional<char32_t>();
        QTest::newRow("link route without link")
            << "{\"route\": \"telegram\"}" << false << std::optional<char32_t>();
        QTest::newRow("address without icon") << "{\"route\": \"https://www.tesk.invalid/chat\"}"
                                              << true << std::optional<char32_t>(kExternalLinkIcon);
        QTest::newRow("route name after #") << "{\"route\": \"#faq\", \"icon\": \"faq\"}" << true
                                            << menuIconForRoute(QStringLiteral("faq"), false);
        QTest::newRow("action") << "{\"route\": \"notice\"}" << true
                                << menuIconForRoute(QStringLiteral("notice"), false);
    }
    void entriesThatOpenNothingStayOnlyInTheSideMenu() {
        QFETCH(QString, item);
        QFETCH(bool, opens);
        QFETCH(std::optional<char32_t>, icon);
        MenuScope scope;
        RemoteMenus menus(std::make_shared<ListedMenuHost>());
        // The contact menu and the home bar take a flat list, the side menu a list of regions. The
        // same entry is therefore wrapped once for the first two and once more for the regions.
        const QString list = QStringLiteral("[") + item + QStringLiteral("]");
        QVERIFY(finish(menus.loadMenuRegions(QStringLiteral("[") + list + QStringLiteral("]"))));
        QVERIFY(finish(menus.loadAppBarActions(list)));
        QVERIFY(finish(menus.loadContactMenus(list)));
        QCOMPARE(menus.menuRegions().size(), size_t(1));
        QCOMPARE(menus.menuRegions()[0].size(), size_t(1));
        // validRoute is itself optional, so this fails also when the rebuild never filled it in.
        QCOMPARE(menus.menuRegions()[0][0].validRoute, std::optional<bool>(opens));
        // Rows that open nothing have no entry left whose icon could be compared, which is why
        // their icon column is empty.
        if (!opens) {
            QVERIFY(menus.appBarActions().empty());
            QVERIFY(menus.contactMenu().empty());
            return;
        }
        QCOMPARE(menus.appBarActions().size(), size_t(1));
        QCOMPARE(menus.contactMenu().size(), size_t(1));
        QCOMPARE(menus.contactMenu()[0].icon, icon);
    }

    // A holder that goes while its default side menu is being checked is not touched again.
    void aHolderGoneDuringTheDefaultRebuildIsLeftAlone() {
        MenuScope scope;
        // The test keeps its own share of the host, because the host is still needed to release
        // the link after the menus are gone.
        auto host = std::make_shared<ListedMenuHost>();
        // Only the first region's route is known; the link check of the second waits.
        host->routes = {QStringLiteral("account")};
        host->holdEveryLink = true;
        auto menus = std::make_unique<RemoteMenus>(host);
        QCoro::Task<> rebuild = menus->loadMenuRegions(std::nullopt);
        // The rebuild must be suspended at the held link at this point. Had it already ended,
        // destroying the menus below would prove nothing.
        QVERIFY(!rebuild.isReady());
        menus.reset();
        // Completing this resumes the coroutine after its RemoteMenus is destroyed; it has to
        // notice that and still run to its end.
        host->releaseSlowLinks.complete();
        QVERIFY(finish(std::move(rebuild)));
    }

    void unreadableValuesGiveTheDefaults() {
        MenuScope scope;
        RemoteMenus menus(appMenuHost());
        // A readable list is loaded first, so the empty result after "not json" comes from the
        // default replacing it and not from a bar that was empty all along.
        QVERIFY(finish(menus.loadAppBarActions(QStringLiteral("[{\"route\": \"faq\"}]"))));
        QCOMPARE(menus.appBarActions().size(), size_t(1));
        QVERIFY(finish(menus.loadAppBarActions(QStringLiteral("not json"))));
        QVERIFY(menus.appBarActions().empty());
        // This text is valid JSON but an object instead of a list, so it also gives the default,
        // which has four regions.
        QVERIFY(finish(menus.loadMenuRegions(QStringLiteral("{\"route\": \"faq\"}"))));
        QCOMPARE(menus.menuRegions().size(), size_t(4));
        QCOMPARE(routesOf(menus.menuRegions()[1]), (QStringList{"store", "redeem"}));
        // The defaults go through the same rules as configured entries: with the review switch on,
        // "redeem" drops out of the second region and "store" stays.
        remoteConfigState().appReviewSwitch = true;
        QVERIFY(finish(menus.loadMenuRegions(std::nullopt)));
        QCOMPARE(routesOf(menus.menuRegions()[1]), QStringList{"store"});
    }

    // The default contact menu, checked by the app's own route names and link opener: the
    // actions and the FAQ stay, the link entries only with a link the desktop may open.
    void defaultContactMenuKeepsOpenableLinks() {
        MenuScope scope;
        MenuScope::configure(Json{{"live_chat_link", "https://www.tesk.invalid/chat"},
                                  {"contact_website", "javascript:alert(1)"},
                                  {"bug_report_link", "mailto:help@tesk.invalid"}});
        RemoteMenus menus(appMenuHost());
        // A new RemoteMenus already holds the ten default entries, not yet checked. The load below
        // reduces them to six, with the script address of contact_website among those dropped.
        QCOMPARE(menus.contactMenu().size(), size_t(10));
        QVERIFY(finish(menus.loadContactMenus(std::nullopt)));
        QCOMPARE(routesOf(menus.contactMenu()),
                 (QStringList{"notice", "toursReset", "faq", "https://www.tesk.invalid/chat",
                              "backupDomain", "mailto:help@tesk.invalid"}));
        // The fourth entry is the live chat. Its route has become the address, but the title still
        // comes from the original route name.
        QCOMPARE(menus.contactMenu()[3].title, QStringLiteral("online_support"));
    }

    // A configuration text whose "\n" escapes the configuration turned into line breaks still
    // decodes; line breaks between tokens were never a problem.
    void lineBreaksInMenuTextsAreEscapedAgain() {
        MenuScope scope;
        MenuScope::configure(Json{
            {"contact_menus", "[\n{\"route\": \"faq\", \"title\": \"Help\\nand answers\"}\n]"}});
        // This makes sure that the value really holds a raw line break inside the title, which
        // JSON forbids within a string. Otherwise the load below would pass without any repair.
        const std::optional<QString> kept = remoteConfigValue("contact_menus");
        QVERIFY(kept && kept->contains(QLatin1String("Help\nand")));
        RemoteMenus menus(std::make_shared<ListedMenuHost>());
        QVERIFY(finish(menus.loadContactMenus(kept)));
        QCOMPARE(menus.contactMenu().size(), size_t(1));
        // The repaired escape is decoded once, so the title ends up with a real line break and not
        // with a backslash and an n.
        QCOMPARE(menus.contactMenu()[0].title, QStringLiteral("Help\nand answers"));
    }

    // A rebuild that started earlier and ends later never replaces a newer one's menu.
    void aLateOlderRebuildIsDropped() {
        MenuScope scope;
        auto host = std::make_shared<ListedMenuHost>();
        RemoteMenus menus(host);
        int changes = 0;
        connect(&menus, &RemoteMenus::changed, this, [&] { ++changes; });
        // The task starts running at once and waits at the slow address until the host releases
        // it, which lets the newer rebuild overtake it.
        QCoro::Task<> older =
            menus.loadContactMenus(QStringLiteral("[{\"route\": \"https://slow.tesk.invalid/\"}]"));
        QVERIFY(finish(menus.loadContactMenus(QStringLiteral("[{\"route\": \"faq\"}]"))));
        QCOMPARE(routesOf(menus.contactMenu()), QStringList{"faq"});
        host->releaseSlowLinks.complete();
        QVERIFY(finish(std::move(older)));
        QCOMPARE(routesOf(menus.contactMenu()), QStringList{"faq"});
        // Only the newer rebuild reports a change; the dropped one ends without a signal.
        QCOMPARE(changes, 1);
    }

    void reloadsFollowTheConfigurationAndTheTopSitesQuestion() {
        MenuScope scope;
        auto host = std::make_shared<ListedMenuHost>();
        // The host has to know the route, or the entry would count as one that opens nothing.
        host->routes.insert(QStringLiteral("top-sites"));
        RemoteMenus menus(host);
        QVERIFY(finish(menus.loadMenuRegions(QStringLiteral("[[{\"route\": \"faq\"}]]"))));
        QVERIFY(!menus.menusContainTopSites());
        MenuScope::configure(
            Json{{"menu_regions", "[[{\"route\": \"faq\"}], [{\"route\": \"top-sites\"}]]"},
                 {"home_appbar_action_menus", "[{\"route\": \"contact\"}]"}});
        int changes = 0;
        const auto counting = connect(&menus, &RemoteMenus::changed, this, [&] { ++changes; });
        menus.reloadMenus();
        // reloadMenus() hands back no task to wait for, so the test counts signals: three in all,
        // matching the side menu, the home bar and the contact menu.
        QVERIFY(QTest::qWaitFor([&] { return changes == 3; }, 5000));
        disconnect(counting);
        QVERIFY(menus.menusContainTopSites());
        QCOMPARE(routesOf(menus.appBarActions()), QStringList{"contact"});
        // The rule word of a route: letter case and punctuation do not count.
        MenuEntry spelled;
        spelled.route = QStringLiteral("Top_Sites");
        // The free function takes the regions directly. The empty first region is passed over, and
        // "Top_Sites" counts as "top-sites".
        QVERIFY(menusContainTopSites({{}, {spelled}}));

        // The address is looked up at the time of the call: the same object gives nothing now and
        // the address once it is configured, with no reload in between. "faq" is no link route, so
        // it has no address either way.
        QCOMPARE(menus.menuLinkRoute(QStringLiteral("liveChat")), std::nullopt);
        MenuScope::configure(Json{{"live_chat_link", "https://www.tesk.invalid/chat"}});
        QCOMPARE(menus.menuLinkRoute(QStringLiteral("liveChat")),
                 std::optional<QString>(QStringLiteral("https://www.tesk.invalid/chat")));
        QCOMPARE(menus.menuLinkRoute(QStringLiteral("faq")), std::nullopt);
    }
};

TESK_TEST(RemoteMenusTest)
#include "tst_remote_menus.moc"
