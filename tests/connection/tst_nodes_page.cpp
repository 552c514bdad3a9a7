/*
 * Drives the nodes screen like a user, with clicks and keys, and checks its tabs, region lists,
 * flags, country button, notice bar and loading line. A ScreenScope supplies the model, fake
 * service, user interface root and navigator; a test loads a list into the model through it and
 * then opens a page on top. What the page shows comes from that model, the user, the remote
 * configuration and the texts. The last two are shared by the whole program, so cleanup puts them
 * back after a test.
 */
#include "nodes_screen_fixture.h"
#include "support/seams.h"

#include "api/api_client.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "connection/country_state.h"
#include "connection/screens/node_tier_list.h"
#include "connection/screens/nodes_page.h"
#include "connection/screens/region_flag.h"
#include "core/app_globals.h"
#include "core/asset_lookup.h"
#include "core/locale_model.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/button_style.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/home_content.h"
#include "ui/icon_button.h"
#include "ui/retranslation.h"
#include "ui/ticker_text.h"

#include "support/press.h"
#include "support/render_shots.h"
#include "support/test_main.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QTest>

#include <utility>

using namespace tesk;
using namespace tesk::test;
using namespace tesk::test::connection;

namespace {

// Three tiers of regions in two countries.
Json threeTiers() {
    // The free tier has two regions in "jp", so its list holds a country group that tests can
    // expand. Entry 8 is disabled and shares "jp_tokyo" with the enabled entry 2, so the region
    // stays visible to users while admins get an extra node to see.
    return Json::array({entry("1", "free", "us"), entry("2", "free", "jp_tokyo"),
                        entry("8", "free", "jp_tokyo", Json{{"disable", "true"}}),
                        entry("3", "free", "jp_osaka"), entry("4", "regular", "sg"),
                        entry("5", "regular", "de"), entry("6", "vip", "us"),
                        entry("7", "vip", "gb")});
}

// What the list's content shows at its top level: "row:<region>" or "group:<codes>".
QStringList topLevel(NodeTierList* list) {
    QStringList shown;
    QLayout* layout = list->widget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // A layout item without a widget, such as a stretch, gives null here. qobject_cast passes
        // null on, so such an item matches neither branch and is skipped.
        QWidget* view = layout->itemAt(i)->widget();
        if (auto* row = qobject_cast<NodeListRow*>(view)) {
            shown << QStringLiteral("row:") + row->region();
        } else if (auto* group = qobject_cast<ExpandableGroup*>(view)) {
            // Expandable groups with another object name are left out, so an admin's additional
            // groups do not appear in the result.
            if (group->objectName() != QLatin1String("countryGroup"))
                continue;
            QStringList codes;
            // The static_cast relies on a country group having nothing but region rows as
            // children; another kind of child there would have to be filtered out first.
            for (QWidget* child : group->childViews())
                codes << static_cast<NodeListRow*>(child)->region();
            shown << QStringLiteral("group:") + codes.join(u',');
        }
    }
    return shown;
}

} // namespace

// The nodes screen over a loaded nodes model: tabs, lists, the country button, the notice bar,
// the loading line and the tap that selects.
class NodesPageTest : public QObject {
    Q_OBJECT

    bool mergedTexts_ = false;

    // Opens a page over a model that a test has usually loaded beforehand, with a fixed size so
    // that layout and scrolling come out alike. The page is a child of the scope's root, which
    // deletes it, so a test must not delete it or use it once the scope has gone.
    static NodesPage* open(ScreenScope& scope, NodesRouteArgs args = {}) {
        NodesPageParts parts;
        parts.nodes = &scope.nodes.model();
        parts.users = userModelOf();
        auto country = scope.nodes.country;
        // The function holds the shared country object and reads its code at the moment of the
        // call, so a test can change the country after the page is open.
        parts.countryCode = [country] { return country->code; };
        parts.client = scope.nodes.client;
        // The page must not start a load of its own: its request would mix with those a test
        // counts and might replace the list under the widgets being checked.
        parts.loadOnStart = false;
        auto* page = new NodesPage(args, parts, scope.ui.root.get());
        page->resize(420, 720);
        page->show();
        // A new child widget is stacked above its older siblings, so the host of the dialogs has
        // to be raised again or the page would cover them.
        scope.ui.host->raise();
        return page;
    }

private slots:
    // Qt Test calls this after a test function and after each data row, also when a check has
    // failed, so shared state is reset here and not at the end of the tests.
    void cleanup() {
        appGlobals().remoteConfig = Json::object();
        tesk::test::useAssetLoader({});
        // A test that added texts gets a fresh locale model for the next one.
        if (std::exchange(mergedTexts_, false))
            installLocaleModel(nullptr);
    }

    // The first tab shows the signup tier while the user is new and it has regions; admins get
    // the other free tier as a fourth tab.
    void tabs_data() {
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("signupLabelKnown");
        QTest::addColumn<QStringList>("tiers");
        QTest::addColumn<QStringList>("labelKeys");
        const QStringList paid{"regular", "vip"};
        const QStringList paidLabels{"node_vip", "node_svip"};
        // The columns are new user, admin and signup label known, followed by the expected tiers
        // and the text keys of their labels, both from left to right.
        QTest::newRow("new user, signup label known")
            << true << false << true << (QStringList{"free_signup"} + paid)
            << (QStringList{"node_free_signup"} + paidLabels);
        // Without a text for the signup label the tab still lists the signup tier and merely
        // borrows the label of the free tier.
        QTest::newRow("new user, no signup label")
            << true << false << false << (QStringList{"free_signup"} + paid)
            << (QStringList{"node_free"} + paidLabels);
        QTest::newRow("no longer new") << false << false << true << (QStringList{"free"} + paid)
                                       << (QStringList{"node_free"} + paidLabels);
        // The fourth tab holds whichever of the two free tiers the first tab does not show, so an
        // admin reaches both; in the next row the two have changed places.
        QTest::newRow("admin, new")
            << true << true << true << (QStringList{"free_signup"} + paid + QStringList{"free"})
            << (QStringList{"node_free_signup"} + paidLabels + QStringList{"node_admin_free"});
        QTest::newRow("admin, not new")
            << false << true << false << (QStringList{"free"} + paid + QStringList{"free_signup"})
            << (QStringList{"node_free"} + paidLabels + QStringList{"node_admin_free"});
    }

    void tabs() {
        QFETCH(bool, newUser);
        QFETCH(bool, admin);
        QFETCH(bool, signupLabelKnown);
        QFETCH(QStringList, tiers);
        QFETCH(QStringList, labelKeys);
        ScreenScope scope;
        // Set before the texts are merged and before the checks, so that cleanup replaces the
        // locale model even if this test stops early.
        mergedTexts_ = signupLabelKnown;
        if (signupLabelKnown)
            localeModelOf()->mergeBuiltInTranslations(
                localeModelOf()->languageCode(), R"({"node_free_signup": "Free for new users"})");
        scope.signIn(QStringLiteral("free"), admin, newUser);
        // The two free tiers have one region each, "us" for free and "jp" for signup, so the
        // region on a tab tells which tier it lists. The signup tier needs its node here, because
        // without regions it would not be offered to a new user.
        scope.load(Json::array({entry("1", "free", "us"), entry("2", "free_signup", "jp"),
                                entry("3", "regular", "sg"), entry("4", "vip", "gb")}));
        NodesPage* page = open(scope);
        QCOMPARE(page->tabTiers(), tiers);
        QStringList labels;
        for (const QString& key : labelKeys)
            labels << translate(key);
        // The expected labels are translated from their keys, so the test holds whatever wording
        // the current language has.
        QCOMPARE(page->tabLabels(), labels);
        // Each tab lists its own tier.
        QCOMPARE(page->tierList(0)->shownRegions(),
                 QStringList{tiers.first() == "free" ? "us" : "jp"});
        if (admin)
            QCOMPARE(page->tierList(3)->shownRegions(),
                     QStringList{tiers.last() == "free" ? "us" : "jp"});

        // Leaving the new-user state moves the first tab to the free tier at once.
        if (newUser) {
            // Changing the flag and telling the listeners are separate steps here. The checks that
            // follow do not wait, so the page has to change its tabs within the notification.
            userModelOf()->setNewUser(false);
            userModelOf()->notifyListeners();
            QCOMPARE(page->tabTiers().first(), QStringLiteral("free"));
            QCOMPARE(page->tierList(0)->shownRegions(), QStringList{"us"});
        }
    }

    void initialTab_data() {
        QTest::addColumn<int>("tier");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shownTier");
        // The route names a tier by number: 2 opens the vip tab and 1 the regular tab, while 0
        // leaves the first tab in front, which is "free" because the user is not new.
        QTest::newRow("vip") << 2 << 2 << "vip";
        QTest::newRow("regular") << 1 << 1 << "regular";
        QTest::newRow("other") << 0 << 0 << "free";
    }

    void initialTab() {
        QFETCH(int, tier);
        QFETCH(int, index);
        QFETCH(QString, shownTier);
        ScreenScope scope;
        scope.load(threeTiers());
        NodesRouteArgs args;
        args.tier = tier;
        NodesPage* page = open(scope, args);
        QCOMPARE(page->currentTab(), index);
        QCOMPARE(page->tabTiers().value(page->currentTab()), shownTier);
        QVERIFY(page->tierList(index)->isVisible());
        // A tap on another tab shows its list.
        QVERIFY(userClick(page->tab((index + 1) % 3)));
        // The next tab is reached with a wrap over the three tabs of a user who is no admin: from
        // index 2 the step leads to (2 + 1) % 3 = 0.
        QCOMPARE(page->currentTab(), (index + 1) % 3);
        QVERIFY(page->tierList((index + 1) % 3)->isVisible());
    }

    // Weighted regions first by weight, a country's regions in one group at the place of its
    // first code, unweighted ones last; one region is a plain row.
    void orderAndGroups() {
        ScreenScope scope;
        // The answer is in neither weight nor code order, so a list that merely kept it would
        // fail. "fr" has no weight and comes first in the answer to show that it moves to the end.
        scope.load(Json::array({entry("1", "free", "fr"), entry("2", "free", "jp_tokyo"),
                                entry("3", "free", "us"), entry("4", "free", "jp_osaka")}),
                   Json{{"jp_tokyo", {{"weight", 2}}},
                        {"jp_osaka", {{"weight", 2}}},
                        {"us", {{"weight", 1}}}},
                   Json{{"en", {{"jp", "Japan"}, {"jp_osaka", "Osaka"}}}});
        NodesPage* page = open(scope);
        NodeTierList* list = page->tierList(0);
        // The lower weight comes first: "us" with 1, then the "jp" group with 2, then "fr" without
        // one. Both Japanese regions weigh the same and stand in order of their codes, though
        // "jp_tokyo" came earlier in the answer.
        QCOMPARE(topLevel(list), (QStringList{"row:us", "group:jp_osaka,jp_tokyo", "row:fr"}));
        ExpandableGroup* japan = list->countryGroups().first();
        QCOMPARE(japan->title(), QStringLiteral("Japan"));
        // A group starts closed, which the click needs: on an open group the same click would
        // close it.
        QVERIFY(!japan->isExpanded());
        QVERIFY(userClick(japan->header()));
        QVERIFY(japan->isExpanded());
        // Region names, then the region code itself.
        QCOMPARE(list->regionRows().value(1)->title(), QStringLiteral("Osaka"));
        // Names are looked up in steps: "jp_osaka" has its own, "jp_tokyo" has none and takes that
        // of its country, and "fr" has neither and shows its code.
        QCOMPARE(list->regionRows().value(2)->title(), QStringLiteral("Japan"));
        QCOMPARE(list->regionRows().value(3)->title(), QStringLiteral("fr"));
        // What the user opened stays open when the list is built again.
        scope.nodes.model().notifyListeners();
        // The group is fetched again from the page and not through the earlier pointer, because
        // building the list again may have replaced the widgets.
        QVERIFY(page->tierList(0)->countryGroups().first()->isExpanded());
    }

    // Region names from the service show as they came, never as markup, in a region's row and
    // in a country's group header. What a reader of the screen is told is what the label shows.
    void regionNamesShowAsPlainText() {
        ScreenScope scope;
        // The names hold tags and a ready-made entity. "&amp;" has to stay five characters on the
        // screen; shown as a bare "&" it would mean that the text had been read as markup.
        const QString country = QStringLiteral("<b>Japan</b> &amp; co");
        const QString region = QStringLiteral("Osaka<br><img src=\"qrc:/x.png\">");
        scope.load(Json::array({entry("2", "free", "jp_tokyo"), entry("4", "free", "jp_osaka")}),
                   Json::object(),
                   Json{{"en", {{"jp", toStd(country)}, {"jp_osaka", toStd(region)}}}});
        NodesPage* page = open(scope);
        QStringList shown;
        // The search goes down through all levels, so it finds the title in the group's header as
        // well as those of the rows inside the closed group.
        for (QLabel* label : page->tierList(0)->findChildren<QLabel*>(QStringLiteral("title")))
            shown << readAloud(label);
        QVERIFY2(shown.contains(country), qPrintable(shown.join(u'|')));
        QVERIFY2(shown.contains(region), qPrintable(shown.join(u'|')));
    }

    // Regions without enabled nodes stay hidden from users; admins see every node, disabled
    // ones marked, under a divider.
    void disabledRegions() {
        ScreenScope scope;
        const Json off{{"disable", "true"}};
        // Covers the mixes a country can have: "us" is on, both regions of "jp" are off, "sg" is
        // off as a single region, and "de" has one region on and one off.
        scope.load(Json::array({entry("1", "free", "us"), entry("2", "free", "jp_a", off),
                                entry("3", "free", "jp_b", off), entry("4", "free", "sg", off),
                                entry("5", "free", "de_a"), entry("6", "free", "de_b", off)}));
        NodesPage* page = open(scope);
        // With "de_b" hidden, "de" has a single region left and shows as a plain row instead of a
        // group.
        QCOMPARE(topLevel(page->tierList(0)), (QStringList{"row:de_a", "row:us"}));
        QVERIFY(!page->tierList(0)->findChild<QWidget*>("adminDivider"));
        QVERIFY(page->tierList(0)->nodeRows().isEmpty());

        // The sign-in happens while the page is open, and the page is read again right after it,
        // so the change of rights has to reach the list without a new load.
        scope.signIn(QStringLiteral("vip"), /*admin=*/true);
        NodeTierList* list = page->tierList(0);
        // For an admin "de" becomes a group although "de_a" is its one row. "de_b" has no enabled
        // node, so it is not offered as a region and appears among the node rows under the
        // divider.
        QCOMPARE(topLevel(list), (QStringList{"group:de_a", "row:us"}));
        QVERIFY(list->findChild<QWidget*>("adminDivider"));
        QStringList titles;
        for (NodeListRow* row : list->nodeRows())
            titles << row->title();
        // The nodes follow their region codes, from "de_a" over "jp_a" and "sg" to "us", with
        // enabled and disabled ones mixed. That is why node 5 leads and node 1 ends the list.
        QCOMPARE(titles,
                 (QStringList{"Node 5 (loopback)", "Node 6 (loopback) (disabled)",
                              "Node 2 (loopback) (disabled)", "Node 3 (loopback) (disabled)",
                              "Node 4 (loopback) (disabled)", "Node 1 (loopback)"}));
        // Index 1 is node 6, the first disabled one in the order above.
        const QColor red =
            list->nodeRows().value(1)->titleLabel()->palette().color(QPalette::WindowText);
        // fromRgba reads the number as alpha, red, green and blue, so the leading FF makes it
        // fully opaque.
        QCOMPARE(red, QColor::fromRgba(0xFFFF5252));
    }

    // A tap probes the region's nodes, selects one, reports it and leaves the screen; the row
    // shows as selected from then on.
    void tapSelects() {
        ScreenScope scope;
        auto analytics = std::make_shared<RecordingAnalytics>();
        // The recorder is registered before the page opens and the tap happens, so the event
        // cannot go to another service.
        registry().replaceSingleton<AnalyticsService>(analytics);
        // Filters by event name, so other events that the screen may report do not disturb the
        // comparison. The result is a list, which makes a selection reported twice fail as well.
        auto selectEvents = [&analytics] {
            QList<Json> found;
            for (const auto& event : analytics->events) {
                if (event.first == QLatin1String("node_select"))
                    found << event.second;
            }
            return found;
        };
        // The tap probes the nodes of the region, so "us" needs one that really answers. "vn" is
        // not tapped and serves as the row that must stay unselected.
        auto& nodes = scope.nodes.startTestNodes(1);
        scope.load(Json::array(
            {nodeEntry("1", "free", "us", nodes[0]->port()), entry("2", "free", "vn")}));
        NodesPage* page = open(scope);
        NodeListRow* us = page->tierList(0)->regionRows().value(0);
        QCOMPARE(us->region(), QStringLiteral("us"));
        QVERIFY(!us->isSelected());
        QVERIFY(userClick(us));
        // The click just starts the work. The selection appears once a probe has been answered,
        // which is why the limit is generous.
        QVERIFY(
            QTest::qWaitFor([&] { return scope.nodes.model().selection().has_value(); }, 10000));
        // The selection may show up before the remaining work of the tap is done, so the model is
        // left to settle before the screen calls and events are read.
        QVERIFY(settle(scope.nodes.model()));
        QCOMPARE(scope.nodes.model().selection()->region, QStringLiteral("us"));
        QVERIFY(scope.nodes.screens->calls.contains("back"));
        QCOMPARE(selectEvents(), QList<Json>{(Json{{"type", "free"}, {"region", "us"}})});
        // The rows are asked for again because the list may have been rebuilt by the selection,
        // which would leave the earlier pointer without an owner.
        QVERIFY(page->tierList(0)->regionRows().value(0)->isSelected());
        QVERIFY(page->tierList(0)
                    ->regionRows()
                    .value(0)
                    ->findChild<QWidget*>("selectedMark")
                    ->isVisible());
        QVERIFY(!page->tierList(0)->regionRows().value(1)->isSelected());
    }

    // The keyboard walks the rows with the arrows, a focused row reads in black, and Enter
    // selects like a tap.
    void keyboard() {
        ScreenScope scope;
        // Without weights the "jp" group stands at the top, so its regions are rows 0 and 1 of the
        // list, which is what the indexes below count on.
        scope.load(Json::array({entry("1", "free", "us"), entry("2", "free", "jp_a"),
                                entry("3", "free", "jp_b"), entry("4", "free", "vn")}));
        NodesPage* page = open(scope);
        NodeTierList* list = page->tierList(0);
        ExpandableGroup* japan = list->countryGroups().first();
        // Keys are sent to a given widget, yet the arrows move on from the one that has the focus,
        // so the header has to receive it first.
        japan->header()->setFocus(Qt::TabFocusReason);
        // The group must be open before the arrow is pressed, since rows that are hidden cannot
        // take the focus.
        QTest::keyClick(japan->header(), Qt::Key_Return);
        QVERIFY(japan->isExpanded());
        QTest::keyClick(japan->header(), Qt::Key_Down);
        NodeListRow* first = list->regionRows().value(0);
        QCOMPARE(first->region(), QStringLiteral("jp_a"));
        QVERIFY(first->hasFocus());
        QCOMPARE(first->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
        QTest::keyClick(first, Qt::Key_Down);
        QVERIFY(list->regionRows().value(1)->hasFocus());
        QTest::keyClick(list->regionRows().value(1), Qt::Key_Up);
        QVERIFY(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Return);
        // Enter counts as a tap as soon as the screen is asked for its progress display. Whether a
        // node is then selected is the concern of tapSelects, so this test does not wait for it.
        QVERIFY(QTest::qWaitFor(
            [&] { return scope.nodes.screens->calls.contains(QStringLiteral("progress")); }, 2000));
        // Lets the selection that was just started come to rest before the scope and its model go
        // away.
        QVERIFY(settle(scope.nodes.model()));
    }

    // Once its list has loaded the screen asks for its guided tour.
    void asksForItsTourOnceLoaded() {
        // Stands in for the home content and notes the pages whose tour is asked for. Its ad
        // methods report that there is nothing to show, so ads play no part in the test.
        struct Tours : HomeContent {
            QStringList pages;
            std::optional<Json> pickAdForSlot(const QString&) override { return std::nullopt; }
            bool isAdSlotOnScreen(const QString&) override { return false; }
            QWidget* buildAdView(const Json&, std::function<void()>) override { return nullptr; }
            bool updateAdView(QWidget*, const Json&) override { return false; }
            void showTourForPage(const QString& page) override { pages << page; }
        };
        ScreenScope scope;
        scope.load(threeTiers());
        auto tours = std::make_shared<Tours>();
        registry().replaceSingleton<HomeContent>(tours);
        const auto unregister =
            qScopeGuard([] { registry().replaceSingleton<HomeContent>(nullptr); });
        // Built by hand because open() switches loading off. Here loadOnStart keeps its default,
        // as the tour is asked for after the page's own load.
        NodesPageParts parts;
        parts.nodes = &scope.nodes.model();
        parts.users = userModelOf();
        parts.client = scope.nodes.client;
        auto* page = new NodesPage({}, parts, scope.ui.root.get());
        page->show();
        // The whole list is compared, so the match needs exactly one entry: a tour asked for twice
        // before the match would not pass.
        QTRY_COMPARE_WITH_TIMEOUT(tours->pages, QStringList{QStringLiteral("nodes")}, 10000);
    }

    // Every text follows a switch of the language.
    void languageSwitch() {
        ScreenScope scope;
        scope.load(threeTiers());
        NodesPage* page = open(scope);
        // No text is merged here, but switching the language changes the same shared locale model,
        // so cleanup has to replace it too.
        mergedTexts_ = true;
        // As the root view does: every window hears of the change.
        followLanguage(localeModelOf());
        const auto stopFollowing = qScopeGuard([] { followLanguage(nullptr); });
        localeModelOf()->setLanguage(QStringLiteral("zh_hans"));
        // The page hears of the switch through its window and may take it in a little later. The
        // first label is enough to wait for, since the full row is compared right after.
        QVERIFY(QTest::qWaitFor(
            [&] { return page->tabLabels().value(0) == translate(QStringLiteral("node_free")); },
            2000));
        // Literal texts are used on purpose: comparing with translate alone would also pass if
        // both the page and the texts had stayed in the old language.
        QCOMPARE(page->tabLabels(), (QStringList{QStringLiteral("免费"), QStringLiteral("VIP"),
                                                 QStringLiteral("SVIP")}));
    }

    // "tw" shows the flag of "cn"; a flag that does not load gives way to the brand's flag.
    void flags() {
        ScreenScope scope;
        // The model takes "zz" for a country with a flag; its picture then fails to load.
        tesk::test::useAssetLoader([](const QString& path) {
            // The loader claims that zz.png exists although there is no such picture, and answers
            // truthfully for other paths. That opens the way to a flag that the model believes in
            // and the widget cannot load.
            return path.endsWith(QLatin1String("/zz.png")) ||
                   QFile::exists(assetResourcePath(path));
        });
        scope.load(Json::array({entry("1", "free", "tw"), entry("2", "free", "zz_1")}));
        NodesPage* page = open(scope);
        const auto rows = page->tierList(0)->regionRows();
        // Without weights the rows follow their codes, so "tw" is row 0 and "zz_1" is row 1.
        QCOMPARE(rows.value(0)->flag()->assetPath(), QStringLiteral("assets/images/flag/cn.png"));
        QVERIFY(rows.value(0)->flag()->loaded());
        RegionFlag* failing = rows.value(1)->flag();
        QVERIFY(QTest::qWaitFor([&] { return failing->loaded(); }, 3000));
        // The failed picture is reported back to the model, which from then on counts "zz" as a
        // country without a flag. The row must therefore show the same path that the model now
        // gives for "zz_1".
        QVERIFY(scope.nodes.model().regionsWithoutFlag().contains("zz"));
        QCOMPARE(failing->assetPath(), scope.nodes.model().regionFlagAsset("zz_1"));
        QVERIFY(failing->assetPath() != QStringLiteral("assets/images/flag/zz.png"));
    }

    void countryButton_data() {
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("shown");
        // A null string stands for a configuration without the key, which differs from a key that
        // is present but empty.
        QTest::newRow("absent") << QString() << "us" << true;
        QTest::newRow("ALL") << "ALL"
                             << "us" << false;
        // The word counts in either case, and it hides the button even when no country is known.
        QTest::newRow("all, lower case") << "all"
                                         << "" << false;
        // The value is a list separated by bars, and case is ignored on both sides: "US" matches
        // "us" here, and in the next row "cn" matches "CN".
        QTest::newRow("listed") << "cn|US"
                                << "us" << false;
        QTest::newRow("listed, lower case") << "us|cn"
                                            << "CN" << false;
        QTest::newRow("not listed") << "cn|jp"
                                    << "us" << true;
        // Splitting "|cn" gives an empty first entry. An unknown country is empty as well, and the
        // two must not count as a match, so the button stays.
        QTest::newRow("empty entries name nobody") << "|cn"
                                                   << "" << true;
    }

    void countryButton() {
        QFETCH(QString, hidden);
        QFETCH(QString, country);
        QFETCH(bool, shown);
        ScreenScope scope;
        // isNull and not isEmpty decides, so that a row could also set the key to an empty text.
        if (!hidden.isNull())
            appGlobals().remoteConfig = Json{{"country_icon_hidden", toStd(hidden)}};
        // Country and configuration are both in place before the page opens, so its first build
        // already has to get the button right.
        scope.nodes.country->code = country;
        scope.load(threeTiers());
        NodesPage* page = open(scope);
        QCOMPARE(page->countryButton()->isVisible(), shown);
    }

    // The country question names the current country in bold; confirming opens the country
    // screen.
    void countryDialog_data() {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("known") << "us"
                               << "country_location_msg"
                               << "United States";
        // Without a country another message is used, and the words for "not applicable" stand in
        // place of the name.
        QTest::newRow("none") << ""
                              << "country_location_empty_msg"
                              << translate(QStringLiteral("not_applicable"));
    }

    void countryDialog() {
        QFETCH(QString, country);
        QFETCH(QString, key);
        QFETCH(QString, name);
        ScreenScope scope;
        scope.nodes.country->code = country;
        scope.load(threeTiers());
        NodesPage* page = open(scope);
        QVERIFY(userClick(page->countryButton()));
        QVERIFY(QTest::qWaitFor([&] { return scope.ui.host->openCount() == 1; }, 2000));
        auto* dialog = qobject_cast<ConfirmDialog*>(scope.ui.host->top().dialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), translate(QStringLiteral("country_title")));
        QCOMPARE(dialog->confirmButton()->text(), translate(QStringLiteral("country_settings")));
        auto* message = dialog->findChild<QLabel*>("countryMessage");
        // The translated text is split at its placeholder and joined again around the bold name. A
        // text "In {{country}} now" would become "In <b>United States</b> now", wherever a
        // language puts the name.
        const QStringList parts = translate(key).split(QStringLiteral("{{country}}"));
        QCOMPARE(message->text(),
                 parts.join(QStringLiteral("<b>") + name + QStringLiteral("</b>")));
        // The dialog has to finish its entrance first, or the picture would catch it halfway and
        // the click could miss a button that is still moving.
        QTRY_VERIFY(dialogEntered(dialog));
        QVERIFY(renderShots(scope.ui.root.get(), QStringLiteral("nodes-country-") +
                                                     (country.isEmpty() ? "none" : country)));
        QVERIFY(userClick(dialog->confirmButton()));
        QVERIFY(QTest::qWaitFor([&] { return !scope.navigator.moves.isEmpty(); }, 2000));
        // A move is recorded as a pair whose first part is the name of the screen, so this shows
        // where the button led.
        QCOMPARE(scope.navigator.moves.first().first, QStringLiteral("country"));
    }

    // The notice bar and its link; the loading line follows the node list's loading flag.
    // A configuration applied while the screen is open brings its notice.
    void noticeFollowsTheConfiguration() {
        ScreenScope scope;
        scope.load(threeTiers());
        NodesPage* page = open(scope);
        QVERIFY(!page->noticeBar()->isVisible());
        // Assigning the configuration tells nobody, so the signal has to be emitted afterwards. In
        // the other order the page would read the old value.
        appGlobals().remoteConfig = Json{{"nodes_notice_bar", "Maintenance tonight"}};
        emit remoteConfigNotifier().applied();
        // Checked without waiting: the page has to show the bar while the signal is still being
        // handled.
        QVERIFY(page->noticeBar()->isVisible());
        QCOMPARE(page->noticeText()->text(), QStringLiteral("Maintenance tonight"));
    }

    void noticeAndLoading() {
        ScreenScope scope;
        scope.load(threeTiers());
        NodesPage* page = open(scope);
        QVERIFY(!page->noticeBar()->isVisible());
        QVERIFY(!page->loadingBar()->isVisible());
        // The text is made long enough not to fit the page's width of 420, because a short notice
        // would stand still and the scrolling could not be checked.
        appGlobals().remoteConfig =
            Json{{"nodes_notice_bar", "Maintenance tonight in every Asian region, expect short "
                                      "interruptions while the servers restart"},
                 {"nodes_notice_bar_link", "#store"}};
        setLoading(*scope.nodes.client, QStringLiteral("node_list"), true);
        // No signal is sent for the configuration in this test, so the page is told directly to
        // build itself again.
        page->rebuild();
        QVERIFY(page->noticeBar()->isVisible());
        QCOMPARE(page->noticeBar()->height(), 42);
        QVERIFY(page->noticeText()->scrolls());
        QVERIFY(QTest::qWaitFor([&] { return page->loadingBar()->isVisible(); }, 1000));
        // A position read once says nothing about movement, so the offset is noted and then has to
        // grow within a second.
        const qreal before = page->noticeText()->offset();
        QVERIFY(QTest::qWaitFor([&] { return page->noticeText()->offset() > before; }, 1000));
        QVERIFY(userClick(page->noticeBar()));
        QVERIFY(QTest::qWaitFor([&] { return !scope.navigator.moves.isEmpty(); }, 2000));
        // The link "#store" leads to the screen "store": the leading sign is not part of its name.
        QCOMPARE(scope.navigator.moves.first().first, QStringLiteral("store"));
        setLoading(*scope.nodes.client, QStringLiteral("node_list"), false);
        // This time rebuild is not called, so the page has to notice the cleared flag by itself.
        QVERIFY(QTest::qWaitFor([&] { return !page->loadingBar()->isVisible(); }, 1000));
    }

    // A change of the country loads the list for the new one.
    void countryChangeReloads() {
        ScreenScope scope;
        scope.load(threeTiers());
        // The page hears of the change from the registered country state.
        auto state = std::make_shared<CountryState>(nullptr, nullptr, nullptr);
        // The state is registered before open(), so that the page finds it when it connects. It is
        // built without collaborators because the test uses nothing but its signal.
        registry().replaceSingleton(state);
        const auto unregister =
            qScopeGuard([] { registry().replaceSingleton<CountryState>(nullptr); });
        open(scope);
        // Drops the requests made by the load above, so the first one found later must come from
        // the change of country.
        scope.nodes.service().clearRequests();
        scope.nodes.country->code = QStringLiteral("jp");
        // Forgets when things were last fetched. Otherwise the list loaded a moment ago might
        // still count as fresh and no request would go out.
        scope.nodes.client->fetchTimes.clear();
        // The new code is set before the signal, since the page reacts to the signal by loading
        // for the country it reads then.
        emit state->changed();
        QVERIFY(QTest::qWaitFor(
            [&] { return !scope.nodes.service().requestsTo(kNodeListPath).isEmpty(); }, 5000));
        QCOMPARE(jsonString(scope.nodes.service().requestsTo(kNodeListPath).first().params(),
                            "country_code"),
                 QStringLiteral("jp"));
        QVERIFY(settle(scope.nodes.model()));
    }

    void render_data() {
        // The rows draw the screen in two brands for a user and once more for an admin, whose
        // lists hold additional parts.
        QTest::addColumn<QString>("brand");
        QTest::addColumn<bool>("admin");
        QTest::newRow("product") << "velmora" << false;
        QTest::newRow("second") << "tesk" << false;
        QTest::newRow("product, admin") << "velmora" << true;
    }

    void render() {
        QFETCH(QString, brand);
        QFETCH(bool, admin);
        ScreenScope scope;
        useBrand(brand);
        scope.signIn(QStringLiteral("vip"), admin);
        appGlobals().remoteConfig =
            Json{{"nodes_notice_bar", "New regions in Singapore and Germany are open for all VIP "
                                      "members this week"}};
        scope.load(threeTiers(), Json::object(),
                   Json{{"en",
                         {{"us", "United States"},
                          {"jp", "Japan"},
                          {"jp_tokyo", "Tokyo"},
                          {"jp_osaka", "Osaka"},
                          {"sg", "Singapore"},
                          {"de", "Germany"},
                          {"gb", "United Kingdom"}}}});
        NodesPage* page = open(scope);
        // Opens the "jp" group so that the picture also shows region rows inside a group; a closed
        // one would show its header alone.
        page->tierList(0)->countryGroups().first()->setExpanded(true);
        // Brand and role go into the picture's name, so the rows do not overwrite each other's
        // files.
        const QString suffix = brand + (admin ? QStringLiteral("-admin") : QString());
        if (admin) {
            QCOMPARE(page->tabCount(), 4);
            // The admin's groups are opened as well, to bring their node rows into the picture.
            for (ExpandableGroup* group : page->tierList(0)->adminGroups())
                group->setExpanded(true);
        }
        // Gives the opened groups a moment to take their final size before the picture is taken.
        QTest::qWait(200);
        QVERIFY(renderShots(scope.ui.root.get(), QStringLiteral("nodes-free-") + suffix));
        // Index 2 is the vip tab for users and admins alike, because an admin's additional tab is
        // added at the end.
        page->setCurrentTab(2);
        QTest::qWait(100);
        QVERIFY(renderShots(scope.ui.root.get(), QStringLiteral("nodes-vip-") + suffix));
        useBrand(QStringLiteral("Tesk"));
    }
};

// As the class with Q_OBJECT is defined in this source, the moc output follows below it, where the
// full class is already known.
TESK_TEST(NodesPageTest)
#include "tst_nodes_page.moc"
