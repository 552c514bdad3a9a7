/*
 * Tests ads on their way from a feed record to the screen. Records built by adRecord go through
 * fileAds into the process-wide registry; a pick is taken from a slot there, and a view claims
 * that slot while it runs and frees it when it ends. The first class checks the registry without
 * widgets, the second runs overlays and banners with countdowns ticked by hand, and the third puts
 * a banner in the real home page. Registry, timing and configuration outlive a test, so each class
 * resets them before and after.
 */
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/host_lists.h"
#include "api/image_cache.h"
#include "api/refresh_bookkeeping.h"
#include "connection/app_context.h"
#include "connection/home_state.h"
#include "connection/screens/home_page.h"
#include "content/ad_registry.h"
#include "content/screens/ad_view.h"
#include "content/screens/ads_and_tours.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/home_content.h"
#include "ui/html_content_view.h"
#include "ui/link_opening.h"

#include "api/api_fixture.h"
#include "support/fake_web_contents.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/recording_parts.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QFloat16>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::userClick;

namespace {

// The target of records that do not set their own, broad enough that targeting stays out of the
// way in tests about other things.
const char* kEveryone = "anonymous|guest|new|free|free_purchased|vip";

// Builds a raw record as the feed would give it: a text ad for the slots in slotNames, which are
// separated by bars as in "launch|connect". The title doubles as the id, so records with different
// titles have different ids.
Json adRecord(const std::string& title, const std::string& slotNames, Json extra = Json::object()) {
    Json record = Json::object();
    record["nid"] = title;
    record["title"] = title;
    record["body"] = "<p>" + title + "</p>";
    record["field_type"] = "text";
    record["field_region"] = slotNames;
    record["field_target"] = kEveryone;
    // Copied last, so an entry here replaces a default: {"field_type", "image"} turns the text ad
    // into an image ad.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record[it.key()] = it.value();
    return record;
}

// Files the records as the load would, for the current language.
void fileAds(const QList<Json>& records) {
    // Records that normaliseAdRecord refuses are left out here, so the registry receives
    // normalised ads and a test can file a refused record without an error.
    QList<Json> kept;
    for (const Json& record : records) {
        if (std::optional<Json> ad = normaliseAdRecord(record))
            kept << *ad;
    }
    adRegistry().fileAds(appGlobals().currentLanguage, kept);
}

// Gives "none" for an empty pick, so a missing ad shows up as a readable mismatch instead of an
// access to an empty optional.
QString titleOf(const std::optional<AdPick>& pick) {
    return pick ? jsonString(*pick->ad, "title") : QStringLiteral("none");
}

} // namespace

// The registry files ads by slot, keeps the ones this client shows, and rotates each slot by
// the ads' weights for the current user.
class AdRegistryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeService> service;

private slots:
    void init() { test::resetProcessState(); }
    void cleanup() {
        service.reset();
        test::resetProcessState();
    }

    // "chosen" is the index of the ad for a counter value and "next" the index the following value
    // will give. Weights 2 and 1 make a cycle of three, A A B: counter 4 is place 1 of the second
    // cycle, so chosen is still 0 and next is 1.
    void rotationFollowsTheWeights_data() {
        QTest::addColumn<QList<int>>("weights");
        QTest::addColumn<QList<int>>("chosen");
        QTest::addColumn<QList<int>>("next");
        QTest::newRow("A twice, then B")
            << QList<int>{2, 1} << QList<int>{0, 0, 1, 0, 0, 1} << QList<int>{0, 1, 0, 0, 1, 0};
        QTest::newRow("equal weights")
            << QList<int>{1, 1, 1} << QList<int>{0, 1, 2, 0} << QList<int>{1, 2, 0, 1};
        // A single ad follows itself whatever its weight, so the index stays 0.
        QTest::newRow("one ad") << QList<int>{3} << QList<int>{0, 0, 0, 0}
                                << QList<int>{0, 0, 0, 0};
    }
    void rotationFollowsTheWeights() {
        QFETCH(QList<int>, weights);
        QFETCH(QList<int>, chosen);
        QFETCH(QList<int>, next);
        // The rows run past the sum of their weights, or past the single ad, so the wrap to the
        // first ad is covered as well.
        for (int counter = 0; counter < chosen.size(); ++counter) {
            const RotationStep step = rotationStep(weights, counter);
            QCOMPARE(step.chosen, chosen[counter]);
            QCOMPARE(step.next, next[counter]);
        }
    }

    // Each start of an ad view moves its slot on; picking alone does not.
    void picksFollowTheClaims() {
        // One weight is a number and the other a text, as both forms are accepted.
        fileAds({adRecord("A", "connect", {{"field_frequency", 2}}),
                 adRecord("B", "connect", {{"field_frequency", "1"}})});
        QStringList shown;
        for (int i = 0; i < 6; ++i) {
            // Two picks in a row must agree, which shows that a pick reads the slot's counter
            // without moving it.
            QCOMPARE(titleOf(adRegistry().pickAdForSlot("connect")),
                     titleOf(adRegistry().pickAdForSlot("connect")));
            shown << titleOf(adRegistry().pickAdForSlot("connect"));
            // The claim moves the counter on; the release frees the slot, without which the next
            // unforced pick would be empty. Six rounds with weights 2 and 1 give the cycle A A B
            // twice.
            adRegistry().claimAdSlot("connect");
            adRegistry().releaseAdSlot("connect");
        }
        QCOMPARE(shown, (QStringList{"A", "A", "B", "A", "A", "B"}));
    }

    void recordsAreKeptOrDropped_data() {
        QTest::addColumn<Json>("fields");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("displayTime");
        QTest::newRow("text") << Json{{"field_type", "text"}} << true << 1 << 0;
        QTest::newRow("image") << Json{{"field_type", "image"}} << true << 1 << 0;
        QTest::newRow("image_media") << Json{{"field_type", "image_media"}} << true << 1 << 0;
        // In the rows of dropped records the two zeros are fillers: the test returns before it
        // compares them.
        QTest::newRow("admob") << Json{{"field_type", "admob"}} << false << 0 << 0;
        // The type is compared with its case, so "Image" is not "image".
        QTest::newRow("capital Image") << Json{{"field_type", "Image"}} << false << 0 << 0;
        // The null marks a field to leave out; the test erases it before normalising.
        QTest::newRow("no type") << Json{{"field_type", nullptr}} << false << 0 << 0;
        // A weight below 1 would take the ad out of the rotation cycle, so 0, -3 and text that is
        // no number all become 1.
        QTest::newRow("frequency 0") << Json{{"field_frequency", 0}} << true << 1 << 0;
        QTest::newRow("frequency -3") << Json{{"field_frequency", "-3"}} << true << 1 << 0;
        QTest::newRow("frequency no number")
            << Json{{"field_frequency", "often"}} << true << 1 << 0;
        // Spaces around the digits are ignored: " 4 " gives 4.
        QTest::newRow("frequency 4, display 7")
            << Json{{"field_frequency", " 4 "}, {"field_display_time", 7}} << true << 4 << 7;
        // A negative display time becomes 0, the same as no time at all.
        QTest::newRow("display -5") << Json{{"field_display_time", "-5"}} << true << 1 << 0;
        QTest::newRow("another app") << Json{{"field_apps", "otherapp"}} << false << 0 << 0;
        // A minimum version above the running one drops the record at normalising, before it can
        // take a place in a rotation.
        QTest::newRow("a future version")
            << Json{{"field_min_version", "99.0.0"}} << false << 0 << 0;
    }
    void recordsAreKeptOrDropped() {
        QFETCH(Json, fields);
        QFETCH(bool, kept);
        QFETCH(int, frequency);
        QFETCH(int, displayTime);
        Json record = adRecord("T", "connect", fields);
        if (record["field_type"].is_null())
            record.erase("field_type");
        const std::optional<Json> ad = normaliseAdRecord(record);
        QCOMPARE(ad.has_value(), kept);
        if (!ad)
            return;
        QCOMPARE((*ad)["field_frequency"].get<int>(), frequency);
        QCOMPARE((*ad)["field_display_time"].get<int>(), displayTime);
        // The slot text has become a list, even for a single slot.
        QCOMPARE((*ad)["field_region"], Json::array({"connect"}));
    }

    void fieldsAreNormalised() {
        const std::optional<Json> ad =
            normaliseAdRecord({{"field_type", "text"},
                               {"title", "<b>Big</b> &amp; bold"},
                               {"field_region", "launch||Connect"},
                               {"field_extra_config", "<p>{\"size\": 3}</p>"}});
        QVERIFY(ad);
        // Tags are removed and entities decoded, so the title can be shown as plain text.
        QCOMPARE(jsonString(*ad, "title"), QStringLiteral("Big & bold"));
        // The split keeps empty parts and the case of the names: two bars in a row give an empty
        // name in the middle.
        QCOMPARE((*ad)["field_region"], Json::array({"launch", "", "Connect"}));
        // A missing target gives a list holding one empty text, not an empty list; that text
        // matches no user type.
        QCOMPARE((*ad)["field_target"], Json::array({""}));
        // The configuration arrives as JSON inside a paragraph tag. The tag is taken off, the rest
        // is parsed, and the field then holds the object itself.
        QCOMPARE((*ad)["field_extra_config"], Json({{"size", 3}}));
        const std::optional<Json> untitled =
            normaliseAdRecord({{"field_type", "text"}, {"field_extra_config", "[1, 2]"}});
        QVERIFY(untitled);
        // A record without a title is kept, and its title reads "{}".
        QCOMPARE(jsonString(*untitled, "title"), QStringLiteral("{}"));
        // "[1, 2]" is valid JSON but no object, so the field falls back to an empty object and
        // readers can look up keys without checking its kind.
        QCOMPARE((*untitled)["field_extra_config"], Json::object());
    }

    // The user's type has to be in the list in every row that shows the ad. "admin" narrows the
    // list to admins and "admin_exclude" shuts them out; neither word stands in for the type, so
    // an admin of type vip does not see "free|admin".
    void targetsNameTheUsers_data() {
        QTest::addColumn<QString>("targets");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("free and admin, free admin") << "free|admin" << true << "free" << true;
        QTest::newRow("free and admin, free user") << "free|admin" << false << "free" << false;
        QTest::newRow("free and admin, vip admin") << "free|admin" << true << "vip" << false;
        QTest::newRow("vip, not admins, vip user") << "vip|admin_exclude" << false << "vip" << true;
        QTest::newRow("vip, not admins, vip admin")
            << "vip|admin_exclude" << true << "vip" << false;
        QTest::newRow("case counts") << "VIP" << false << "vip" << false;
        QTest::newRow("no targets") << "" << false << "free" << false;
    }
    void targetsNameTheUsers() {
        QFETCH(QString, targets);
        QFETCH(bool, admin);
        QFETCH(QString, type);
        QFETCH(bool, shown);
        Json record = adRecord("T", "connect", {{"field_target", toStd(targets)}});
        // Erased rather than left empty, so the row covers a record that came without the field.
        if (targets.isEmpty())
            record.erase("field_target");
        QCOMPARE(adTargetsUser(*normaliseAdRecord(record), admin, type), shown);
    }

    // One record in two slots is one object, rotated per slot; a slot with an ad on screen
    // gives no pick unless forced.
    void slotsShareRecordsAndHoldTheirAds() {
        fileAds({adRecord("Both", "launch|connect"), adRecord("Launch only", "launch")});
        // Both slots stand at counter 0, and the record named in both was filed first, so each
        // pick gives "Both".
        const auto launch = adRegistry().pickAdForSlot("launch");
        const auto connect = adRegistry().pickAdForSlot("connect");
        QVERIFY(launch && connect);
        // Compares addresses, not contents: a change made to the record through one slot is seen
        // through the other.
        QCOMPARE(launch->ad.get(), connect->ad.get());
        adRegistry().claimAdSlot("launch");
        QVERIFY(adRegistry().isAdSlotOnScreen("launch"));
        QVERIFY(!adRegistry().pickAdForSlot("launch"));
        // Forcing passes over the claim but still follows the counter. The claim moved "launch"
        // from 0 to 1, hence the second ad.
        QCOMPARE(titleOf(adRegistry().pickAdForSlot("launch", true)),
                 QStringLiteral("Launch only"));
        // "connect" has its own counter and claim, so it is still free and still at its first ad.
        QCOMPARE(titleOf(adRegistry().pickAdForSlot("connect")), QStringLiteral("Both"));
        adRegistry().releaseAdSlot("launch");
        // Releasing a slot that was not claimed must do nothing, and must not leave the slot
        // marked as on screen.
        adRegistry().releaseAdSlot("never claimed");
        QVERIFY(!adRegistry().isAdSlotOnScreen("launch"));
        QVERIFY(!adRegistry().isAdSlotOnScreen("never claimed"));
    }

    // Asked for another language, the load brings that one and then the current one; the
    // refresh rule refuses a second load, and a failed one reports false.
    void loadsFromTheFeedPerLanguage() {
        service = std::make_unique<test::FakeService>(
            test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        test::resetRequestLayer(service->baseUrl());
        registry().replaceSingleton(std::make_shared<ApiClient>());
        test::answerWebContents(*service);
        // The caller writes the language with an underscore while the feed path has a hyphen. One
        // request for each of the two languages is expected.
        QCOMPARE(test::awaitTask(adRegistry().loadAds("zh_hans")), std::optional<bool>(true));
        QCOMPARE(service->requestsTo(test::webContentFeedPath("zh-hans", "ads")).size(), 1);
        QCOMPARE(service->requestsTo(test::webContentFeedPath("en", "ads")).size(), 1);
        // The loading mark has to be down again once the load is over, after a failure too, as
        // checked further down.
        QVERIFY(!isLoading(*hostLayerClient(), QStringLiteral("ads")));
        // The future version's ad is dropped; the footer ad is there in English.
        QCOMPARE(titleOf(adRegistry().pickAdForSlot("home_footer")),
                 QStringLiteral("Faster nodes (en)"));
        QCOMPARE(adRegistry().adsForSlot("home_footer").size(), 1);
        // This load comes right after a good one, so it is refused and reports false.
        QCOMPARE(test::awaitTask(adRegistry().loadAds()), std::optional<bool>(false));

        service->answer(test::webContentFeedPath("en", "ads"), test::FakeAnswer::empty(500));
        // Clears the way for another load. Without it the refresh rule would refuse the call, and
        // the false below would say nothing about the 500 answer.
        RefreshMark forget;
        forget.invalidate = true;
        markRefreshed(*hostLayerClient(), QStringLiteral("ads"), forget);
        QCOMPARE(test::awaitTask(adRegistry().loadAds()), std::optional<bool>(false));
        QVERIFY(!isLoading(*hostLayerClient(), QStringLiteral("ads")));
        // A failed load leaves the ads filed earlier in place.
        QCOMPARE(adRegistry().adsForSlot("home_footer").size(), 1);
    }
};

// Overlay ads cover the screen with their countdowns; banners hand over to the next ad. Time
// moves only when the test ticks the views' countdowns.
class AdViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiRoot> ui;
    std::unique_ptr<test::FakeService> service;
    // Holds the files of the image cache for one test, so no picture cached by one test is found
    // by the next.
    std::unique_ptr<QTemporaryDir> images;
    std::shared_ptr<test::RecordingOpener> opener;
    std::shared_ptr<test::RecordingAnalytics> analytics;

    // The last of the open overlays, or null when there is none. Tests call it again after turning
    // the event loop, as a view may have been deleted meanwhile.
    AdView* overlay() {
        const QList<AdView*> views = overlayAdViews();
        return views.isEmpty() ? nullptr : views.last();
    }

    // Files one ad, asks for it and turns the event loop until an overlay is up, for two seconds
    // at most. Returns null if none came, so callers check the result. An overlay that is already
    // open would end the wait at once, so close it before calling this again.
    AdView* showOverlay(const Json& record, const char* slot = "connect") {
        fileAds({record});
        detach(showAdForSlot(QString::fromLatin1(slot)));
        (void)QTest::qWaitFor([this] { return overlay() != nullptr; }, 2000);
        return overlay();
    }

    // The result tells whether the click could be made, not whether the ad closed; callers check
    // that through overlay(). After a close that worked, the view may be gone, so its pointer must
    // not be used again.
    [[nodiscard]] bool clickClose(AdView* view) {
        if (!userClick(view->closeButton()))
            return false;
        // A close the button refuses would show within these turns of the event loop.
        QTest::qWait(20);
        return true;
    }

    // Starts a local service that answers the picture requests and points the request layer at it.
    // The service must stay alive until the test ends, which is why it is a member.
    void startImages() {
        service = std::make_unique<test::FakeService>(
            test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service->start());
        test::resetRequestLayer(service->baseUrl());
        test::answerWebContentPictures(*service);
    }

private slots:
    void init() {
        test::resetProcessState();
        test::pretendScreenUp();
        // With a "second" of one hour the views' own timers do not fire during a test, so calls to
        // tickDisplay and tickAutoDismiss are what move the countdowns.
        adTiming().second = 1h;
        adTiming().cacheRetry = 10ms;
        images = std::make_unique<QTemporaryDir>();
        registry().replaceSingleton(std::make_shared<ImageCache>(images->path()));
        opener = std::make_shared<test::RecordingOpener>();
        registry().replaceSingleton<LinkOpener>(opener);
        analytics = std::make_shared<test::RecordingAnalytics>();
        registry().replaceSingleton<AnalyticsService>(analytics);
        ui = std::make_unique<test::UiRoot>();
        ui->root->activateWindow();
        (void)QTest::qWaitForWindowActive(ui->root.get());
    }
    void cleanup() {
        // Overlays still open after a failed test are deleted first, while the window and the
        // registry they work with still exist.
        for (AdView* view : overlayAdViews())
            delete view;
        ui.reset();
        service.reset();
        // The timing is shared by the process; left alone, the hour-long second would carry over
        // into later tests.
        adTiming() = AdTiming();
        test::resetProcessState();
        // The directory goes last, as the image cache works in it.
        images.reset();
    }

    // The close label counts the display time down; closing waits for it.
    void overlayCountsDownBeforeItCloses() {
        AdView* view = showOverlay(adRecord("Offer", "connect", {{"field_display_time", 3}}));
        QVERIFY(view);
        QCOMPARE(overlayAdsOnScreen(), 1);
        QVERIFY(adRegistry().isAdSlotOnScreen("connect"));
        QCOMPARE(view->layoutMode(), AdLayout::Dialog);
        // The overlay covers the whole window, although its layout is that of a dialog.
        QCOMPARE(view->geometry(), ui->root->rect());
        QStringList labels;
        for (int tick = 0; tick < 3; ++tick) {
            labels << view->closeButton()->text();
            QVERIFY(!view->closeButton()->showsIcon());
            // The click itself succeeds while the button still counts, but the ad has to stay up.
            QVERIFY(clickClose(view));
            QVERIFY(overlay());
            view->tickDisplay();
        }
        // Each label is read before its tick, so a display time of 3 gives 3, 2, 1, and the third
        // tick brings the icon.
        QCOMPARE(labels, (QStringList{translate("ads_display_time", "3", {{"time", "3"}}),
                                      translate("ads_display_time", "2", {{"time", "2"}}),
                                      translate("ads_display_time", "1", {{"time", "1"}})}));
        // The comparison above sets one translation against another; this makes sure that the
        // number really is in the text.
        QVERIFY(labels.first().contains(u'3'));
        QVERIFY(view->closeButton()->showsIcon());
        QVERIFY(view->closeButton()->text().isEmpty());
        QVERIFY(clickClose(view));
        QTRY_VERIFY(!overlay());
        QCOMPARE(overlayAdsOnScreen(), 0);
        QVERIFY(!adRegistry().isAdSlotOnScreen("connect"));
        // One showing moves the slot by one step; the refused clicks on the close button do not
        // count.
        QCOMPARE(adRegistry().rotationCounter("connect"), 1);
        QCOMPARE(analytics->events.last().second["region"], Json("connect"));
    }

    void overlayDismissesItself() {
        // With both times set, the label counts the dismiss time of 3 and not the display time of
        // 5. The ad goes after the third tick with two display ticks left, so dismissing does not
        // wait for the display time.
        AdView* view = showOverlay(adRecord(
            "Offer", "connect", {{"field_display_time", 5}, {"field_auto_dismiss_time", 3}}));
        QVERIFY(view);
        // Turns null when the view is deleted, which keeps the loop from ticking a view that has
        // gone and lets the test see the end.
        QPointer<AdView> watch(view);
        QStringList labels;
        for (int tick = 0; tick < 3 && watch; ++tick) {
            labels << view->closeButton()->text();
            view->tickDisplay();
            view->tickAutoDismiss();
        }
        QCOMPARE(labels, (QStringList{translate("ads_dismiss_time", "3", {{"time", "3"}}),
                                      translate("ads_dismiss_time", "2", {{"time", "2"}}),
                                      translate("ads_dismiss_time", "1", {{"time", "1"}})}));
        QVERIFY(QTest::qWaitFor([&] { return !watch; }, 1000));
        QCOMPARE(overlayAdsOnScreen(), 0);
    }

    // Without times the close icon shows at once; "Go Back" released on it closes the ad, and
    // the slot shows one overlay at a time.
    void overlayWithoutTimesClosesByKey() {
        AdView* view = showOverlay(adRecord("Offer", "connect"));
        QVERIFY(view);
        QVERIFY(view->closeButton()->showsIcon());
        QVERIFY(view->closeButton()->hasFocus());
        // The slot is still claimed by the open overlay, so this ask has to come to nothing.
        detach(showAdForSlot("connect"));
        // A second overlay would come from the event loop: give one the time to.
        QTest::qWait(30);
        QCOMPARE(overlayAdViews().size(), 1);
        // Sends a release without a press, since the release is what closes the ad.
        QTest::keyRelease(view->closeButton(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([this] { return overlay() == nullptr; }, 1000));
    }

    void behaviourWordsChooseTheLayout_data() {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<int>("mode");
        QTest::newRow("none") << "" << int(AdLayout::Dialog);
        QTest::newRow("float") << "dialog_float" << int(AdLayout::FloatingDialog);
        // When both words are given, full screen wins over floating.
        QTest::newRow("both") << "dialog_float|dialog_fullscreen" << int(AdLayout::FullScreen);
    }
    void behaviourWordsChooseTheLayout() {
        QFETCH(QString, behaviour);
        QFETCH(int, mode);
        AdView* view =
            showOverlay(adRecord("Offer", "connect", {{"field_behavior", toStd(behaviour)}}));
        QVERIFY(view);
        QCOMPARE(int(view->layoutMode()), mode);
    }

    // A tap opens the link through the link opener and leaves the ad up; without a link only
    // the tap is reported.
    void tapOpensTheLinkOnly() {
        AdView* view = showOverlay(
            adRecord("Offer", "connect", {{"field_link", "https://www.tesk.invalid/plans"}}));
        QVERIFY(view);
        // The text view is a scroll area, and Qt delivers its mouse events to the inner viewport,
        // which carries this object name.
        QVERIFY(userClick(view->content()->findChild<QWidget*>("qt_scrollarea_viewport")));
        QVERIFY(QTest::qWaitFor([this] { return !opener->opened.isEmpty(); }, 1000));
        QCOMPARE(opener->opened, QStringList{"https://www.tesk.invalid/plans|launch_url_ad"});
        QVERIFY(overlay());
        // The first ad has to go before the second is asked for, as both use the "connect" slot.
        QVERIFY(clickClose(view));
        AdView* second = showOverlay(adRecord("Plain", "connect"));
        QVERIFY(second);
        // The first ad has already reported events, so the tap is measured against this count.
        const int events = int(analytics->events.size());
        second->tapAd();
        // A link would open from the tap's task; give one the time to.
        QTest::qWait(20);
        QCOMPARE(opener->opened.size(), 1);
        QCOMPARE(int(analytics->events.size()), events + 1);
    }

    // A link inside the text of an ad opens that link alone, wherever the ad itself leads.
    void aLinkInTheTextOpensOnlyThatLink() {
        AdView* view = showOverlay(adRecord(
            "Offer", "connect",
            {{"field_link", "https://www.tesk.invalid/plans"},
             {"body",
              "<p>Read <a href=\"https://help.tesk.invalid/terms\">the terms</a> first.</p>"}}));
        QVERIFY(view);
        auto* text = view->findChild<HtmlContentView*>("adText");
        QVERIFY(text);
        QTextCursor found = text->document()->find(QStringLiteral("the terms"));
        QVERIFY(!found.isNull());
        // Moves the cursor three characters into the linked words and drops the selection. The
        // middle of its rectangle then lies inside the link, clear of its edges, in the
        // coordinates of the viewport that is clicked.
        found.setPosition(found.selectionStart() + 3);
        const QPoint onLink = text->cursorRect(found).center();
        // Confirms that the point is on a link, so a failure further down is not a click that
        // missed.
        QVERIFY(!text->anchorAt(onLink).isEmpty());
        QVERIFY(userClick(text->viewport(), onLink));
        QVERIFY(QTest::qWaitFor([this] { return !opener->opened.isEmpty(); }, 1000));
        // The ad's own link would open from the same tap's task: give it the time to.
        QTest::qWait(30);
        // Comparing the whole list shows that the ad's own link was not opened as well.
        QCOMPARE(opener->opened, QStringList{"https://help.tesk.invalid/terms|external"});
        QVERIFY(overlay());
    }

    // Asks for a slot's ad while a dialog is open wait as one: when the dialog closes one ad
    // shows, and none follows it once it is closed.
    void asksUnderADialogShowOneAd() {
        // Two ads are filed, so a second ask that got through would have something to show.
        fileAds({adRecord("First", "connect"), adRecord("Second", "connect")});
        MessageDialogFields fields;
        fields.title = QStringLiteral("Connected");
        DialogHandle dialog = openDialog(new MessageDialog(std::move(fields)));
        for (int ask = 0; ask < 3; ++ask)
            detach(showAdForSlot("connect"));
        // An ad that did not wait would be up by now.
        QTest::qWait(30);
        QVERIFY(!overlay());
        dialog.close();
        QVERIFY(QTest::qWaitFor([this] { return overlay() != nullptr; }, 1000));
        QCOMPARE(overlayAdViews().size(), 1);
        QVERIFY(clickClose(overlay()));
        QTRY_VERIFY(!overlay());
        // Another ad of the asks would come from the event loop once this one closed.
        QTest::qWait(50);
        QVERIFY(!overlay());
        // Three asks moved the counter by one step, so a single view claimed the slot.
        QCOMPARE(adRegistry().rotationCounter("connect"), 1);
    }

    // An image ad shows once its picture is in the cache; without a picture it never shows
    // as an overlay.
    void overlayImageWaitsForTheCache() {
        startImages();
        // Keeps the first ask short, so that it is not still trying when the picture is put in the
        // cache further down.
        appGlobals().remoteConfig = {{"ads_cache_attempts", "1"}};
        const std::string picture =
            toStd(service->baseUrl()) + "/proxy/web-content/images/ads/offer.png";
        fileAds({adRecord("Picture", "launch",
                          {{"field_type", "image"}, {"field_remote_media", picture}})});
        detach(showAdForSlot("launch"));
        // An ad that did not wait for its picture would show within this.
        QTest::qWait(50);
        QVERIFY(!overlay());
        // An ad that is not shown must not hold its slot, or the second ask would find it taken.
        QVERIFY(!adRegistry().isAdSlotOnScreen("launch"));
        auto cache = registry().get<ImageCache>();
        // Fills the cache the registry holds, so the next ask finds the picture there.
        QVERIFY(test::awaitTask(cache->precache(QUrl(fromStd(picture)))));
        QVERIFY(cache->isCached(QUrl(fromStd(picture))));
        detach(showAdForSlot("launch"));
        QVERIFY(QTest::qWaitFor([this] { return overlay() != nullptr; }, 2000));
        // The overlay may be up before its picture is ready. A size hint wider than 0 shows that
        // the picture has arrived, so the image rendered next is not blank.
        QVERIFY(QTest::qWaitFor(
            [this] {
                auto* shown = overlay()->content();
                return shown && shown->objectName() == QLatin1String("adPicture") &&
                       shown->sizeHint().width() > 0;
            },
            2000));
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("ad-overlay-image")));
    }

    // A banner runs for its display time in ticks, at least one, and a tick lasts as many seconds
    // as the multiplier, also at least one. Display time 3 with multiplier 5 gives three ticks of
    // 5 seconds, 15 in all; without a multiplier a tick lasts 60.
    void bannerHandsOverAfterItsTime_data() {
        QTest::addColumn<Json>("displayTime");
        QTest::addColumn<QString>("multiplier");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("periodSeconds");
        QTest::newRow("no time, default") << Json(0) << "" << 1 << 60;
        QTest::newRow("2, default") << Json(2) << "" << 2 << 60;
        QTest::newRow("no time, multiplier 0") << Json(0) << "0" << 1 << 1;
        QTest::newRow("3, multiplier 5") << Json("3") << "5" << 3 << 5;
    }
    void bannerHandsOverAfterItsTime() {
        QFETCH(Json, displayTime);
        QFETCH(QString, multiplier);
        QFETCH(int, ticks);
        QFETCH(int, periodSeconds);
        // An empty cell leaves the key out of the configuration, which is how the default of 60 is
        // reached.
        if (!multiplier.isEmpty())
            appGlobals().remoteConfig = {{"ads_banner_time_multiplier", toStd(multiplier)}};
        fileAds({adRecord("Banner", "home_footer", {{"field_display_time", displayTime}})});
        int closed = 0;
        AdView banner(*adRegistry().pickAdForSlot("home_footer"), nullptr, [&] { ++closed; });
        // Measured in the shortened or stretched test second, so the check holds although a second
        // is an hour here.
        QCOMPARE(banner.displayTickPeriod(), adTiming().second * periodSeconds);
        QVERIFY(adRegistry().isAdSlotOnScreen("home_footer"));
        // Starts at 1 and so makes all ticks but the last; with a single tick the loop does not
        // run.
        for (int tick = 1; tick < ticks; ++tick)
            banner.tickDisplay();
        QCOMPARE(closed, 0);
        banner.tickDisplay();
        QCOMPARE(closed, 1);
        // The banner gives its slot back when its time ends, although the view itself still
        // exists.
        QVERIFY(banner.released());
        QVERIFY(!adRegistry().isAdSlotOnScreen("home_footer"));
        QCOMPARE(overlayAdsOnScreen(), 0);
    }

    // An image ad without a picture becomes a text ad for good; a banner shows its text.
    void imageWithoutPictureBecomesText() {
        fileAds({adRecord("No picture", "home_footer", {{"field_type", "image"}})});
        const auto pick = adRegistry().pickAdForSlot("home_footer");
        QVERIFY(pick);
        AdView banner(*pick, nullptr);
        QCOMPARE(banner.content()->objectName(), QStringLiteral("adText"));
        // Reads the registry's record and not the pick: the new type was written to the shared
        // record, so later picks get a text ad too.
        QCOMPARE(jsonString(*adRegistry().adsForSlot("home_footer").first(), "field_type"),
                 QStringLiteral("text"));
    }

    // The host's rebuild with the same ad keeps the running view; after its time the view
    // takes the next pick and starts again.
    void bannerKeepsRunningAcrossRebuilds() {
        fileAds({adRecord("First", "home_footer"), adRecord("Second", "home_footer")});
        AdsAndTours content;
        const std::optional<Json> first = content.pickAdForSlot("home_footer");
        QVERIFY(first);
        std::unique_ptr<QWidget> view(content.buildAdView(*first, [] {}));
        auto* banner = qobject_cast<AdView*>(view.get());
        QVERIFY(banner);
        // The running view holds the slot, so the host gets no new pick while it rebuilds.
        QVERIFY(!content.pickAdForSlot("home_footer"));
        QVERIFY(content.updateAdView(view.get(), *first));
        // An update with the ad already running must not claim again, or each rebuild would use up
        // a turn in the rotation.
        QCOMPARE(adRegistry().rotationCounter("home_footer"), 1);
        // The ad has no display time, so a single tick ends it and frees the slot for the next
        // pick.
        banner->tickDisplay();
        const std::optional<Json> second = content.pickAdForSlot("home_footer");
        QVERIFY(second);
        QCOMPARE((*second)["ad"]["title"], Json("Second"));
        // The same widget takes the new ad and claims the slot afresh, which moves the counter
        // from 1 to 2.
        QVERIFY(content.updateAdView(view.get(), *second));
        QCOMPARE(jsonString(*banner->pick().ad, "title"), QStringLiteral("Second"));
        QCOMPARE(adRegistry().rotationCounter("home_footer"), 2);
        QVERIFY(adRegistry().isAdSlotOnScreen("home_footer"));
        // Deleting a view in the middle of its run has to free the slot as well.
        view.reset();
        QVERIFY(!adRegistry().isAdSlotOnScreen("home_footer"));
    }
};

// The home screen shows the footer ad through the registry, the same view across its rebuilds.
class HomeFooterAdTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UiRoot> ui;
    // A child of the window, deleted by cleanup before it. It is set back to null there, so a row
    // that fails before making its page deletes nothing.
    HomePage* page = nullptr;

private slots:
    void init() {
        test::resetProcessState();
        test::pretendScreenUp();
        adTiming().second = 1h;
        registerAppContext(std::make_shared<AppContext>());
        installUserModel(std::make_shared<UserModel>());
        // One object serves both interfaces, so the home content and the remote content share the
        // same state.
        auto content = std::make_shared<AdsAndTours>();
        registry().replaceSingleton<HomeContent>(content);
        registry().replaceSingleton<RemoteContent>(content);
    }
    void cleanup() {
        delete page;
        page = nullptr;
        ui.reset();
        installUserModel(nullptr);
        adTiming() = AdTiming();
        test::resetProcessState();
    }

    void footerAdShowsOnHome_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void footerAdShowsOnHome() {
        QFETCH(QString, brand);
        // The brand is set before the window and the page are built, so both are made under it.
        test::useBrand(brand);
        ui = std::make_unique<test::UiRoot>();
        fileAds({adRecord("Faster nodes", "home_footer",
                          {{"body", "<p><b>New regions</b> in Asia: try them today.</p>"},
                           {"field_display_time", 2}})});
        page = new HomePage(ui->root.get());
        page->setGeometry(ui->root->rect());
        page->show();
        // The page may fill its footer from the event loop, so the claim is waited for before the
        // widgets are looked up.
        QTRY_VERIFY(adRegistry().isAdSlotOnScreen("home_footer"));
        auto* footer = page->findChild<QWidget*>("homeInlineFooter");
        QVERIFY(footer && footer->isVisible());
        auto* banner = footer->findChild<AdView*>();
        QVERIFY(banner);
        auto* text = banner->findChild<HtmlContentView*>("adText");
        QVERIFY(text);
        QVERIFY(text->toPlainText().contains("New regions"));
        QVERIFY(adRegistry().isAdSlotOnScreen("home_footer"));
        QCOMPARE(adRegistry().rotationCounter("home_footer"), 1);
        // Rebuilds of the screen keep the running banner.
        page->state()->notifyChanged();
        page->state()->notifyChanged();
        // The rebuilds run from the event loop.
        QTest::qWait(20);
        // Compares addresses: a banner built anew would be another object, even with the same ad.
        QCOMPARE(footer->findChild<AdView*>(), banner);
        // A claim made by one of the rebuilds would show here as 2.
        QCOMPARE(adRegistry().rotationCounter("home_footer"), 1);
        auto* scroll = page->findChild<QScrollArea*>("homeScroll");
        QVERIFY(scroll);
        // The footer may lie below the visible part of the page; it is scrolled into view before
        // the image is made.
        scroll->ensureWidgetVisible(banner);
        QTest::qWait(20);
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("ad-footer-") + brand));

        // An overlay ad over the home screen, for the reviewer.
        fileAds({adRecord("Offer", "connect",
                          {{"body", "<p><b>Two months</b> for the price of one.</p>"},
                           {"field_display_time", 3}})});
        detach(showAdForSlot("connect"));
        QVERIFY(QTest::qWaitFor([] { return !overlayAdViews().isEmpty(); }, 1000));
        QTest::qWait(30);
        QVERIFY(test::renderShots(ui->root.get(), QStringLiteral("ad-overlay-") + brand));
        // Removed by hand, as the cleanup of this class does not go through the open overlays.
        delete overlayAdViews().first();
    }
};

TESK_TEST(AdRegistryTest)
TESK_TEST(AdViewTest)
TESK_TEST(HomeFooterAdTest)
#include "tst_ads.moc"
