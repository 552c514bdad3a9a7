/*
 * Checks the points history screen from the service's answer to the texts in its table. The row
 * conversion is tested alone first, without a page. The page tests then sign in, open the screen
 * through its registered route and wait for the list, since loading runs through the event loop.
 * Request counts show that a signed-in page loads once and a signed-out one not at all. Expected
 * dates are computed in the machine's own time zone, so the tests hold anywhere.
 */
#include "content/screens/content_routes.h"
#include "content/screens/share_history_page.h"

#include "app/route_screens.h"
#include "core/localisation.h"
#include "ui/painters.h"

#include "store/rewards_fixture.h"

#include "support/render_shots.h"
#include "support/shown_text.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QLabel>

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kHistoryPath = QString::fromLatin1(kPointsHistoryPaths.current);

// The page shows the local day, which can differ from the day in the UTC text:
// 2026-03-04T18:00:00Z is 2026/03/04 in UTC but already 2026/03/05 at nine hours ahead.
QString localDay(const char* utc) {
    return QDateTime::fromString(QLatin1String(utc), Qt::ISODate)
        .toLocalTime()
        .toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace

class ShareHistoryPageTest : public QObject {
    Q_OBJECT

    RewardsFixture fixture;

    ShareHistoryPage* openPage() { return fixture.openScreen<ShareHistoryPage>("shareHistory"); }

    static QStringList rowTexts(const ShareHistoryPage* page, int row) {
        QStringList texts;
        for (int column = 0; column < 3; ++column) {
            QLabel* cell = page->cell(row, column);
            texts << (cell ? shownText(cell) : QStringLiteral("<none>"));
        }
        return texts;
    }

private slots:
    void init() {
        QVERIFY(fixture.setUp());
        registerRouteScreen(shareHistoryRoute());
    }
    // renders() switches the brand, so it is set back here; otherwise the tests that follow would
    // run with the last row's brand.
    void cleanup() {
        unregisterRouteScreen(QStringLiteral("shareHistory"));
        fixture.tearDown();
        useBrand(QStringLiteral("tesk"));
    }

    // What each column shows of an entry, and "not_applicable" for what it lacks.
    void rowTexts_data() {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<QStringList>("texts");
        const QString none = translate(QStringLiteral("not_applicable"));
        // Points are shown as they come, whether a number (-300) or a text ("12" below), and the
        // sign is kept.
        QTest::newRow("complete") << Json{{"date", "2026-03-04T18:00:00.000Z"},
                                          {"activity", "history_redeem"},
                                          {"activityItem", "One month"},
                                          {"points", -300}}
                                  << QStringList{localDay("2026-03-04T18:00:00Z"),
                                                 "Redeemed One month", "-300"};
        // A field sent as null and a field left out give the same text.
        QTest::newRow("nothing known") << Json{{"date", nullptr}} << QStringList{none, none, none};
        // Without an item the activity stands alone, with no trailing space after it.
        QTest::newRow("no item") << Json{{"activity", "referee_buy_desc"}, {"points", "12"}}
                                 << QStringList{none, "Friend bought a plan", "12"};
    }
    void rowTexts() {
        QFETCH(Json, entry);
        QFETCH(QStringList, texts);
        const PointsHistoryRow row = pointsHistoryRow(entry);
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QStringList{row.date, row.activity, row.points}), texts);
    }

    // Signed in, the list loads once, however often the model announces a change, and shows
    // newest first with the undated entry last and the points right-aligned.
    void loadsOnceAndShowsTheList() {
        fixture.store.signIn();
        ShareHistoryPage* page = openPage();
        QVERIFY(page);
        // rowCount() leaves out the header: four entries fill rows 1 to 4.
        QTRY_COMPARE(page->rowCount(), 4);
        fixture.store.users->notifyListeners();
        // A wrong second request would need the event loop to go out. Polling for a count of 1
        // would succeed at once and prove nothing, so the test waits a fixed time first.
        QTest::qWait(50);
        QCOMPARE(fixture.requestCount(kHistoryPath), 1);
        QVERIFY(!page->progress()->isVisible());
        QCOMPARE(rowTexts(page, 0), QStringList({translate(QStringLiteral("history_date")),
                                                 translate(QStringLiteral("history_activity")),
                                                 translate(QStringLiteral("history_balance"))}));
        QCOMPARE(rowTexts(page, 1), QStringList({localDay("2026-03-04T18:00:00Z"),
                                                 "Redeemed Regular, 1 month", "-300"}));
        QCOMPARE(rowTexts(page, 3),
                 QStringList({localDay("2026-03-02T09:30:00Z"), "Friend signed up bob", "50"}));
        QCOMPARE(rowTexts(page, 4), QStringList({translate(QStringLiteral("not_applicable")),
                                                 "Points adjustment Welcome gift", "10"}));
        // Only the entries' points are right-aligned; the header above them is centred.
        QVERIFY(page->cell(1, 2)->alignment() & Qt::AlignRight);
        QVERIFY(page->cell(0, 2)->alignment() & Qt::AlignHCenter);
    }

    void emptyListShowsTheHeader() {
        // The empty answer is set up before the sign-in and the page, so the first load already
        // meets it.
        answerStore(*fixture.store.service, kPointsHistoryPaths,
                    acceptingHandler(Json{{"points_histories", Json::array()}}));
        fixture.store.signIn();
        ShareHistoryPage* page = openPage();
        QVERIFY(page);
        // The request is awaited before the loading flag, because the flag is also false before
        // the load has begun.
        QTRY_COMPARE(fixture.requestCount(kHistoryPath), 1);
        QTRY_VERIFY(!fixture.store.users->pointsHistoryLoading());
        // With no entries the count is 0, yet the header cell in row 0 still exists.
        QCOMPARE(page->rowCount(), 0);
        QVERIFY(page->cell(0, 1));
    }

    // Signed out, nothing loads and the screen asks for an account in its place.
    void signedOutAsksForAnAccount() {
        ShareHistoryPage* page = openPage();
        QVERIFY(page);
        QVERIFY(fixture.waitForDialog("accountRequiredDialog"));
        QCOMPARE(fixture.openDialogs(), 1);
        // Looked at only after the dialog came, so the page has had its chance to send a request.
        QCOMPARE(fixture.requestCount(kHistoryPath), 0);
    }

    void renders_data() { addBrandRows(); }
    void renders() {
        QFETCH(QString, brand);
        // The brand is chosen before the page is built, so its widgets are created with it.
        useBrand(brand);
        fixture.store.signIn();
        ShareHistoryPage* page = openPage();
        QVERIFY(page);
        // The picture is taken only once the list is in; an earlier shot would catch the loading
        // state.
        QTRY_COMPARE(page->rowCount(), 4);
        QVERIFY(renderShots(fixture.root.get(), QStringLiteral("share-history-%1").arg(brand)));
    }
};

TESK_TEST(ShareHistoryPageTest)
#include "tst_share_history_page.moc"
