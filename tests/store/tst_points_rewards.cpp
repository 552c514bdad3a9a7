/*
 * Checks how raw points history entries are normalised and loaded into the user model, and how an
 * exchange of points for a plan ends in a dialog. A fake service plays the server: a test
 * registers its answer first, runs the code, then reads the recorded requests, the model and the
 * open dialogs. Where calls overlap, one coroutine is started and kept, a second is awaited, and
 * then the first, so a request count of one shows that the second call joined in without sending.
 */
#include "store/points_history.h"
#include "store/screens/points_action.h"

#include "api/api_errors.h"
#include "core/localisation.h"

#include "rewards_fixture.h"

#include "support/await_task.h"
#include "support/press.h"
#include "support/test_main.h"

using namespace tesk;
using namespace tesk::test;

namespace {

const QString kHistoryPath = QString::fromLatin1(kPointsHistoryPaths.current);
const QString kPointsPath = QString::fromLatin1(kPointsRedeemPaths.current);

// Builds a raw entry worth 5 points. A `desc` made with dump() is JSON text inside a string, not a
// nested object, so the normaliser has to parse it.
Json entry(const char* type, Json desc, const char* created = "2026-03-01 10:00:00") {
    Json value = {{"type", type}, {"points", 5}, {"created", created}};
    // A null `desc` leaves the key out altogether, so those rows cover a missing key rather than a
    // null value.
    if (!desc.is_null())
        value["desc"] = std::move(desc);
    return value;
}

} // namespace

class PointsRewardsTest : public QObject {
    Q_OBJECT

    RewardsFixture fixture;

private slots:
    // Qt runs init() and cleanup() around each data row too, so no row sees the requests or
    // dialogs of the one before.
    void init() { QVERIFY(fixture.setUp()); }
    void cleanup() {
        // The language is global and normalises() changes it, so it is put back here, which also
        // happens after a failed row.
        appGlobals().currentLanguage = QStringLiteral("en");
        fixture.tearDown();
    }

    void normalises_data() {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<Json>("item");
        const Json names = {{"name", {{"en", "One month"}, {"cn", "一个月"}}}};
        QTest::newRow("redeem, English") << entry("redeem", names.dump()) << "en"
                                         << "history_redeem" << Json("One month");
        // The map has only `en` and `cn`; `zh_hans` matches neither key, and the `cn` text is
        // expected.
        QTest::newRow("redeem, other language falls back to cn")
            << entry("redeem", names.dump()) << "zh_hans"
            << "history_redeem" << Json("一个月");
        // A redeem entry needs a map of languages under `name`; a plain string there gives a null
        // item. The referral row below takes the same shape as it stands.
        QTest::newRow("redeem, name not a map")
            << entry("redeem", Json{{"name", "plain"}}.dump()) << "en"
            << "history_redeem" << Json();
        QTest::newRow("referral") << entry("referral", Json{{"name", "bob"}}.dump()) << "en"
                                  << "history_user_signup" << Json("bob");
        QTest::newRow("referee_buy without desc") << entry("referee_buy", nullptr) << "en"
                                                  << "referee_buy_desc" << Json();
        QTest::newRow("referee_buy, plain desc") << entry("referee_buy", "from carol") << "en"
                                                 << "referee_buy_desc" << Json("from carol");
        QTest::newRow("unknown type, plain desc") << entry("bonus", "gift") << "en"
                                                  << "not_applicable" << Json("gift");
        // Text that opens like an object but does not parse gives a null item, whereas plain text
        // such as "from carol" is kept as the item.
        QTest::newRow("adjustment, broken object") << entry("adjustment", "{oops") << "en"
                                                   << "point_adjustment_desc" << Json();
    }
    void normalises() {
        QFETCH(Json, entry);
        QFETCH(QString, language);
        QFETCH(QString, activity);
        QFETCH(Json, item);
        appGlobals().currentLanguage = language;
        const Json normal = normalizePointsHistoryEntry(entry);
        QCOMPARE(jsonTextOrEmpty(normal, "activity"), activity);
        // Both sides are compared as JSON text, and a missing `activityItem` reads as null, so an
        // absent item and a null one pass alike.
        QCOMPARE(toJsonText(normal.value("activityItem", Json())), toJsonText(item));
        QCOMPARE(normal.value("points", 0), 5);
        // The created time "2026-03-01 10:00:00" names no zone and is taken as UTC: the hour stays
        // 10.
        QCOMPARE(jsonTextOrEmpty(normal, "date"), QStringLiteral("2026-03-01T10:00:00.000Z"));
    }

    // The history comes newest first with undated entries last; an entry that is no map is
    // skipped, and the listeners hear of the new list.
    void loadsNewestFirst() {
        fixture.store.signIn();
        // The order sent differs from the order expected: of four elements the string is dropped,
        // 5 March moves ahead of 1 March, and the entry whose time does not parse goes last.
        Json list = Json::array({entry("referral", nullptr, "2026-03-01 08:00:00"),
                                 entry("adjustment", nullptr, "not a time"), "broken",
                                 entry("redeem", nullptr, "2026-03-05 08:00:00")});
        fixture.store.service->answer(
            kHistoryPath, FakeAnswer::json(Json{{"status", "ok"}, {"points_histories", list}}));
        QSignalSpy changed(fixture.store.users, &UserModel::changed);
        QPointer<UserModel> users(fixture.store.users);
        // A QCoro task runs at once up to its first suspension, so the loading flag can be checked
        // on the next line, before any answer has arrived.
        QCoro::Task<> first = loadPointsHistory(users);
        QVERIFY(users->pointsHistoryLoading());
        // This second call finds a load under way and ends without a request of its own; the count
        // below stays at one.
        QVERIFY(awaitTask(loadPointsHistory(users)));
        QVERIFY(awaitTask(std::move(first)));
        QCOMPARE(fixture.requestCount(kHistoryPath), 1);
        QVERIFY(!users->pointsHistoryLoading());
        QVERIFY(changed.count() >= 1);
        const Json& history = users->pointsHistory();
        QCOMPARE(int(history.size()), 3);
        QCOMPARE(jsonTextOrEmpty(history[0], "activity"), QStringLiteral("history_redeem"));
        QCOMPARE(jsonTextOrEmpty(history[1], "activity"), QStringLiteral("history_user_signup"));
        // An unreadable time becomes a null date and does not cost the entry its place in the
        // list.
        QVERIFY(history[2]["date"].is_null());
        QCOMPARE(
            jsonTextOrEmpty(fixture.store.service->requestsTo(kHistoryPath)[0].params(), "token"),
            QStringLiteral("session-token-1"));
    }

    void failedLoadKeepsTheList() {
        fixture.store.signIn();
        // One entry is put in beforehand, so that a load which cleared the list on a 500 answer
        // would be noticed.
        fixture.store.users->setPointsHistory(Json::array({entry("referral", nullptr)}));
        fixture.store.service->answer(kHistoryPath, FakeAnswer::json(Json{{"e", 1}}, 500));
        QVERIFY(awaitTask(loadPointsHistory(QPointer<UserModel>(fixture.store.users))));
        QVERIFY(!fixture.store.users->pointsHistoryLoading());
        QCOMPARE(int(fixture.store.users->pointsHistory().size()), 1);
    }

    void failureReasons_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // The title column holds a translation key, the message column the final text. This reason
        // has a translated message of its own; the other row shows the server's words unchanged.
        QTest::newRow("not enough score")
            << "not enough score" << true << "point_insufficient_title"
            << translate(QStringLiteral("point_insufficient_msg"));
        QTest::newRow("not access") << "not access" << false << "redeem_failed"
                                    << "not access";
    }
    // The exchange runs once behind the busy dialog; its failure shows in the result dialog.
    void failureReasons() {
        QFETCH(QString, reason);
        QFETCH(bool, warning);
        QFETCH(QString, title);
        QFETCH(QString, message);
        fixture.store.signIn();
        answerStore(*fixture.store.service, kPointsRedeemPaths, refusingHandler(reason));
        PointsRedeemAction action;
        // Runs as far as the request, which is enough to set the busy flag and open the busy
        // dialog.
        QCoro::Task<> first = action.redeemPointsForPlan(QStringLiteral("301"));
        QVERIFY(action.busy());
        QCOMPARE(fixture.openDialogs(), 1);
        QVERIFY(awaitTask(action.redeemPointsForPlan(QStringLiteral("301"))));
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(!action.busy());
        QCOMPARE(fixture.requestCount(kPointsPath), 1);
        MessageDialog* dialog = fixture.waitForDialog("pointsResultDialog");
        QVERIFY(dialog);
        // One open dialog means the busy dialog has closed and only the result is left.
        QCOMPARE(fixture.openDialogs(), 1);
        QCOMPARE(fixture.dialogTitle(dialog), translate(title));
        QCOMPARE(fixture.dialogMessage(dialog), message);
        QCOMPARE(dialog->fields().titleColor,
                 std::optional<QColor>(warning ? QColor::fromRgba(0xFFFFA000) : failureRed()));
        // The same reason goes straight through the mapping as well, which checks its kind apart
        // from the dialog's colours.
        const RewardResult result =
            pointsRedeemFailure(std::make_exception_ptr(ServerReasonException(reason)));
        QCOMPARE(result.kind, warning ? RewardResultKind::Warning : RewardResultKind::Error);
    }

    void redeemedPointsShowSuccess() {
        fixture.store.signIn();
        answerStore(*fixture.store.service, kPointsRedeemPaths, acceptingHandler());
        PointsRedeemAction action;
        QVERIFY(awaitTask(action.redeemPointsForPlan(QStringLiteral("301"))));
        QVERIFY(fixture.waitForDialog("redeemSuccessDialog"));
        QCOMPARE(fixture.openDialogs(), 1);
        QCOMPARE(jsonTextOrEmpty(fixture.store.service->requestsTo(kPointsPath)[0].params(), "pid"),
                 QStringLiteral("301"));
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// here as well.
TESK_TEST(PointsRewardsTest)
#include "tst_points_rewards.moc"
