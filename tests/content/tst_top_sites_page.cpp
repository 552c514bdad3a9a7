#include "content/ad_registry.h"
#include "content/screens/top_site_views.h"
#include "content/screens/top_sites_page.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/completer.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/cached_picture.h"
#include "ui/home_content.h"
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

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tesk;
using tesk::test::shownText;
using tesk::test::userClick;

namespace {

// Builds a fresh value on each call, so a test can change its copy before storing it under "en".
// The logos are empty, and the second news entry has no "field_links", which gives the tests a
// card that opens nothing.
Json sitesFixture() {
    Json featured = Json::array();
    const char* names[] = {"Daily News", "Video", "Maps", "Mail", "Music", "Weather"};
    for (const char* name : names) {
        featured.push_back({{"title", name},
                            {"field_links", std::string("https://sites.tesk.invalid/") + name},
                            {"field_logo", ""}});
    }
    Json news =
        Json::array({{{"title", "World report"},
                      {"field_links", "https://news.tesk.invalid/world"},
                      {"body", "<p>The day's events, <b>briefly</b>.</p>"}},
                     {{"title", "Without a link"}, {"body", "<p>Shown, but opens nothing.</p>"}}});
    // The keys become the category names on the page: "featured" is drawn as tiles and has a
    // translation, "news" is drawn as cards and shows its own key.
    Json categories = Json::object();
    categories["featured"] = featured;
    categories["news"] = news;
    return categories;
}

// Offers one ad for the header slot, drawn as a labelled box.
class OneHeaderAd : public HomeContent {
public:
    // Empty until a test sets it, which means no ad for the slot. The tests keep their own pointer
    // to this object and change the field while the page is open.
    std::optional<Json> ad;
    std::optional<Json> pickAdForSlot(const QString& slot) override {
        return slot == QLatin1String("top_sites_header") ? ad : std::nullopt;
    }
    bool isAdSlotOnScreen(const QString&) override { return false; }
    // Returns a label without a parent, so the caller has to take it over. The click callback is
    // dropped, and an ad without a title gives an empty label.
    QWidget* buildAdView(const Json& picked, std::function<void()>) override {
        auto* label = new QLabel(jsonText(picked, "title").value_or(QString()));
        label->setObjectName(QStringLiteral("headerAdView"));
        label->setFixedHeight(50);
        label->setStyleSheet(QStringLiteral("background: #FFD54F; color: black;"));
        return label;
    }
    // The same ad keeps its view.
    bool updateAdView(QWidget* view, const Json& picked) override {
        // Titles stand for identity here: the view is kept when its text equals the picked ad's
        // title, and false asks for a new view. A view that is not a QLabel gives false too.
        auto* label = qobject_cast<QLabel*>(view);
        return label && label->text() == jsonText(picked, "title").value_or(QString());
    }
    void showTourForPage(const QString&) override {}
};

// Collects the labels in list order, so one comparison checks both the wording and the order of
// the buttons.
QStringList buttonTexts(const QList<QPushButton*>& buttons) {
    QStringList texts;
    for (const QPushButton* button : buttons)
        texts << button->text();
    return texts;
}

// Fires the timer's timeout by name through the meta-object, so a countdown can be stepped without
// waiting for real time. The timer itself keeps running and can still fire whenever the event loop
// turns.
void tick(QTimer* timer) {
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so the members
// below are new for each row.
class TopSitesPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiRoot> ui;
    // Shared with the registry, so the test and the page's load work on the same object.
    // Completing its release lets the load end; assigning a new Completer holds the next one.
    std::shared_ptr<test::HeldLoader> loader;
    std::shared_ptr<test::RecordingOpener> opener;
    std::shared_ptr<test::RecordingAnalytics> analytics;

    // Opens the page as a child of the test root, the way its route does, and returns it once
    // loaded. Categories, preferences and ads must be set before the call. The result of the wait
    // is dropped, so a load that doesn't end shows up in the caller's own checks. A caller deletes
    // the page itself, or leaves it to the root.
    TopSitesPage* open(bool afterConnect) {
        auto* page = new TopSitesPage(TopSitesRouteArgs{afterConnect}, ui->root.get());
        page->setGeometry(ui->root->rect());
        page->show();
        loader->release.complete();
        (void)QTest::qWaitFor([page] { return !page->isLoading(); }, 2000);
        // The rebuild after the load lays out from the event loop; the checks measure it.
        QTest::qWait(30);
        return page;
    }

    // The view of that name the page shows now; the views of an earlier build were hidden and
    // wait to be deleted.
    template <typename T> static T* child(QWidget* page, const char* name) {
        for (T* found : page->findChildren<T*>(QString::fromLatin1(name))) {
            // A view not yet shown is hidden as well, so isHidden() alone would skip a new build.
            // The explicit show/hide attribute tells them apart: it is set once show() or hide()
            // was called, so hidden and explicit together mean put away.
            const bool retired =
                found->isHidden() && found->testAttribute(Qt::WA_WState_ExplicitShowHide);
            if (!retired)
                return found;
        }
        return nullptr;
    }

    // child() once it is on screen (a new build's views show after the current event).
    template <typename T> static T* shown(QWidget* page, const char* name) {
        // The lookup is repeated on each try because a rebuild may replace the view during the
        // wait. After a timeout the result is null or a view that is not visible yet.
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = child<T>(page, name)) && found->isVisible(); },
                              2000);
        return found;
    }

private slots:
    void init() {
        // Comes first, since the locale model and the registry entries set below would otherwise
        // be exposed to the reset.
        test::resetProcessState();
        test::pretendScreenUp();
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en_US")));
        loader = std::make_shared<test::HeldLoader>();
        registry().replaceSingleton<LocaleContentLoader>(loader);
        opener = std::make_shared<test::RecordingOpener>();
        registry().replaceSingleton<LinkOpener>(opener);
        analytics = std::make_shared<test::RecordingAnalytics>();
        registry().replaceSingleton<AnalyticsService>(analytics);
        ui = std::make_unique<test::UiRoot>();
    }

    void cleanup() {
        // A failed check returns from the test before its "delete page", so the page may still be
        // alive here. Destroying the root first takes such a page with it, before the process
        // state is reset.
        ui.reset();
        registry().replaceSingleton<HomeContent>(nullptr);
        test::resetProcessState();
    }

    // The expected widths follow from gaps of 8 between columns: at 400 wide, 7 columns have 6
    // gaps, so (400 - 48) / 7. At 200, 5 columns leave (200 - 32) / 5 = 33.6.
    void featuredGridGeometry_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("tileWidth");
        QTest::newRow("400") << 400.0 << 7 << (400.0 - 48) / 7;
        QTest::newRow("200, the minimum of five") << 200.0 << 5 << 33.6;
        QTest::newRow("300, six fit, one fewer") << 300.0 << 5 << (300.0 - 32) / 5;
        QTest::newRow("549") << 549.0 << 9 << (549.0 - 64) / 9;
    }
    void featuredGridGeometry() {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QFETCH(qreal, tileWidth);
        QCOMPARE(featuredGridColumns(width), columns);
        QVERIFY(qAbs(featuredTileWidth(width) - tileWidth) < 1e-9);
    }

    void categoryLabelsAlignOnceMeasured_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("alignment");
        // A null string stands for a missing setting; the test then leaves the config untouched
        // instead of storing an empty value.
        QTest::newRow("not configured") << QString() << int(Qt::AlignRight);
        QTest::newRow("center") << "center" << int(Qt::AlignHCenter);
        QTest::newRow("start") << "start" << int(Qt::AlignLeft);
        QTest::newRow("end") << "end" << int(Qt::AlignRight);
        QTest::newRow("justify") << "justify" << int(Qt::AlignLeft);
        QTest::newRow("unknown: the button's own") << "middle" << int(Qt::AlignHCenter);
    }
    void categoryLabelsAlignOnceMeasured() {
        QFETCH(QString, setting);
        QFETCH(int, alignment);
        if (!setting.isNull())
            appGlobals().remoteConfig["top_sites_categories_align"] = toStd(setting);
        TopSiteCategoryList list({QStringLiteral("featured"), QStringLiteral("news")},
                                 QStringLiteral("featured"));
        QVERIFY(!list.isMeasured());
        // Holds for each row: until the list is measured its labels align right, whatever the
        // config says. The configured alignment counts only after the list has been sized, shown
        // and measured.
        QCOMPARE(int(list.labelAlignment()), int(Qt::AlignRight));
        list.resize(120, 300);
        list.show();
        QVERIFY(QTest::qWaitFor([&] { return list.isMeasured(); }, 1000));
        QCOMPARE(int(list.labelAlignment()), alignment);
    }

    void categoriesSwitchBetweenTilesAndCards() {
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        TopSitesPage* page = open(false);
        auto* list = child<TopSiteCategoryList>(page, "topSiteCategories");
        QVERIFY(list);
        // A name with a translation shows it; one without shows itself.
        QCOMPARE(buttonTexts(list->buttons()), (QStringList{"Featured", "news"}));
        // findChildren() counts retired views too, unlike child(), so this and the card count
        // below hold only while no earlier build's views are waiting to be deleted.
        QCOMPARE(page->findChildren<TopSiteTile*>().size(), 6);
        QVERIFY(page->findChildren<TopSiteCard*>().isEmpty());
        // Normal mode: no countdown, no stay-open row, the route's label.
        QVERIFY(!page->countdown());
        QVERIFY(!child<QCheckBox>(page, "topSitesStayOpen"));
        QCOMPARE(child<QCheckBox>(page, "topSitesShowOnConnect")->text(),
                 translate(QStringLiteral("not_show_sites_again_on_connect")));
        // No openable "top_sites" link: no button for more.
        QVERIFY(!child<QPushButton>(page, "topSitesMore"));
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("top_sites_featured")));

        QVERIFY(userClick(list->buttons()[1]));
        // Waits for exactly two cards, one for each news entry; the one without a link gets a card
        // as well.
        QVERIFY(QTest::qWaitFor([page] { return page->findChildren<TopSiteCard*>().size() == 2; },
                                2000));
        QCOMPARE(page->selectedCategory(), QStringLiteral("news"));
        QTest::qWait(30);
        const auto cards = page->findChildren<TopSiteCard*>();
        QVERIFY(cards[0]->body()->toPlainText().contains(QStringLiteral("briefly")));
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("top_sites_cards")));

        // The card without a link is clicked first. If it opened something, the exact list
        // compared below would hold an extra entry.
        QVERIFY(userClick(cards[1]));
        QVERIFY(userClick(cards[0]));
        QVERIFY(QTest::qWaitFor([this] { return !opener->opened.isEmpty(); }, 2000));
        // A second link would open within this.
        QTest::qWait(30);
        // The recorder writes each opening as the link, a bar and the label passed with it, so one
        // string checks both.
        QCOMPARE(opener->opened,
                 QStringList{"https://news.tesk.invalid/world|launch_url_top_site"});
        delete page;
    }

    // Server texts read as they stand: a category's or a translation's "&" marks no shortcut key,
    // and a title that looks like markup shows its characters.
    void remoteTextsShowAsTheyStand() {
        Json categories = sitesFixture();
        categories["featured"][0]["title"] = "<img src=file:///etc/passwd>";
        // Added after the other two, so the test expects its button third, at index 2.
        categories["Q&A"] =
            Json::array({{{"title", "<b>x</b>"}, {"field_links", "https://qa.tesk.invalid/"}}});
        localeModelOf()->topSitesByLanguage["en"] = categories;
        const QString switchLabel = QStringLiteral("Sites & more: not after connecting");
        // The remote text has to be in place before open() builds the switch that shows it.
        QVERIFY(test::fetchRemoteTexts(
            {{QStringLiteral("not_show_sites_again_on_connect"), switchLabel}}));
        TopSitesPage* page = open(false);
        auto* tileTitle = page->findChildren<TopSiteTile*>()[0]->findChild<QLabel*>(
            QStringLiteral("topSiteTitle"));
        QCOMPARE(shownText(tileTitle), QStringLiteral("<img src=file:///etc/passwd>"));
        auto* showBox = child<QCheckBox>(page, "topSitesShowOnConnect");
        QCOMPARE(shownText(showBox), switchLabel);
        // shownText() compares what a reader sees, while this looks at the raw text for a
        // shortcut. Both are needed, since a lone "&" would vanish from the label and become a
        // key.
        QVERIFY(QKeySequence::mnemonic(showBox->text()).isEmpty());

        QPushButton* qa = child<TopSiteCategoryList>(page, "topSiteCategories")->buttons()[2];
        QCOMPARE(shownText(qa), QStringLiteral("Q&A"));
        // Qt reads "Q&A" in a button's text as the shortcut Alt+A, while a doubled "&" is drawn as
        // one character and gives no shortcut.
        QVERIFY(QKeySequence::mnemonic(qa->text()).isEmpty());
        QVERIFY(userClick(qa));
        QVERIFY(QTest::qWaitFor([page] { return page->findChildren<TopSiteCard*>().size() == 1; },
                                2000));
        auto* cardTitle = page->findChildren<TopSiteCard*>()[0]->findChild<QLabel*>(
            QStringLiteral("topSiteTitle"));
        QCOMPARE(shownText(cardTitle), QStringLiteral("<b>x</b>"));
        delete page;
    }

    void logosComeThroughTheCache_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void logosComeThroughTheCache() {
        QFETCH(QString, word);
        test::useBrand(word);
        // The brand has to be chosen before this root is made. The assignment destroys the root
        // from init(), so pages must be opened after it.
        ui = std::make_unique<test::UiRoot>(); // with the brand's theme
        // Lives until the end of the function, so it outlasts the page, which is deleted before
        // that.
        test::PictureService pictures;
        QVERIFY(pictures.start());
        Json categories = sitesFixture();
        const QString base = pictures.pictureBase();
        categories["featured"][0]["field_logo"] = toStd(base + "images/sites/news.png");
        categories["featured"][1]["field_logo"] = toStd(base + "en/sites/video.png");
        // A logo that fails leaves its box empty.
        categories["featured"][2]["field_logo"] = toStd(base + "images/sites/none.png");
        localeModelOf()->topSitesByLanguage["en"] = categories;
        TopSitesPage* page = open(false);
        QVERIFY(QTest::qWaitFor(
            [page] {
                const auto logos = page->findChildren<CachedPicture*>();
                // none_of is true for an empty list, so the first condition keeps the wait from
                // ending before there are any logos. A failed logo must stop loading too, or the
                // wait runs out.
                return !logos.isEmpty() && std::none_of(logos.begin(), logos.end(), [](auto* logo) {
                    return logo->isLoading();
                });
            },
            5000));
        const auto tiles = page->findChildren<TopSiteTile*>();
        QVERIFY(!tiles[0]->findChild<CachedPicture*>()->image().isNull());
        QVERIFY(tiles[2]->findChild<CachedPicture*>()->image().isNull());
        QTest::qWait(350); // the fade
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("top_sites_logos-") + word));
        delete page;
        test::useBrand(QStringLiteral("tesk"));
    }

    void tilesOpenTheirSites() {
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        TopSitesPage* page = open(false);
        // Index 2 is "Maps" in the fixture's order; its link ends in the same name, so the opened
        // address shows which tile was clicked.
        TopSiteTile* tile = page->findChildren<TopSiteTile*>()[2];
        QCOMPARE(tile->title(), QStringLiteral("Maps"));
        QVERIFY(userClick(tile));
        QVERIFY(QTest::qWaitFor([this] { return !opener->opened.isEmpty(); }, 2000));
        QCOMPARE(opener->opened,
                 QStringList{"https://sites.tesk.invalid/Maps|launch_url_top_site"});
        delete page;
    }

    // The page does not fall back to another category: "news" still has two entries, yet neither
    // tiles nor cards appear until a category is picked.
    void withoutFeaturedTheRightSideStaysEmpty() {
        Json categories = sitesFixture();
        categories.erase("featured");
        localeModelOf()->topSitesByLanguage["en"] = categories;
        TopSitesPage* page = open(false);
        QVERIFY(child<TopSiteCategoryList>(page, "topSiteCategories"));
        QVERIFY(page->findChildren<TopSiteTile*>().isEmpty());
        QVERIFY(page->findChildren<TopSiteCard*>().isEmpty());
        delete page;
    }

    void showOnConnectSwitchToggles() {
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        TopSitesPage* page = open(false);
        QVERIFY(page->showsOnConnect());
        // The box says "not again", so it is the reverse of the state: unchecked while
        // showsOnConnect() is true, checked once it is false.
        QVERIFY(!child<QCheckBox>(page, "topSitesShowOnConnect")->isChecked());
        QVERIFY(userClick(child<QCheckBox>(page, "topSitesShowOnConnect")));
        QVERIFY(!page->showsOnConnect());
        QVERIFY(QTest::qWaitFor(
            [page] {
                // Toggling builds the views anew, so the box is looked up on each try instead of
                // being kept from before the click.
                auto* box = child<QCheckBox>(page, "topSitesShowOnConnect");
                return box && box->isChecked();
            },
            2000));
        QCOMPARE(currentPreferences()->getBoolPreference(QStringLiteral("showSitesOnConnect")),
                 std::optional<bool>(false));
        // The box of the new build must be on screen before it can take a click, hence shown() and
        // not child().
        QVERIFY(userClick(shown<QCheckBox>(page, "topSitesShowOnConnect")));
        QVERIFY(page->showsOnConnect());
        QCOMPARE(currentPreferences()->getBoolPreference(QStringLiteral("showSitesOnConnect")),
                 std::optional<bool>(true));
        QVERIFY(QTest::qWaitFor([this] { return analytics->events.size() == 2; }, 2000));
        // The event carries the new showsOnConnect() value, not the box's state: the first click
        // checks the box and reports false.
        QVERIFY(analytics->events[0].second == (Json{{"value", false}}));
        delete page;
    }

    void afterConnectCountsDownAndCloses() {
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        // Released before the sheet is opened, so the page's load is not held; open() is not used
        // here because the sheet creates the page itself.
        loader->release.complete();
        detach(showTopSitesSheet());
        TopSitesPage* page = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (page = ui->root->findChild<TopSitesPage*>()) && page->isVisible(); },
            2000));
        QVERIFY(QTest::qWaitFor([page] { return !page->isLoading(); }, 2000));
        QCOMPARE(page->countdown(), std::optional<int>(30));
        QCOMPARE(child<QCheckBox>(page, "topSitesShowOnConnect")->text(),
                 translate(QStringLiteral("not_show_sites_again")));
        auto* timer = page->findChild<QTimer*>();
        QVERIFY(timer && timer->isActive());
        tick(timer);
        // One tick takes the count from 30 to 29. No event loop runs between the tick and this
        // check, so a real timeout cannot lower it further.
        QCOMPARE(child<QLabel>(page, "topSitesSeconds")->text(),
                 translate(QStringLiteral("seconds_till_dismiss"), std::nullopt,
                           {{QStringLiteral("seconds"), QStringLiteral("29")},
                            {QStringLiteral("second_unit"), translate("second_unit")}}));
        // The sheet enters with a transition; the picture and the clicks wait until it has
        // arrived.
        QTRY_VERIFY(test::topDialogEntered());
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("top_sites_after_connect")));

        // Staying open stops the count; letting go starts it again from 30.
        QVERIFY(userClick(child<QCheckBox>(page, "topSitesStayOpen")));
        QVERIFY(!page->countdown());
        QVERIFY(child<QLabel>(page, "topSitesSeconds")->text().isEmpty());
        QCOMPARE(currentPreferences()->getBoolPreference(QStringLiteral("sitesStayOpen")),
                 std::optional<bool>(true));
        QVERIFY(userClick(shown<QCheckBox>(page, "topSitesStayOpen")));
        QCOMPARE(page->countdown(), std::optional<int>(30));

        // 30 down to 0 is shown; the tick after 0 closes the sheet.
        QPointer<TopSitesPage> alive(page);
        // Thirty ticks take 30 to 0 without returning to the event loop, so no real timeout adds
        // to them. The timer is looked up on each pass, as a restarted count need not use the
        // earlier one.
        for (int i = 0; i < 30; ++i)
            tick(page->findChild<QTimer*>());
        QCOMPARE(page->countdown(), std::optional<int>(0));
        // Reaching 0 alone leaves the sheet open; the thirty-first tick below closes it.
        QCOMPARE(ui->host->openCount(), 1);
        tick(page->findChild<QTimer*>());
        QVERIFY(QTest::qWaitFor([this] { return ui->host->openCount() == 0; }, 2000));
        // The QPointer turns null when the page is destroyed, so this checks that closing the
        // sheet also deletes its page, not just that the host lets go of it.
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
    }

    // The sheet over the home screen closes with a button in sight, also while it stays open;
    // the screen opened by its route goes back as other screens do and has no such button.
    void theSheetClosesWithItsOwnButton() {
        // Stored before the sheet opens, so the page starts without a countdown and the sheet can
        // close only through the button.
        detach(currentPreferences()->setPreference(QStringLiteral("sitesStayOpen"), true));
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        loader->release.complete();
        bool closed = false;
        // The flag is set when the sheet's task finishes, so the wait below covers both the caller
        // being told and the host having no open sheet.
        showTopSitesSheet().then([&] { closed = true; });
        TopSitesPage* page = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (page = ui->root->findChild<TopSitesPage*>()) && page->isVisible(); },
            2000));
        QTRY_VERIFY(test::topDialogEntered());
        QVERIFY(!page->countdown());
        auto* close = child<QWidget>(page, "topSitesClose");
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->toolTip(), translate(QStringLiteral("close")));
        QVERIFY(userClick(close));
        QVERIFY(QTest::qWaitFor([&] { return closed && ui->host->openCount() == 0; }, 2000));

        // The release was completed earlier in this test and open() completes it again, so the
        // held loader has to accept a repeated completion.
        TopSitesPage* routed = open(false);
        QVERIFY(!child<QWidget>(routed, "topSitesClose"));
        delete routed;
    }

    // No sites are stored for the language here, so the stay-open box and the seconds label must
    // be present on a page without categories as well.
    void storedStayOpenStartsWithoutACountdown() {
        detach(currentPreferences()->setPreference(QStringLiteral("sitesStayOpen"), true));
        TopSitesPage* page = open(true);
        QVERIFY(page->staysOpen());
        QVERIFY(!page->countdown());
        QVERIFY(child<QLabel>(page, "topSitesSeconds")->text().isEmpty());
        QVERIFY(child<QCheckBox>(page, "topSitesStayOpen")->isChecked());
        delete page;
    }

    void emptyLanguageOffersAForcedReload() {
        TopSitesPage* page = open(false);
        QVERIFY(child<QLabel>(page, "topSitesEmpty"));
        // open() has already completed the old release, so a reload would end at once. A new one
        // holds it, which makes the loading state visible to the wait below.
        loader->release = Completer<>();
        QVERIFY(userClick(child<QPushButton>(page, "topSitesRefresh")));
        QVERIFY(QTest::qWaitFor([page] { return page->isLoading(); }, 2000));
        // Only the reload asked for by the button is counted as forced; the load made on opening
        // is not.
        QCOMPARE(loader->forced, 1);
        // Stored while the reload is held, so the page must read the model again when the load
        // ends, not reuse what it found on opening.
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        loader->release.complete();
        QVERIFY(QTest::qWaitFor([page] { return !page->isLoading(); }, 2000));
        QVERIFY(!child<QLabel>(page, "topSitesEmpty"));
        QCOMPARE(page->findChildren<TopSiteTile*>().size(), 6);
        delete page;
    }

    // Ads that arrive after the screen opened show in its header.
    void headerAdFollowsTheAds() {
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        auto ads = std::make_shared<OneHeaderAd>();
        registry().replaceSingleton<HomeContent>(ads);
        TopSitesPage* page = open(false);
        QVERIFY(!child<QLabel>(page, "headerAdView"));
        ads->ad = Json{{"title", "A header ad"}};
        emit adRegistry().changed();
        QTRY_VERIFY(child<QLabel>(page, "headerAdView"));
        QCOMPARE(child<QLabel>(page, "headerAdView")->text(), QStringLiteral("A header ad"));
        delete page;
    }

    void moreButtonAndHeaderAd() {
        localeModelOf()->topSitesByLanguage["en"] = sitesFixture();
        appGlobals().remoteConfig["top_sites"] = "https://sites.tesk.invalid/all";
        // The button needs both the configured link and an opener that can launch it. With the
        // link missing, as in categoriesSwitchBetweenTilesAndCards, there is no button.
        opener->launchable << QStringLiteral("https://sites.tesk.invalid/all");
        auto ads = std::make_shared<OneHeaderAd>();
        ads->ad = Json{{"title", "A header ad"}};
        registry().replaceSingleton<HomeContent>(ads);
        TopSitesPage* page = open(false);
        QVERIFY(QTest::qWaitFor([page] { return child<QPushButton>(page, "topSitesMore"); }, 2000));
        auto* ad = child<QLabel>(page, "headerAdView");
        QVERIFY(ad && ad->isVisible());
        QCOMPARE(ad->text(), QStringLiteral("A header ad"));
        // A rebuild that picks the same ad keeps its view; another ad takes its place.
        page->setShowSitesOnConnect(true);
        // The setter serves here as a way to cause a rebuild. The check follows directly, so the
        // rebuild has to happen within the call; an equal pointer means updateAdView() accepted
        // the view.
        QCOMPARE(child<QLabel>(page, "headerAdView"), ad);
        ads->ad = Json{{"title", "Another ad"}};
        page->setShowSitesOnConnect(false);
        // The title differs, so updateAdView() returns false and buildAdView() makes a new label;
        // child() passes over the old one once it is hidden.
        QVERIFY(child<QLabel>(page, "headerAdView") != ad);
        QCOMPARE(child<QLabel>(page, "headerAdView")->text(), QStringLiteral("Another ad"));
        QVERIFY(userClick(child<QPushButton>(page, "topSitesMore")));
        QVERIFY(QTest::qWaitFor([this] { return !opener->opened.isEmpty(); }, 2000));
        QCOMPARE(opener->opened,
                 QStringList{"https://sites.tesk.invalid/all|launch_url_top_site_more"});
        delete page;
    }
};

// The class has Q_OBJECT in a source file, so its meta-object code is included at the end, where
// the class is already defined.
TESK_TEST(TopSitesPageTest)
#include "tst_top_sites_page.moc"
