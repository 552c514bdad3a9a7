/*
 * Follows a remote notification from the configured list to the desktop and into the record of
 * handled ids. Tests that go through the notification centre put a list into the remote
 * configuration, apply it, then compare what a fake desktop received with what the preference
 * store recorded. The rule and filter tests skip the centre and call the selection function
 * directly with an empty record, so only the entry's own fields and the user decide. The record
 * maps an id's text to a flag: false once shown or pushed, true for a delayed entry that was only
 * seen.
 */
#include "content/menu_entry.h"
#include "content/remote_notifications.h"
#include "core/stored_keys.h"
#include "core/text_id.h"
#include "platform/desktop_notifier.h"

#include "account/account_fixture.h"
#include "support/file_modes.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// The desktop as a list; `accepting` false is a desktop without a tray. While `holding`, what
// it takes waits for its turn until release().
class RecordingNotifier : public platform::DesktopNotifier {
public:
    bool accepting = true;
    bool holding = false;
    // In the order they went on screen. The name hides the base class's shown signal inside this
    // class, which is why put() has to qualify its emit.
    QList<platform::DesktopNotification> shown;
    QList<platform::DesktopNotification> held;
    bool show(const platform::DesktopNotification& notification) override {
        if (!accepting)
            return false;
        if (!holding) {
            put(notification);
            return true;
        }
        // An id that already waits is accepted without a second entry, so `held` has at most one
        // entry per id however often it is offered.
        for (const platform::DesktopNotification& waiting : held) {
            if (waiting.id == notification.id)
                return true;
        }
        held << notification;
        return true;
    }
    // Takes an entry off the list before put() emits, so a slot that calls show() again sees only
    // what still waits. `holding` stays as it was: what is offered after a release waits again
    // unless the test clears it.
    void release() {
        while (!held.isEmpty())
            put(held.takeFirst());
    }

private:
    // The one place where a notification counts as on screen: it is listed first and announced
    // second, so a slot on the signal already finds it in the list.
    void put(const platform::DesktopNotification& notification) {
        shown << notification;
        emit DesktopNotifier::shown(notification.id);
    }
};

// Unreadable text becomes a null value instead of failing, so a typo in a test's literal shows up
// only in the later comparisons.
Json parsed(const char* text) {
    return parseJson(QString::fromUtf8(text)).value_or(Json());
}

QString listOf(const Json& records) {
    return toJsonText(records);
}

} // namespace

class RemoteNotificationsTest : public QObject {
    Q_OBJECT

    AccountFixture fixture;
    // Belongs to the test object and so outlives a single test function: the icon file may still
    // be there from an earlier one, while init() makes the notifier anew.
    QTemporaryDir support;
    std::shared_ptr<RecordingNotifier> notifier;
    std::shared_ptr<NotificationCenter> center;

    // The configuration holds the list as JSON text inside a string, not as a JSON array, hence
    // the conversion here.
    void configure(const Json& records) {
        appGlobals().remoteConfig["notification_list"] = toStd(listOf(records));
    }
    QString handled() { return toJsonText(readHandledNotifications(*preferenceStoreInstance())); }
    // A QVERIFY that fails in a helper returns from the helper only. The test is marked as failed,
    // but its remaining lines still run.
    void apply() { QVERIFY(awaitTask(center->showRemoteNotifications())); }

private slots:
    // The support folder and the fake notifier are in place before notificationCenter() is called,
    // so a lookup during its construction already finds them. The icon is written here because
    // later checks compare image paths with it.
    void init() {
        QVERIFY(fixture.setUp());
        appGlobals().supportDirectory = support.path();
        notifier = std::make_shared<RecordingNotifier>();
        registry().replaceSingleton<platform::DesktopNotifier>(notifier);
        center = notificationCenter();
        QCOMPARE(awaitTask(center->ensureNotificationIcon()), std::optional<bool>(true));
        QVERIFY(QFile::exists(center->iconPath()));
    }
    void cleanup() {
        center.reset();
        notifier.reset();
        fixture.tearDown();
    }

    // The icon written into the support folder is the user's alone.
    void theIconIsTheOwnersAlone() {
        // An empty permission set means that neither group nor others have any access to the file.
        QCOMPARE(openToOthers(center->iconPath()), QFileDevice::Permissions());
    }

    // Shown once while it stays in the list; "remove" (by the same id as a number) forgets it,
    // and the next apply shows it again.
    void shownOnceAndAgainAfterRemove() {
        const Json record = {{"id", "7"},
                             {"title", "Hello"},
                             {"payload", "Body"},
                             {"url", "https://example.com/news"}};
        configure(Json::array({record}));
        apply();
        // The first apply recorded "7", so this one has to skip the entry although it is still in
        // the list.
        apply();
        QCOMPARE(notifier->shown.size(), 1);
        QCOMPARE(notifier->shown[0].id, QStringLiteral("7"));
        QCOMPARE(notifier->shown[0].title, QStringLiteral("Hello"));
        QCOMPARE(notifier->shown[0].body, QStringLiteral("Body"));
        QCOMPARE(notifier->shown[0].launchLink, QStringLiteral("https://example.com/news"));
        QCOMPARE(notifier->shown[0].imagePath, center->iconPath());
        QCOMPARE(handled(), QStringLiteral(R"({"7":false})"));

        // The number 7 and the text "7" lead to the same key. The removal empties the record, and
        // that alone makes the entry due again below.
        configure(Json::array({{{"id", 7}, {"disabled", "remove"}}}));
        apply();
        QCOMPARE(handled(), QStringLiteral("{}"));
        configure(Json::array({record}));
        apply();
        QCOMPARE(notifier->shown.size(), 2);
    }

    // What the desktop did not show is not recorded, so it shows once it can.
    void unshownNotificationsStayDue() {
        // "abc" is no integer, so the desktop gets the number that textToId() derives from it,
        // written as text.
        configure(Json::array({{{"id", "abc"}, {"title", "Later"}}}));
        notifier->accepting = false;
        apply();
        QCOMPARE(handled(), QStringLiteral("{}"));
        notifier->accepting = true;
        apply();
        QCOMPARE(notifier->shown.size(), 1);
        // An id made from text is compared through the same function and modulus the centre's id
        // is expected to follow, not through a fixed number.
        QCOMPARE(notifier->shown[0].id, QString::number(textToId("abc", kNotificationIdModulus)));
    }

    // A notification waiting for its turn on the desktop is not recorded yet, and not handed
    // over twice; it is recorded once it went on screen.
    void recordedOnceOnScreen() {
        configure(Json::array({{{"id", 21}, {"title", "First"}}, {{"id", 22}, {"title", "Next"}}}));
        notifier->holding = true;
        apply();
        // Nothing is recorded yet, so both entries are still due. The fake keeps one entry per
        // waiting id, so the count below is 2 whichever side drops the repeat.
        apply();
        QCOMPARE(notifier->held.size(), 2);
        QCOMPARE(handled(), QStringLiteral("{}"));
        notifier->release();
        // Polled, because the record may be written only after the signal, once the event loop has
        // run.
        QTRY_COMPARE(handled(), QStringLiteral(R"({"21":false,"22":false})"));
        apply();
        QCOMPARE(notifier->shown.size(), 2);
    }

    // Two applies close together show it once.
    void overlappingAppliesShowOnce() {
        configure(Json::array({{{"id", 11}, {"title", "Once"}}}));
        // A QCoro task starts running when it is called, so both applies are under way before the
        // first is awaited. Awaiting the first before making the second would test only the plain
        // repeat.
        QCoro::Task<> first = center->showRemoteNotifications();
        QCoro::Task<> second = center->showRemoteNotifications();
        QVERIFY(awaitTask(std::move(first)));
        QVERIFY(awaitTask(std::move(second)));
        QCOMPARE(notifier->shown.size(), 1);
    }

    void pushedIdsCountAsShown_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        // Integer text is its own key. Other text becomes a number: for "abc" the character codes
        // 97, 98 and 99 in a row give 979899.
        QTest::newRow("integer text") << "12"
                                      << "12";
        QTest::newRow("other text") << "abc"
                                    << "979899";
    }
    void pushedIdsCountAsShown() {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QVERIFY(awaitTask(center->markNotificationHandled(Json(toStd(id)))));
        // A null id is accepted and adds no key: the record below still has the one entry.
        QVERIFY(awaitTask(center->markNotificationHandled(Json())));
        QCOMPARE(handled(), QStringLiteral(R"({"%1":false})").arg(key));
        // The pushed id now arrives through the list in the same spelling, leads to the same key
        // and therefore counts as handled.
        configure(Json::array({{{"id", toStd(id)}, {"title", "Pushed"}}}));
        apply();
        QVERIFY(notifier->shown.isEmpty());
    }

    // The user column picks the model: "anonymous" is a model without a user, "signedIn" one with
    // a user, and "none" passes no model at all.
    void rules_data() {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("selected");
        QTest::newRow("loggedin, nobody") << R"({"include":"loggedin"})"
                                          << "anonymous" << false;
        QTest::newRow("loggedin, signed in") << R"({"include":"loggedin"})"
                                             << "signedIn" << true;
        // Neither case nor separator matters for this rule: "Logged-Out" here and "logged_out"
        // below mean the same.
        QTest::newRow("logged-out spelled freely") << R"({"include":"Logged-Out"})"
                                                   << "anonymous" << true;
        QTest::newRow("logged-out, signed in") << R"({"include":"logged_out"})"
                                               << "signedIn" << false;
        // One fitting entry of the array is enough; the user need not match them all.
        QTest::newRow("the user type in a list") << R"({"include":["guest","vip"]})"
                                                 << "signedIn" << true;
        // Lower-case "windows" is a platform rule and takes effect on whatever system the test
        // runs. With a capital, as in the next row, it is compared with the user's type and
        // excludes nobody here.
        QTest::newRow("windows hides it everywhere") << R"({"exclude":"windows"})"
                                                     << "signedIn" << false;
        QTest::newRow("capital Windows is a user type") << R"({"exclude":"Windows"})"
                                                        << "signedIn" << true;
        QTest::newRow("user rules need a user") << R"({"include":"loggedin"})"
                                                << "none" << false;
        QTest::newRow("platform rules need none") << R"({"include":"windows"})"
                                                  << "none" << true;
    }
    void rules() {
        QFETCH(QString, rules);
        QFETCH(QString, user);
        QFETCH(bool, selected);
        UserModel* model = nullptr;
        if (user != QLatin1String("none")) {
            model = fixture.makeModel();
            if (user == QLatin1String("signedIn"))
                model->setUser(signedInUser());
        }
        Json record = parseJson(rules).value_or(Json::object());
        record["id"] = 1;
        // The empty object is the record of handled ids, so an earlier showing cannot be why the
        // entry is left out.
        const auto selection = selectRemoteNotifications(listOf(Json::array({record})),
                                                         Json::object(), Clock::now(), model);
        // No value means the list as a whole was refused, which differs from a valid selection
        // that is empty.
        QVERIFY(selection);
        QCOMPARE(selection->selected.size(), size_t(selected ? 1 : 0));
    }

    void recordFilters_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("selected");
        QTest::newRow("disabled") << R"({"disabled":"On"})" << false;
        QTest::newRow("below its minimum version") << R"({"min_version":"99.0.0"})" << false;
        QTest::newRow("inside the version range")
            << R"({"min_version":"0.0.1","max_version":"99"})" << true;
        // Milliseconds since 1970, sent as text: 4102444800000 is the start of 2100 in UTC.
        QTest::newRow("starts later") << R"({"start_time":"4102444800000"})" << false;
        QTest::newRow("started") << R"({"start_time":"2020-01-01T00:00:00Z"})" << true;
        QTest::newRow("ended") << R"({"end_time":"2020-01-01 00:00:00"})" << false;
        // A start that cannot be read keeps the entry back instead of counting as no limit, unlike
        // the null start below.
        QTest::newRow("unreadable start") << R"({"start_time":"soon"})" << false;
        // An optional field sent as null is as good as absent.
        QTest::newRow("null start") << R"({"start_time":null})" << true;
        QTest::newRow("null end") << R"({"end_time":null})" << true;
        QTest::newRow("null include") << R"({"include":null})" << true;
        QTest::newRow("null delay") << R"({"delay_time":null,"title":"Now"})" << true;
    }
    void recordFilters() {
        QFETCH(QString, record);
        QFETCH(bool, selected);
        Json entry = parseJson(record).value_or(Json::object());
        entry["id"] = 3;
        const auto selection = selectRemoteNotifications(listOf(Json::array({entry})),
                                                         Json::object(), Clock::now(), nullptr);
        QVERIFY(selection);
        QCOMPARE(selection->selected.size(), size_t(selected ? 1 : 0));
    }

    // A delayed one is selected every time and recorded as seen, never shown; a delay that is
    // no text, or a list that is none, selects nothing and leaves the record alone.
    void delayedAndUnreadable() {
        // Given as raw text to keep the delay a JSON string: "2" is accepted, while the number 2
        // is refused further down.
        configure(parsed(R"([{"id":5,"delay_time":"2","title":"Soon"}])"));
        apply();
        apply();
        QVERIFY(notifier->shown.isEmpty());
        QCOMPARE(handled(), QStringLiteral(R"({"5":true})"));
        // The record already holds 5 as true, yet the entry is selected again. The delay arrives
        // as the number 2, and the unit is "days" because the entry names none.
        const auto again = selectRemoteNotifications(
            QStringLiteral(R"([{"id":5,"delay_time":"2"}])"),
            readHandledNotifications(*preferenceStoreInstance()), Clock::now(), nullptr);
        QVERIFY(again);
        QCOMPARE(again->selected.size(), size_t(1));
        QCOMPARE(again->selected[0].delayTime, std::optional<double>(2));
        QCOMPARE(again->selected[0].delayUnit, QStringLiteral("days"));

        QVERIFY(!selectRemoteNotifications(QStringLiteral(R"([{"id":6,"delay_time":2}])"),
                                           Json::object(), Clock::now(), nullptr));
        // Entry 8 would be fine alone, but the numeric delay of entry 9 makes the whole list
        // unusable, so 8 is neither shown nor recorded.
        configure(parsed(R"([{"id":8,"title":"x"},{"id":9,"delay_time":1}])"));
        apply();
        QVERIFY(notifier->shown.isEmpty());
        QCOMPARE(handled(), QStringLiteral(R"({"5":true})"));
        // Written directly because configure() can only produce valid JSON.
        appGlobals().remoteConfig["notification_list"] = "not json";
        apply();
        QCOMPARE(handled(), QStringLiteral(R"({"5":true})"));
    }
};

TESK_TEST(RemoteNotificationsTest)
#include "tst_remote_notifications.moc"
