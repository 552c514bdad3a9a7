/*
 * Checks the side menu and the contact screen that are built from the remote menu configuration:
 * which entries appear, their sizes, colours and gaps, and what a press or key opens. Most tests
 * go through ScreenScope: it sets the brand, loads a configuration into the menus, opens one page
 * over them and records navigations instead of carrying them out. The configuration is loaded
 * before the page is opened. The last test uses the app's shell and router instead, to follow the
 * way from the home screen through the menu to another screen.
 */
#include "account/user_model.h"
#include "app/menu_wiring.h"
#include "connection/app_context.h"
#include "connection/screens/connection_routes.h"
#include "connection/screens/home_page.h"
#include "content/remote_menus.h"
#include "content/screens/contact_page.h"
#include "content/screens/content_routes.h"
#include "content/screens/menu_page.h"
#include "content/screens/menu_screen_parts.h"
#include "core/service_registry.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/icons.h"

#include "account/account_fixture.h"
#include "content/menu_fixture.h"
#include "shell/shell_fixture.h"
#include "support/fake_hosts.h"
#include "support/press.h"
#include "support/recording_navigator.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <cstdlib>

using namespace tesk;
using test::MenuScope;
using test::shownText;
using test::userClick;

namespace {

// The colour a label's text is drawn in: the most opaque pixel of the label drawn on nothing.
QColor inkOf(QWidget* label) {
    // Filled with transparency below, so that whatever alpha is found afterwards comes from the
    // label's own drawing.
    QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaves out the window background, which the default flags would draw too. An opaque
    // background would win over the text in the search below.
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starts at alpha 0 and is replaced by strictly more opaque pixels, so the first of several
    // equal ones stays. Smoothed glyph edges have less alpha than the strokes and lose. A label
    // that draws nothing gives a transparent colour.
    QColor ink(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > ink.alpha())
                ink = pixel;
    return ink;
}

// Alpha is compared as well, so a faded colour does not pass for the full one. The tolerance is
// needed because premultiplied pixels lose precision: at alpha 51 a red of 101 is stored as 20 and
// reads back as 100.
bool sameInk(const QColor& drawn, const QColor& wanted) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    return near(drawn.red(), wanted.red()) && near(drawn.green(), wanted.green()) &&
           near(drawn.blue(), wanted.blue()) && near(drawn.alpha(), wanted.alpha());
}

// The menus over the app's own routes and link check, in a bare root view of the brand.
struct ScreenScope {
    // Declared first, so it is set up before the other members and destroyed after them.
    MenuScope menus;
    std::shared_ptr<RemoteMenus> holder;
    std::unique_ptr<test::UiRoot> ui;
    test::RecordingNavigator navigator;
    // The page last opened. It is a child of the root view, but the destructor deletes it earlier,
    // while the navigator and the menus still stand.
    QWidget* page = nullptr;

    // The brand is chosen before the root view is made, so that the view takes the brand's theme.
    // The menus go into the registry before any page is opened.
    explicit ScreenScope(const QString& brand) {
        test::pretendScreenUp();
        test::useBrand(brand);
        holder = std::make_shared<RemoteMenus>(appMenuHost());
        registry().replaceSingleton(holder);
        ui = std::make_unique<test::UiRoot>();
        setNavigator(&navigator);
    }
    // Deletes the page first, then takes the navigator away, because it is a member here and the
    // global pointer must not outlast it. Deleting is harmless when no page was opened.
    ~ScreenScope() {
        delete page;
        setNavigator(nullptr);
        ui.reset();
    }

    // Sizes the page to the root view before showing it, so the layout that is measured has its
    // final width. The scope remembers one page; the tests open one per scope.
    template <typename Page> Page& open() {
        auto* shown = new Page(ui->root.get());
        page = shown;
        shown->setGeometry(ui->root->rect());
        shown->show();
        // The page's layout runs from the event loop; the checks measure it.
        QTest::qWait(30);
        return *shown;
    }

    // Puts the entries into the configuration and reloads the menus, then waits until "changed"
    // has come three times, which marks the reload as complete. The counter is connected before
    // the reload starts, so that no signal is missed.
    void load(const Json& entries) {
        MenuScope::configure(entries);
        int changes = 0;
        const auto counting = QObject::connect(holder.get(), &RemoteMenus::changed, ui->root.get(),
                                               [&] { ++changes; });
        holder->reloadMenus();
        QVERIFY(QTest::qWaitFor([&] { return changes == 3; }, 5000));
        QObject::disconnect(counting);
    }
};

// The routes in the order of the page's rows. The sign-in row is not among them; the page hands it
// out separately through signInRow().
QStringList rowRoutes(const MenuPage& page) {
    QStringList routes;
    for (const MenuRow* row : page.entryRows())
        routes << row->route();
    return routes;
}

} // namespace

// There is no init() here: a test builds its own scope, whose destructor clears up even when a
// failed check returns early.
class MenuScreensTest : public QObject {
    Q_OBJECT

private slots:
    void sideMenuShowsRegionsAndTheSignInRow_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("velmora, guest") << "velmora" << false;
        QTest::newRow("velmora, signed in") << "velmora" << true;
        QTest::newRow("tesk, guest") << "tesk" << false;
        QTest::newRow("tesk, signed in") << "tesk" << true;
    }
    void sideMenuShowsRegionsAndTheSignInRow() {
        QFETCH(QString, brand);
        QFETCH(bool, signedIn);
        ScreenScope scope(brand);
        // The user is set before the page opens, so the sign-in row is built for the right state
        // from the start.
        if (signedIn)
            userModelOf()->setUser(test::signedInUser());
        // Gives no "menu_regions", so the nine rows below are what the menu shows without such a
        // setting. The margin is a string here, yet must arrive as the number 24.
        scope.load(Json{{"menu_region_margin", "24"}});
        auto& page = scope.open<MenuPage>();

        QCOMPARE(rowRoutes(page), (QStringList{"account", "store", "redeem", "share", "refer",
                                               "contact", "topSites", "setting", "about"}));
        // Gaps lie between regions, so three of them mean four regions. A single region has none,
        // as the size test shows.
        QCOMPARE(page.regionGaps(), (QList<int>{24, 24, 24}));
        // The icon for a route differs by brand; this flag picks the set that belongs to tesk.
        const bool second = brand == QLatin1String("tesk");
        MenuRow* signIn = page.signInRow();
        QVERIFY(signIn);
        const QString route = signedIn ? QStringLiteral("logout") : QStringLiteral("login");
        QCOMPARE(signIn->route(), route);
        QCOMPARE(signIn->look().icon, menuIconForRoute(route, second));
        QCOMPARE(signIn->titleLabel()->text(), translate(route));
        QCOMPARE(page.entryRows()[0]->titleLabel()->text(),
                 translate(QStringLiteral("menu_account")));
        // 24 and 20 are the unscaled icon and title sizes, which the scale test below multiplies.
        QCOMPARE(page.entryRows()[0]->look().iconSize, 24);
        QCOMPARE(page.entryRows()[0]->titleLabel()->font().pixelSize(), 20);
        QVERIFY(test::renderShots(
            scope.ui->root.get(),
            QStringLiteral("side_menu_%1_%2")
                .arg(brand, signedIn ? QStringLiteral("signed_in") : QStringLiteral("guest"))));

        // A tap replaces the side menu by the entry's screen.
        QVERIFY(userClick(page.entryRows()[5]));
        QVERIFY(userClick(signIn));
        QCOMPARE(scope.navigator.opened(), (QStringList{"contact", route}));
    }

    void sideMenuSizesFollowTheConfiguration_data() {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("iconSize");
        QTest::addColumn<int>("titleSize");
        // 24 * 1.5 = 36 for the icon and 20 * 1.5 = 30 for the title.
        QTest::newRow("larger") << "1.5" << 36 << 30;
        // A negative scale ends at size 0 instead of giving negative sizes.
        QTest::newRow("negative") << "-2" << 0 << 0;
        // A scale that is not a number leaves the sizes as they are, 24 and 20.
        QTest::newRow("no number") << "big" << 24 << 20;
    }
    void sideMenuSizesFollowTheConfiguration() {
        QFETCH(QString, scale);
        QFETCH(int, iconSize);
        QFETCH(int, titleSize);
        ScreenScope scope(QStringLiteral("velmora"));
        // The regions are a string holding JSON, a list of regions that are lists of entries.
        // "faq" sets no look of its own and follows the scale; "about" brings its own size and
        // colour.
        scope.load(Json{{"menu_font_scale", toStd(scale)},
                        {"menu_regions", "[[{\"route\": \"faq\"}, {\"route\": \"about\", "
                                         "\"font_size\": \"13\", \"color\": \"0xFFF44336\"}]]"}});
        auto& page = scope.open<MenuPage>();
        QCOMPARE(rowRoutes(page), (QStringList{"faq", "about"}));
        const MenuRow* faq = page.entryRows()[0];
        const MenuRow* about = page.entryRows()[1];
        QCOMPARE(faq->look().iconSize, iconSize);
        QCOMPARE(faq->look().titleSize, titleSize);
        QCOMPARE(page.signInRow()->look().iconSize, iconSize);
        // The entry's own size holds in every row, whatever the scale.
        QCOMPARE(about->look().titleSize, 13);
        // The string is read with alpha first: FF alpha, F4 red, 43 green, 36 blue.
        QCOMPARE(about->look().colour, QColor::fromRgba(0xFFF44336));
        QCOMPARE(faq->look().colour, currentAppTheme().primary);
        QVERIFY(page.regionGaps().isEmpty());
    }

    // An entry whose route cannot be opened stays in its place, greyed: a press does nothing and
    // the keyboard passes it by.
    void sideMenuGreysEntriesThatCannotOpen() {
        ScreenScope scope(QStringLiteral("velmora"));
        // "home" is the entry that cannot be opened here. It stands between two that can, so that
        // stepping over it with the keyboard is visible.
        scope.load(Json{{"menu_regions", "[[{\"route\": \"faq\"}, {\"route\": \"home\"}, "
                                         "{\"route\": \"about\"}]]"}});
        auto& page = scope.open<MenuPage>();
        QCOMPARE(rowRoutes(page), (QStringList{"faq", "home", "about"}));
        MenuRow* faq = page.entryRows()[0];
        MenuRow* home = page.entryRows()[1];
        MenuRow* about = page.entryRows()[2];
        QVERIFY(home->isVisible());
        QVERIFY(!home->isEnabled() && faq->isEnabled() && about->isEnabled());
        const QColor primary = currentAppTheme().primary;
        // Titles are drawn in the entry's colour; the greyed one in its faded form.
        QVERIFY2(sameInk(inkOf(faq->titleLabel()), primary),
                 qPrintable(inkOf(faq->titleLabel()).name(QColor::HexArgb)));
        QVERIFY2(sameInk(inkOf(home->titleLabel()), disabledMenuColour(primary)),
                 qPrintable(inkOf(home->titleLabel()).name(QColor::HexArgb)));
        QVERIFY(test::renderShots(scope.ui->root.get(), QStringLiteral("side_menu_greyed_entry")));

        // The click is delivered all the same; the disabled row has to ignore it.
        QVERIFY(userClick(home));
        // A navigation would follow the click within this.
        QTest::qWait(30);
        QVERIFY(scope.navigator.opened().isEmpty());
        // Starts the focus on the row just before the greyed one, so a single Tab would land on
        // "home" if that row took focus.
        faq->setFocus(Qt::TabFocusReason);
        // Through the window, which hands keys to the focused widget.
        QTest::keyClick(scope.ui->root->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), about);
        QTest::keyClick(scope.ui->root->windowHandle(), Qt::Key_Space);
        // "about" alone in the list shows that Space opened the focused row and that the earlier
        // click on "home" had no late effect.
        QCOMPARE(scope.navigator.opened(), QStringList{"about"});
    }

    // Titles from the configuration are text: one that looks like markup shows its characters.
    void remoteTitlesShowTheirCharacters_data() {
        QTest::addColumn<bool>("contact");
        QTest::addColumn<QString>("title");
        QTest::newRow("side menu") << false << "<b>x</b>";
        QTest::newRow("contact") << true << "<img src=file:///etc/passwd>";
    }
    void remoteTitlesShowTheirCharacters() {
        QFETCH(bool, contact);
        QFETCH(QString, title);
        ScreenScope scope(QStringLiteral("velmora"));
        // The same entry serves both screens. The side menu needs it wrapped once more, as a list
        // of regions, while the contact screen takes the plain list.
        const Json entries = Json::array({{{"route", "faq"}, {"title", toStd(title)}}});
        scope.load(Json{{"menu_regions", Json::array({entries}).dump()},
                        {"contact_menus", entries.dump()}});
        // Just the branch taken opens a page, so each row tests one screen.
        QLabel* label = contact ? scope.open<ContactPage>().tiles()[0]->titleLabel()
                                : scope.open<MenuPage>().entryRows()[0]->titleLabel();
        // A QLabel left to detect its format would take such a title for rich text and hide the
        // tags, so the text as shown is compared.
        QCOMPARE(shownText(label), title);
    }

    void contactScreenShowsATileGrid_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void contactScreenShowsATileGrid() {
        QFETCH(QString, brand);
        ScreenScope scope(brand);
        scope.load(Json{{"live_chat_link", "https://www.tesk.invalid/chat"},
                        {"contact_website", "https://www.tesk.invalid/"}});
        auto& page = scope.open<ContactPage>();
        QStringList routes;
        for (const ContactTile* tile : page.tiles())
            routes << tile->route();
        // The two configured links appear as tiles whose route is the link itself, between the
        // tiles that open the app's own screens.
        QCOMPARE(routes,
                 (QStringList{"notice", "toursReset", "faq", "https://www.tesk.invalid/chat",
                              "https://www.tesk.invalid/", "backupDomain"}));
        // 150-wide tiles, two to a row of the 380 left inside the padding, the fillers after.
        const QList<QList<int>> rows = page.flow()->rows();
        QVERIFY(rows.size() >= 2);
        // Two tiles take 300 of the 380; a third would need 450 and moves to the next row.
        QCOMPARE(rows[0].size(), 2);
        const ContactTile* first = page.tiles()[0];
        QCOMPARE(first->width(), 150);
        QCOMPARE(first->button()->size(), QSize(75, 75));
        QCOMPARE(first->titleLabel()->text(), translate(QStringLiteral("notice_contact_title")));
        QVERIFY(first->titleLabel()->font().bold());
        // The taller of the first two tiles sets where the row ends.
        const int firstRowBottom =
            std::max(page.tiles()[0]->geometry().bottom(), page.tiles()[1]->geometry().bottom());
        // Qt's bottom() is the last pixel inside the rectangle, hence the extra 1: a row ending at
        // 199 and a tile starting at 230 are 230 - 199 - 1 = 30 apart.
        QCOMPARE(page.tiles()[2]->geometry().top() - firstRowBottom - 1, 30);
        QVERIFY(test::renderShots(scope.ui->root.get(), QStringLiteral("contact_") + brand));

        QVERIFY(userClick(page.tiles()[2]->button()));
        QCOMPARE(scope.navigator.opened(), QStringList{"faq"});
    }

    // The real router: the home screen's menu button opens the side menu, and an entry of it
    // opens its screen in the side menu's place.
    void homeMenuButtonOpensTheSideMenuAndItsEntries() {
        // This test has no ScreenScope, so it resets and fills the process state itself. The app
        // context and the user model are registered before the shell is set up.
        test::resetProcessState();
        test::pretendScreenUp();
        test::useBrand(QStringLiteral("velmora"));
        registerAppContext(std::make_shared<AppContext>());
        installUserModel(std::make_shared<UserModel>());
        test::ShellScreen screen;
        screen.setUp();
        // The configuration has to stand before wireMenus(), so the menus load from it.
        MenuScope::configure(test::standingMenus());
        wireMenus();
        for (const ScreenRoute& route : {homeRoute(), menuRoute(), contactRoute()})
            registerRouteScreen(route);
        auto menus = remoteMenus();
        // Filled app bar actions tell that the menus have loaded, before startup goes on to the
        // home screen.
        QVERIFY(QTest::qWaitFor([&] { return !menus->appBarActions().empty(); }, 5000));
        // The configuration, the user model, the links and the connect flow ask these menus.
        QCOMPARE(registry().get<MenuContent>().get(), static_cast<MenuContent*>(menus.get()));
        QVERIFY(registry().get<MenuContent>()->menusContainTopSites());
        screen.completeStartup();

        auto* home = qobject_cast<HomePage*>(screen.top());
        QVERIFY(home);
        // The bar's remote action is there too.
        QVERIFY(QTest::qWaitFor(
            [&] { return home->findChild<IconButton*>(QStringLiteral("homeAction_contact")); },
            2000));
        auto* menuButton = home->findChild<IconButton*>(QStringLiteral("homeMenuButton"));
        QVERIFY(menuButton);
        QCOMPARE(menuButton->codePoint(), icons::kMenu);
        QVERIFY(userClick(menuButton));
        QVERIFY(QTest::qWaitFor([&] { return qobject_cast<MenuPage*>(screen.top()); }, 2000));
        auto* side = qobject_cast<MenuPage*>(screen.top());
        QCOMPARE(rowRoutes(*side),
                 (QStringList{"nodes", "code", "contact", "topSites", "toursReset"}));

        // Row 2, counted from 0, is "contact" in this configuration.
        QVERIFY(userClick(side->entryRows()[2]));
        QVERIFY(QTest::qWaitFor([&] { return qobject_cast<ContactPage*>(screen.top()); }, 2000));
        // "menu" is missing from the stack: the contact screen took its place instead of going on
        // top, so back leads home.
        QCOMPARE(screen.stackNames(), (QStringList{"home", "contact"}));
        auto* contact = qobject_cast<ContactPage*>(screen.top());
        QCOMPARE(contact->tiles().size(), qsizetype(7));

        // The shell goes first, while its screens can still reach the user model and the context.
        // The routes are then unregistered by name, so that none of them stays behind for a later
        // test.
        screen.tearDown();
        unregisterRouteScreen(QStringLiteral("home"));
        unregisterRouteScreen(QStringLiteral("menu"));
        unregisterRouteScreen(QStringLiteral("contact"));
        installUserModel(nullptr);
        test::resetProcessState();
    }
};

TESK_TEST(MenuScreensTest)
#include "tst_menu_screens.moc"
