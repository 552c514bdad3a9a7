/*
 * Checks the FAQ page by filling the locale model with categories, opening the page over them and
 * reading back its entry tiles, buttons and loading state. The content load waits until the test
 * lets it through, and a recording link opener decides which links pass and notes those opened. A
 * test sets the model, the remote configuration and the launchable links before it opens the page,
 * since opening shows the page and ends the load in one step. The title matching is also tested
 * alone, on plain JSON without a page.
 */
#include "api/remote_config.h"
#include "content/faq_expansion.h"
#include "content/screens/faq_entry_tile.h"
#include "content/screens/faq_page.h"
#include "core/app_globals.h"
#include "core/completer.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/html_content_view.h"

#include "content/held_loader.h"

#include "support/picture_service.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/recording_parts.h"
#include "support/remote_texts.h"
#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// titleMatch has a column of this type, and QTest handles column values through Qt's meta-type
// system. The macro specialises a Qt template, so it stands outside the namespaces below.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace tesk;
using tesk::test::shownText;
using tesk::test::userClick;

namespace {

// Three entries in two categories, which come out in the order "1", "2", "3". Their links and app
// content differ in shape on purpose, so one fixture covers complete, empty, malformed and absent
// fields.
Json faqFixture() {
    // One complete link, one without a title and one item that is not even an object. Out of these
    // three the page test expects a single button.
    const Json links =
        Json::array({{{"uri", "https://help.tesk.invalid/connect"}, {"title", "Connection guide"}},
                     {{"uri", "https://help.tesk.invalid/none"}},
                     7});
    Json connect = {
        {"nid", "1"},
        {"title", "How do I connect?"},
        {"body", "<p>Press the big button.</p>"},
        {"field_app_content",
         "<p>On the desktop the <b>tray icon</b> turns green once the tunnel is up.</p>"},
        {"field_links", links}};
    // Starts expanded, so a test that names another entry also proves that this one gets closed.
    // Its links are a string that does not parse as a list, which must give no buttons and no
    // failure.
    Json second = {{"nid", "2"},
                   {"title", "How do I connect on a second computer?"},
                   {"body", "<p>Sign in there.</p>"},
                   {"field_app_content", ""},
                   {"field_links", "{not a list"},
                   {"expanded", true}};
    // Has no "field_app_content" key at all, where the second entry has an empty one, and its
    // links are null.
    Json plans = {{"nid", "3"},
                  {"title", "Which plans are there?"},
                  {"body", "<p>See the store.</p>"},
                  {"field_links", nullptr}};
    Json categories = Json::object();
    categories["Getting started"] = Json::array({connect, second});
    categories["Plans & payments"] = Json::array({plans});
    return categories;
}

// Lists the "nid" of the open entries, category by category and in entry order within each, so
// results can be compared as plain lists. An entry without the "expanded" key counts as closed.
QStringList expandedNids(const Json& categories) {
    QStringList nids;
    for (auto it = categories.begin(); it != categories.end(); ++it) {
        for (const Json& entry : *it) {
            if (entry.value("expanded", false) == true)
                nids << jsonString(entry, "nid");
        }
    }
    return nids;
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in "_data" supplies the rows for the
// slot of the same name. init() and cleanup() run around every row, so a row gets its own loader,
// opener and root view.
class FaqPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiRoot> ui;
    // Shared with the registry, so the test can still steer the load after the page has asked for
    // it: "release" ends the wait and "forced" counts the forced loads.
    std::shared_ptr<test::HeldLoader> loader;
    // A link passes the check when it is in "launchable". Opened links collect in "opened" as the
    // link, a bar and the event name.
    std::shared_ptr<test::RecordingOpener> opener;

    // The page is a child of the root view, so a test that returns early at a failed check leaves
    // it to the root view to delete. A load that does not end in time is not reported here; the
    // checks that follow fail instead.
    FaqPage* open(FaqRouteArgs args) {
        auto* page = new FaqPage(std::move(args), ui->root.get());
        page->setGeometry(ui->root->rect());
        page->show();
        // The page is already shown when the load ends, as in real use. The completer stays
        // completed afterwards, so a test that wants to watch a second load has to put in a new
        // one.
        loader->release.complete();
        (void)QTest::qWaitFor([page] { return !page->isLoading(); }, 2000);
        // The rebuild after the load lays out from the event loop; the checks measure it.
        QTest::qWait(30);
        return page;
    }

private slots:
    // The reset comes first so that the locale model and the two replaced services land in the
    // fresh state and are not wiped again. The root view comes last, when all that a page looks up
    // is in place.
    void init() {
        test::resetProcessState();
        test::pretendScreenUp();
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en_US")));
        loader = std::make_shared<test::HeldLoader>();
        registry().replaceSingleton<LocaleContentLoader>(loader);
        opener = std::make_shared<test::RecordingOpener>();
        registry().replaceSingleton<LinkOpener>(opener);
        ui = std::make_unique<test::UiRoot>();
    }

    // The root view goes before the reset, so no widget outlives the services and globals it uses.
    void cleanup() {
        ui.reset();
        test::resetProcessState();
    }

    void titleMatch_data() {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<bool>("contain");
        QTest::addColumn<QStringList>("expanded");
        // The expected list also shows that entry "2", open in the fixture, was closed because its
        // longer title is not equal.
        QTest::newRow("equal apart from case")
            << std::optional<QString>("how do I CONNECT?") << false << QStringList{"1"};
        QTest::newRow("a part only, without contain")
            << std::optional<QString>("connect") << false << QStringList();
        QTest::newRow("a part with contain")
            << std::optional<QString>("CONNECT") << true << QStringList{"1", "2"};
        // Uses contain = true to show that a missing title is not treated as an empty one, which
        // every title would contain.
        QTest::newRow("no title closes every entry")
            << std::optional<QString>() << true << QStringList();
    }

    void titleMatch() {
        QFETCH(std::optional<QString>, title);
        QFETCH(bool, contain);
        QFETCH(QStringList, expanded);
        Json categories = faqFixture();
        // Changes the "expanded" marks in place, here on a local copy of the fixture.
        markExpandedFaqEntries(categories, title, contain);
        QCOMPARE(expandedNids(categories), expanded);
    }

    void answersShowTheirBoxesAndPictures_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void answersShowTheirBoxesAndPictures() {
        QFETCH(QString, word);
        test::useBrand(word);
        ui = std::make_unique<test::UiRoot>(); // with the brand's theme
        test::PictureService pictures;
        QVERIFY(pictures.start());
        Json categories = faqFixture();
        // A reference into the local categories, so the new content has to be written before they
        // are copied into the model below.
        Json& entry = categories["Getting started"][0];
        entry["field_app_content"] =
            toStd(QStringLiteral("<p>Pick a node nearer to you.</p><div class=\"alert "
                                 "alert-info\">The nearest regions come first.</div>"
                                 "<p><img src=\"%1images/faq/nodes.png\"></p>")
                      .arg(pictures.pictureBase()));
        localeModelOf()->faqByLanguage["en"] = categories;
        FaqPage* page = open(FaqRouteArgs{QStringLiteral("How do I connect?"), false});
        HtmlContentView* answer = page->entryTiles()[0]->answer();
        // The picture loads on its own after the page has finished, so open() returning does not
        // mean that it is there.
        QVERIFY(QTest::qWaitFor([&] { return answer->loadingImageCount() == 0; }, 5000));
        // The answer grows in a later layout once the picture is in. The wait ends when it is
        // higher than 140 + 50 = 190, so the shot is not taken of the small form.
        QVERIFY(QTest::qWaitFor([&] { return answer->height() > 140 + 2 * 25; }, 2000));
        QTest::qWait(30);
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("faq_entry_picture-") + word));
        // The other tests here choose no brand themselves, so the brand is set back for them.
        test::useBrand(QStringLiteral("tesk"));
        delete page;
    }

    void namedEntryOpensWithItsAnswerAndLinks() {
        localeModelOf()->faqByLanguage["en"] = faqFixture();
        FaqPage* page = open(FaqRouteArgs{QStringLiteral("How do I connect?"), false});

        const auto tiles = page->entryTiles();
        // The tiles run on across the categories in one list: index 0 and 1 are "Getting started",
        // index 2 is the entry about plans.
        QCOMPARE(tiles.size(), 3);
        QVERIFY(tiles[0]->isExpanded());
        // The entry opened on an earlier visit closes.
        QVERIFY(!tiles[1]->isExpanded());
        QVERIFY(tiles[0]->answer()->isVisible());
        QVERIFY(tiles[0]->answer()->toPlainText().contains(QStringLiteral("tray icon")));
        // Only titled links get a button; the entry without app content shows its body.
        QCOMPARE(tiles[0]->linkButtons().size(), 1);
        QCOMPARE(tiles[0]->linkButtons()[0]->text(), QStringLiteral("Connection guide"));
        QVERIFY(tiles[1]->answer()->toPlainText().contains(QStringLiteral("Sign in there.")));
        QVERIFY(tiles[1]->linkButtons().isEmpty());
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("faqEmpty")));
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("faq_entry_open")));

        // Opening another entry keeps its state in the model.
        QVERIFY(userClick(tiles[2]->header()));
        QVERIFY(tiles[2]->isExpanded());
        // Entry "1" was opened by the route and "3" by the click, while "2" lost the mark it had
        // in the fixture. Reading it from the model proves that the page does not keep these marks
        // to itself.
        QCOMPARE(expandedNids(localeModelOf()->currentFaqCategories()), (QStringList{"1", "3"}));
        delete page;
    }

    // Titles from the server and translations read as they stand on their buttons: "&" marks no
    // shortcut key and stays.
    void buttonTextsKeepTheirAmpersands() {
        Json categories = faqFixture();
        categories["Getting started"][0]["title"] = "Q&A";
        categories["Getting started"][0]["field_links"][0]["title"] = "Terms & conditions";
        localeModelOf()->faqByLanguage["en"] = categories;
        QVERIFY(test::fetchRemoteTexts(
            {{QStringLiteral("faq_more"), QStringLiteral("Tips & tricks")}}));
        appGlobals().remoteConfig["faq_link"] = "https://help.tesk.invalid/";
        opener->launchable << QStringLiteral("https://help.tesk.invalid/");
        FaqPage* page = open(FaqRouteArgs{QStringLiteral("q&a"), false});
        // Assigned inside the wait, because the button is added after a link check that may end
        // later than the load.
        QPushButton* more = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (more = page->findChild<QPushButton*>(QStringLiteral("faqMoreButton"))); },
            2000));
        FaqEntryTile* tile = page->entryTiles()[0];
        QVERIFY(tile->isExpanded());
        const QList<QPair<QPushButton*, QString>> buttons = {
            {tile->header(), QStringLiteral("Q&A")},
            {tile->linkButtons()[0], QStringLiteral("Terms & conditions")},
            {more, QStringLiteral("Tips & tricks")}};
        // Qt reads a single "&" in a button text as a shortcut mark: a raw "Q&A" would show as
        // "QA" and answer to Alt+A. So the text as shown is compared, not text(), and text() must
        // yield no mnemonic.
        for (const auto& [button, text] : buttons) {
            QCOMPARE(shownText(button), text);
            QVERIFY(QKeySequence::mnemonic(button->text()).isEmpty());
        }
        delete page;
    }

    // The FAQ site button shows only for a "faq_link" the link opener takes; a tap opens it.
    void siteButtonFollowsTheLinkCheck_data() {
        QTest::addColumn<bool>("opens");
        QTest::newRow("opener takes the link") << true;
        QTest::newRow("opener refuses the link") << false;
    }
    void siteButtonFollowsTheLinkCheck() {
        QFETCH(bool, opens);
        // Both rows use the same link, so the button can depend on nothing but the opener's
        // answer.
        const QString link = QStringLiteral("tesk-help://faq");
        appGlobals().remoteConfig["faq_link"] = toStd(link);
        if (opens)
            opener->launchable << link;
        localeModelOf()->faqByLanguage["en"] = faqFixture();
        FaqPage* page = open(FaqRouteArgs{});
        // The link check ends within this, the button added or not.
        QTest::qWait(30);
        auto* more = page->findChild<QPushButton*>(QStringLiteral("faqMoreButton"));
        // One comparison serves both rows: the button must be there when the link is taken and
        // absent when it is refused.
        QCOMPARE(more != nullptr, opens);
        if (opens) {
            QCOMPARE(more->text(), translate(QStringLiteral("faq_more")));
            QVERIFY(userClick(more));
            QVERIFY(QTest::qWaitFor([this] { return !opener->opened.isEmpty(); }, 2000));
            QCOMPARE(opener->opened, QStringList{link + QStringLiteral("|launch_url_faq_more")});
        }
        delete page;
    }

    // The site button opens the link of the configuration applied last.
    void siteButtonFollowsTheConfiguration() {
        appGlobals().remoteConfig["faq_link"] = "tesk-help://old";
        opener->launchable << QStringLiteral("tesk-help://old")
                           << QStringLiteral("tesk-help://new");
        localeModelOf()->faqByLanguage["en"] = faqFixture();
        FaqPage* page = open(FaqRouteArgs{});
        // Becomes null when the button is destroyed, so the test can wait for the old button to go
        // without touching a dead pointer.
        QPointer<QPushButton> before;
        QTRY_VERIFY((before = page->findChild<QPushButton*>(QStringLiteral("faqMoreButton"))));
        appGlobals().remoteConfig["faq_link"] = "tesk-help://new";
        // Writing into the map tells nobody, so the signal that announces an applied configuration
        // is sent by hand.
        emit remoteConfigNotifier().applied();
        QTRY_VERIFY(!before);
        // Looked up without a further wait: once the old button is gone, its successor must
        // already be in place.
        auto* more = page->findChild<QPushButton*>(QStringLiteral("faqMoreButton"));
        QVERIFY(more);
        QVERIFY(userClick(more));
        QTRY_COMPARE(opener->opened,
                     QStringList{QStringLiteral("tesk-help://new|launch_url_faq_more")});
        delete page;
    }

    void emptyLanguageOffersAForcedReload() {
        // The model gets no categories for "en" in this test, so the page ends its load with the
        // empty text and the refresh button.
        FaqPage* page = open(FaqRouteArgs{});
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("faqEmpty")));
        auto* refresh = page->findChild<QPushButton*>(QStringLiteral("faqRefreshButton"));
        QVERIFY(refresh);
        QCOMPARE(refresh->text(), translate(QStringLiteral("refresh")));

        // With the first completer, already completed, the reload would be over before the loading
        // state could be seen.
        loader->release = Completer<>();
        QVERIFY(userClick(refresh));
        QVERIFY(QTest::qWaitFor([page] { return page->isLoading(); }, 2000));
        // Exactly one, so the load made when the page opened was not a forced one.
        QCOMPARE(loader->forced, 1);
        QVERIFY(QTest::qWaitFor(
            [page] {
                // Searched for at each poll, because the bar need not exist yet when the reload
                // begins.
                return page->findChild<QProgressBar*>(QStringLiteral("faqProgress")) &&
                       page->findChild<QProgressBar*>(QStringLiteral("faqProgress"))->isVisible();
            },
            2000));
        loader->release.complete();
        QVERIFY(QTest::qWaitFor([page] { return !page->isLoading(); }, 2000));
        delete page;
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so the moc output is included right after this
// line.
TESK_TEST(FaqPageTest)
#include "tst_faq_page.moc"
