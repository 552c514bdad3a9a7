/*
 * Checks the tours of a page from two sides: how their records are cleaned, merged and remembered,
 * and how the overlay shows them over a root view. Raw records pass through normaliseTourRecord
 * into tourRegistry(), buildTourForPage joins what a page has pending, and markTourShown writes
 * the ids into the "tours" preference that readShownTours reads back. The overlay tests start
 * showTourForPage detached and then wait for the widget, since they have to press its controls
 * while it is up. Registry, preferences and globals belong to the process, so both classes reset
 * them before and after a test.
 */
#include "api/image_cache.h"
#include "content/ad_registry.h"
#include "content/screens/ad_view.h"
#include "content/screens/tour_overlay.h"
#include "content/tour_registry.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/service_registry.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"

#include "api/api_fixture.h"
#include "support/fake_web_contents.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QFloat16>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::userClick;

namespace {

// The tour records and the ad in overlaysTakeTurns share this "|" separated list as their target.
const char* kEveryone = "anonymous|guest|new|free|free_purchased|vip";

// Builds a record in its raw form, before normaliseTourRecord: pages and pictures are single
// strings joined by "|", and a configuration in extra is JSON held as text.
Json tourRecord(const std::string& nid, const std::string& pages, const std::string& medias,
                Json extra = Json::object()) {
    Json record = Json::object();
    record["nid"] = nid;
    record["field_app_page"] = pages;
    record["field_target"] = kEveryone;
    record["field_medias"] = medias;
    // Extras are written last, so a key such as "field_medias" in extra would replace the value
    // set above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record[it.key()] = it.value();
    return record;
}

// Files what survives normalisation under the current language. A dropped record vanishes silently
// here, so a test with a mistyped record sees a page without a tour, not an error.
void fileTours(const QList<Json>& records) {
    QList<Json> kept;
    for (const Json& record : records) {
        if (std::optional<Json> tour = normaliseTourRecord(record))
            kept << *tour;
    }
    // File first, complete second: completing toursLoaded() is what lets a waiting showTourForPage
    // go on, and it must find the tours in place by then.
    tourRegistry().fileTours(appGlobals().currentLanguage, kept);
    tourRegistry().toursLoaded().complete();
}

// Tour A on "home" with two pictures and a grey half shadow, tour B on "home" with one.
void fileTwoHomeTours(const QString& base = {}) {
    const std::string a = toStd(base) + "/proxy/web-content/images/tour/connect.png";
    const std::string b = toStd(base) + "/proxy/web-content/en/tour/regions.png";
    // The list for A names connect.png twice and ends in "|". Normalisation drops the repeat and
    // the empty part, so A has two steps and the whole series three. With an empty base the
    // addresses are bare paths; shots() passes the address of a running service so that the
    // pictures can be fetched.
    fileTours({tourRecord("A", "home", a + "|" + b + "|" + a + "|",
                          {{"field_extra_config",
                            "{\"backgroundColor\": 4284900966, \"backgroundOpacity\": \"0.5\","
                            " \"fit\": \"contain\", \"contentPosition\": {\"top\": 60, "
                            "\"left\": 20, \"right\": 20, \"bottom\": 140}}"}}),
               tourRecord("B", "home", b,
                          {{"field_extra_config", "{\"backgroundOpacity\": 0.2, \"fit\": "
                                                  "\"stretch\"}"}})});
}

// The record is kept by page. A page with no entry falls back to an empty array and gives an empty
// list.
QStringList shownOn(const QString& page) {
    QStringList nids;
    for (const Json& nid : readShownTours().value(toStd(page), Json::array()))
        nids << fromStd(nid.get<std::string>());
    return nids;
}

} // namespace

// Tours load by page, merge what a page has pending into one series, place their parts by
// their configuration and count as shown once skipped or finished.
class TourRegistryTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetProcessState(); }
    void cleanup() { test::resetProcessState(); }

    // A record without an id, with an empty id or meant for another app gives no value, which is
    // why fileTours can filter on the optional.
    void recordsAreKeptOrDropped() {
        QVERIFY(!normaliseTourRecord({{"field_app_page", "home"}}));
        QVERIFY(!normaliseTourRecord({{"nid", ""}, {"field_app_page", "home"}}));
        QVERIFY(!normaliseTourRecord(tourRecord("1", "home", "a.png", {{"field_apps", "other"}})));
        // Flaws in the other fields do not cost the record: "home||store" gives two pages, three
        // picture entries with one repeat give two, markup leaves the label, and a configuration
        // that is not JSON becomes an empty map.
        const std::optional<Json> tour = normaliseTourRecord(tourRecord(
            "1", "home||store",
            "https://x.invalid/a.png||https://x.invalid/a.png|"
            "https://x.invalid/b.png",
            {{"field_next_step_label", "<b>Go</b> on"}, {"field_extra_config", "not json"}}));
        QVERIFY(tour);
        QCOMPARE((*tour)["field_app_page"], Json::array({"home", "store"}));
        QCOMPARE((*tour)["field_medias"],
                 Json::array({"https://x.invalid/a.png", "https://x.invalid/b.png"}));
        QCOMPARE(jsonString(*tour, "field_next_step_label"), QStringLiteral("Go on"));
        QCOMPARE((*tour)["field_extra_config"], Json::object());
    }

    // Two pending tours make one series of three steps; the steps take their own tour's
    // configuration, an unknown fit is cover.
    void pendingToursMergeIntoOneSeries() {
        fileTwoHomeTours();
        const Json merged = tourRegistry().buildTourForPage("home");
        QCOMPARE(merged["nids"], Json::array({"A", "B"}));
        QCOMPARE(merged["medias"].size(), std::size_t(3));
        // One entry for each step, naming the configuration it uses: steps 0 and 1 come from A
        // (index 0), step 2 from B (index 1). Its length must match "medias".
        QCOMPARE(merged["configIndexList"], Json::array({0, 0, 1}));
        QVERIFY(!merged.contains("field_medias"));
        const QList<TourStep> steps = buildTourSteps(merged);
        QCOMPARE(steps.size(), 3);
        QCOMPARE(steps[0].fit, QStringLiteral("contain"));
        // 4284900966 is 0xFF666666, an opaque grey written as a decimal ARGB number.
        QCOMPARE(steps[1].colour, QColor::fromRgba(4284900966u));
        QCOMPARE(steps[2].fit, QStringLiteral("cover"));
        // B names no colour and gets opaque black. Its backgroundOpacity of 0.2 is not mixed into
        // the colour's alpha.
        QCOMPARE(steps[2].colour, QColor::fromRgba(0xFF000000));
        QCOMPARE(*steps[0].content.left, 20.0);
        QVERIFY(tourRegistry().pageHasPendingTour("home"));
        QVERIFY(!tourRegistry().pageHasPendingTour("store"));

        // The merged tour carries both ids, so marking it once settles A and B together for this
        // page.
        markTourShown("home", merged);
        QCOMPARE(shownOn("home"), (QStringList{"A", "B"}));
        QVERIFY(!tourRegistry().pageHasPendingTour("home"));
        // The "toursReset" action removes the preference: every tour is pending again.
        QVERIFY(test::awaitTask(currentPreferences()->removePreference(QStringLiteral("tours"))));
        QVERIFY(tourRegistry().pageHasPendingTour("home"));
    }

    // Covers text that does not parse and a stored value that is no text at all. Both must read as
    // an empty map, because callers such as shownOn look up pages in the result directly.
    void unreadableShownRecordCountsAsEmpty() {
        QVERIFY(test::awaitTask(currentPreferences()->setPreference("tours", "{not json")));
        QCOMPARE(readShownTours(), Json::object());
        QVERIFY(test::awaitTask(currentPreferences()->setPreference("tours", 7)));
        QCOMPARE(readShownTours(), Json::object());
    }

    // The expected text lists the sides that are set, as a letter and a number: t, b, l, r, then a
    // for the alignment. A side that is missing from the text must be unset, which is not the same
    // as 0.
    void positionsFromTheConfiguration_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("expected");
        // An empty map takes all four defaults. Once a side is given, as in the next row, the
        // unnamed ones stay unset, except that top becomes 0 when neither top nor bottom is given:
        // left 20 gives "t0 l20", but bottom 12.5 gives just "b12.5".
        QTest::newRow("content, empty map") << "content" << Json::object() << "t0 b0 l0 r0";
        QTest::newRow("content, left only") << "content" << Json{{"left", 20}} << "t0 l20";
        QTest::newRow("content, text number") << "content" << Json{{"bottom", "12.5"}} << "b12.5";
        QTest::newRow("content, infinite left")
            << "content" << Json{{"left", "inf"}, {"right", 4}} << "t0 r4";
        // Both values are unusable, yet the map is not empty, so the result is "t0" and not the
        // four defaults of the first row.
        QTest::newRow("content, left past any screen")
            << "content" << Json{{"left", 1e12}, {"bottom", "nan"}} << "t0";
        // The alignment follows the smaller inset: 300 from the left and 10 from the right lies
        // near the right edge, so a1. The next row swaps the numbers and gets a-1.
        QTest::newRow("skip, left beyond right")
            << "skip" << Json{{"left", 300}, {"right", 10}} << "t0 l300 r10 a1";
        QTest::newRow("skip, right beyond left")
            << "skip" << Json{{"left", 10}, {"right", 300}} << "t0 l10 r300 a-1";
        QTest::newRow("skip, right only") << "skip" << Json{{"right", 8}} << "t0 r8 a1";
        QTest::newRow("skip, missing") << "skip" << Json() << "t0 r0 a1";
        // An explicit "center" gives 0 and no horizontal side is filled in, unlike the missing
        // value above, which falls back to right 0.
        QTest::newRow("skip, centred")
            << "skip" << Json{{"align", "center"}, {"top", 4}} << "t4 a0";
        QTest::newRow("controls, missing") << "controls" << Json() << "b0";
        // A given top replaces the default bottom. Having both would pin the controls to two
        // edges.
        QTest::newRow("controls, top") << "controls" << Json{{"top", 30}} << "t30";
    }
    // The three kinds differ in their defaults, in the vertical side they fall back to and in
    // whether an alignment is worked out, so the arguments here are part of what the rows check.
    void positionsFromTheConfiguration() {
        QFETCH(QString, kind);
        QFETCH(Json, value);
        QFETCH(QString, expected);
        TourPosition position;
        if (kind == QLatin1String("content"))
            position =
                parseTourPosition(value, {{"top", 0}, {"bottom", 0}, {"left", 0}, {"right", 0}});
        else if (kind == QLatin1String("skip"))
            position = parseTourPosition(value, {{"top", 0}, {"right", 0}}, "top", true);
        else
            position = parseTourPosition(value, {{"bottom", 0}}, "bottom");
        QStringList parts;
        // Unset sides are left out instead of printed as 0, which keeps "t0" and "t0 r0" apart.
        const auto add = [&](const char* name, std::optional<double> side) {
            if (side)
                parts << QLatin1String(name) + QString::number(*side);
        };
        add("t", position.top);
        add("b", position.bottom);
        add("l", position.left);
        add("r", position.right);
        if (position.align)
            parts << u'a' + QString::number(*position.align);
        QCOMPARE(parts.join(u' '), expected);
    }
};

// The coach-mark overlay over the root view: once per page, steered by mouse and keys, after
// what covers the screen before it.
class TourOverlayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiRoot> ui;
    // Started by shots() alone, which needs real pictures; the other tests do without a server.
    std::unique_ptr<test::FakeService> service;
    // Folder behind the ImageCache that init() registers. It has to outlast the cache, so
    // cleanup() drops it last.
    std::unique_ptr<QTemporaryDir> images;

    // Gives null when no overlay turns up within two seconds, so callers check the result before
    // using it. The overlay is looked up again after the short wait, not remembered from before
    // it.
    TourOverlay* waitForTour() {
        (void)QTest::qWaitFor([] { return currentTourOverlay() != nullptr; }, 2000);
        // The overlay places its controls from the event loop; the tests press them.
        QTest::qWait(10);
        return currentTourOverlay();
    }

    // Sends a release with no press before it, so the overlay's key handling has to hang on the
    // release. The widget passed in should be the one that has the focus.
    void release(QWidget* widget, Qt::Key key) {
        QTest::keyRelease(widget, key);
        // The overlay steps from the event loop.
        QTest::qWait(5);
    }

private slots:
    // The reset comes first because it would undo the screen, brand and cache set after it. The
    // cache gets a new folder, so no picture is left over from an earlier test.
    void init() {
        test::resetProcessState();
        test::pretendScreenUp();
        test::useBrand(QStringLiteral("velmora"));
        images = std::make_unique<QTemporaryDir>();
        registry().replaceSingleton(std::make_shared<ImageCache>(images->path()));
        ui = std::make_unique<test::UiRoot>();
        // hasFocus() is false for widgets in an inactive window, and the arrow key checks depend
        // on it.
        ui->root->activateWindow();
        (void)QTest::qWaitForWindowActive(ui->root.get());
    }
    void cleanup() {
        // Overlays go before the root view they cover. Deleting null does nothing, so a test that
        // ended without a tour needs no special case.
        delete currentTourOverlay();
        for (AdView* view : overlayAdViews())
            delete view;
        ui.reset();
        service.reset();
        test::resetProcessState();
        images.reset();
    }

    // Next and previous by mouse, the arrows move the focus, the last step closes, and the
    // page does not show the tour again.
    void tourShowsOncePerPage() {
        fileTwoHomeTours();
        // Detached, not awaited: the steps below have to be pressed while the tour is still up.
        detach(showTourForPage("home"));
        TourOverlay* tour = waitForTour();
        QVERIFY(tour);
        QVERIFY(tourRegistry().tourOnScreen);
        QCOMPARE(tour->geometry(), ui->root->rect());
        QCOMPARE(tour->shadowOpacity(), 0.5);
        QCOMPARE(tour->stepCount(), 3);
        QVERIFY(!tour->previousButton());
        QCOMPARE(tour->forwardButton()->text(), translate("tours_next"));
        // The picture fills what A's insets leave free. In a view of 420 by 720 that is 420 - 20 -
        // 20 = 380 wide and 720 - 60 - 140 = 520 high, starting at (20, 60).
        QCOMPARE(tour->picture()->geometry(), QRect(20, 60, 380, 520));

        QVERIFY(userClick(tour->forwardButton()));
        QCOMPARE(tour->stepIndex(), 1);
        QVERIFY(tour->previousButton()->isVisible());
        QCOMPARE(tour->previousButton()->text(), translate("tours_prev"));
        release(tour->forwardButton(), Qt::Key_Left);
        QVERIFY(tour->previousButton()->hasFocus());
        release(tour->previousButton(), Qt::Key_Right);
        QVERIFY(tour->forwardButton()->hasFocus());
        release(tour->forwardButton(), Qt::Key_Up);
        QVERIFY(tour->skipControl()->hasFocus());
        release(tour->skipControl(), Qt::Key_Down);
        QVERIFY(tour->forwardButton()->hasFocus());
        QVERIFY(userClick(tour->previousButton()));
        QCOMPARE(tour->stepIndex(), 0);

        QVERIFY(userClick(tour->forwardButton()));
        QVERIFY(userClick(tour->forwardButton()));
        QCOMPARE(tour->stepIndex(), 2);
        QCOMPARE(tour->forwardButton()->text(), translate("tours_close"));
        // The overlay deletes itself after the last step, so tour dangles from then on. The
        // guarded pointer turns null and can be polled.
        QPointer<TourOverlay> watch(tour);
        QVERIFY(userClick(tour->forwardButton()));
        QVERIFY(QTest::qWaitFor([&] { return !watch; }, 1000));
        QVERIFY(!tourRegistry().tourOnScreen);
        QCOMPARE(shownOn("home"), (QStringList{"A", "B"}));

        // Both ids are now recorded for "home", so nothing is pending and this call must end
        // without an overlay.
        detach(showTourForPage("home"));
        // A tour would show within this.
        QTest::qWait(50);
        QVERIFY(!currentTourOverlay());
    }

    // "Go Back" skips from any control and counts as shown; the same tour on another page is
    // shown there once more.
    void skipRecordsTheTour() {
        fileTours({tourRecord("C", "home|store", "https://x.invalid/c.png")});
        detach(showTourForPage("home"));
        TourOverlay* tour = waitForTour();
        QVERIFY(tour);
        QPointer<TourOverlay> watch(tour);
        release(tour->forwardButton(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !watch; }, 1000));
        // Recorded under "home" alone, which is why the same id still counts as pending on "store"
        // below.
        QCOMPARE(shownOn("home"), QStringList{"C"});
        QVERIFY(!tourRegistry().tourOnScreen);

        detach(showTourForPage("store"));
        tour = waitForTour();
        QVERIFY(tour);
        watch = tour;
        QVERIFY(userClick(tour->skipControl()));
        QVERIFY(QTest::qWaitFor([&] { return !watch; }, 1000));
        QCOMPARE(shownOn("store"), QStringList{"C"});
    }

    // Labels that start with "tours_" are translation keys; anything else is compared as it
    // stands.
    void nextPageNamesTheLastButton_data() {
        QTest::addColumn<QString>("nextPage");
        QTest::addColumn<QString>("label");
        QTest::newRow("the page itself") << "home"
                                         << "tours_close";
        QTest::newRow("a page without a tour") << "nodes"
                                               << "tours_close";
        QTest::newRow("a page with a tour") << "store"
                                            << "On to the store";
    }
    void nextPageNamesTheLastButton() {
        QFETCH(QString, nextPage);
        QFETCH(QString, label);
        // The custom label is present in all three rows, but it shows just when the next page is
        // another page with a tour of its own. Tour E exists to give "store" one.
        fileTours({tourRecord("D", "home", "https://x.invalid/d.png",
                              {{"field_next_step_page", toStd(nextPage)},
                               {"field_next_step_label", "On to the store"}}),
                   tourRecord("E", "store", "https://x.invalid/e.png")});
        detach(showTourForPage("home"));
        TourOverlay* tour = waitForTour();
        QVERIFY(tour);
        QCOMPARE(tour->forwardButton()->text(),
                 label.startsWith(QLatin1String("tours_")) ? translate(label) : label);
    }

    // One thing covers the screen at a time, in the order asked: an open dialog holds back the
    // overlay ad and the tour; once it closes the ad shows, and the tour once the ad has gone.
    void overlaysTakeTurns() {
        fileTours({tourRecord("F", "home", "https://x.invalid/f.png")});
        QList<Json> ads;
        ads << *normaliseAdRecord({{"title", "Offer"},
                                   {"field_type", "text"},
                                   {"body", "<p>Offer</p>"},
                                   {"field_region", "connect"},
                                   {"field_target", kEveryone}});
        adRegistry().fileAds(appGlobals().currentLanguage, ads);
        // The order of these three calls is the point: the dialog must be open before the ad is
        // asked for, and the ad before the tour.
        DialogHandle sheet = openDialog(new QLabel(QStringLiteral("A sheet")));
        detach(showAdForSlot("connect"));
        detach(showTourForPage("home"));
        // The ad and the tour would show within this.
        QTest::qWait(50);
        QVERIFY(overlayAdViews().isEmpty());
        QVERIFY(!currentTourOverlay());

        sheet.close();
        QVERIFY(QTest::qWaitFor([] { return !overlayAdViews().isEmpty(); }, 1000));
        QCOMPARE(overlayAdsOnScreen(), 1);
        // The tour would show within this.
        QTest::qWait(50);
        QVERIFY(!currentTourOverlay());
        // Waiting in line must not count as shown, or the tour would be lost when the ad goes.
        QVERIFY(tourRegistry().pageHasPendingTour("home"));

        // A tap lands on the ad on top, not on what it covers.
        AdView* ad = overlayAdViews().first();
        // childAt() returns the deepest child at a point, so the hit may be the ad or something
        // inside it. The point is first mapped from the ad to the root view, where the lookup
        // happens.
        const QPoint middle = ad->mapTo(ui->root.get(), ad->rect().center());
        QVERIFY(ad->isAncestorOf(ui->root->childAt(middle)) || ui->root->childAt(middle) == ad);

        // Removing the widget ends the ad's turn, and that alone must let the waiting tour
        // through.
        delete ad;
        QVERIFY(waitForTour());
        QVERIFY(tourRegistry().tourOnScreen);
    }

    // A tour asked for before the tours loaded shows once they have.
    void waitsForTheFirstLoad() {
        // No tours have been filed since the reset in init(), so the call waits on toursLoaded()
        // until fileTours completes it.
        detach(showTourForPage("home"));
        // A tour would show within this.
        QTest::qWait(20);
        QVERIFY(!currentTourOverlay());
        fileTours({tourRecord("G", "home", "https://x.invalid/g.png")});
        QVERIFY(waitForTour());
    }

    void shots_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    // Renders the second step once per brand, with real pictures, and checks that the button's
    // background follows the brand.
    void shots() {
        QFETCH(QString, brand);
        // Replaces the brand set by init(); this has to happen before the overlay is built with
        // its button styles.
        test::useBrand(brand);
        service = std::make_unique<test::FakeService>(
            test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        test::answerWebContentPictures(*service);
        fileTwoHomeTours(service->baseUrl());
        auto cache = registry().get<ImageCache>();
        const Json merged = tourRegistry().buildTourForPage("home");
        // Every picture is in the cache before the overlay opens, so the rendered shot does not
        // depend on how fast a download finishes.
        for (const Json& address : merged["medias"])
            QVERIFY(test::awaitTask(cache->precache(QUrl(fromStd(address.get<std::string>())))));
        detach(showTourForPage("home"));
        TourOverlay* tour = waitForTour();
        QVERIFY(tour);
        QVERIFY(userClick(tour->forwardButton()));
        QTest::qWait(30);
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("tour-step-") + brand));
        QCOMPARE(tour->forwardButton()->buttonStyle().background,
                 brand == QLatin1String("tesk") ? QColor::fromRgba(0xFFF8B500)
                                                : QColor::fromRgba(0xFF0EBA6C));
    }
};

// Both classes declare Q_OBJECT in a .cpp, so the .moc at the end has to be included after their
// definitions.
TESK_TEST(TourRegistryTest)
TESK_TEST(TourOverlayTest)
#include "tst_tours.moc"
