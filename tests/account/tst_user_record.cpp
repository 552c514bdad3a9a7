/*
 * Checks how a user record is read from JSON and written back. Answers from the server pass
 * through parseUserAnswer or parseGuestAnswer, while records kept on disk pass through userToJson
 * and parseStoredUser. Most expectations concern odd input: missing maps, unreadable numbers,
 * times without a zone and older stored forms, which have to end in defaults instead of a failure.
 * Slots ending in _data supply the rows for the slot of the same name. The class has no fields, so
 * no test hands anything to the next.
 */
#include "account/user.h"
#include "account/user_tier.h"

#include "account_fixture.h"

#include "support/test_main.h"

#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

using Tier = std::optional<UserTier>;

} // namespace

class UserRecordTest : public QObject {
    Q_OBJECT

private slots:
    // The expected values repeat what statusAnswer() holds, so a change to that fixture has to be
    // followed here.
    void serverFormReadsEveryField() {
        const User user = parseUserAnswer(statusAnswer());
        QCOMPARE(user.token, QStringLiteral("session-token-1"));
        QCOMPARE(user.uid, QStringLiteral("42"));
        QCOMPARE(user.name, QStringLiteral("alice"));
        QCOMPARE(user.oid, QStringLiteral("9001"));
        QCOMPARE(user.type, QStringLiteral("vip"));
        QCOMPARE(user.roles, QSet<QString>{QStringLiteral("user")});
        QCOMPARE(user.point, 12);
        QVERIFY(user.endTime);
        QCOMPARE(user.endTime->toUTC(), QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC));
        // QDateTime equality compares the instant and ignores the time spec, so the line above
        // would pass for a UTC value too. That the end time is held in local time needs this check
        // of its own.
        QCOMPARE(user.endTime->timeSpec(), Qt::LocalTime);
        // Comparing optionals uses plain equality, without the tolerance QCOMPARE gives to bare
        // doubles. That works here because 1073741824 is 2^30, which a double holds exactly.
        QCOMPARE(user.flow, std::optional<double>(1073741824.0));
        QCOMPARE(user.tokens.size(), size_t(1));
    }

    // The tier a type text names: only the exact wire texts; anything else is no tier.
    void tierOfTypeText_data() {
        // The column is an optional so that the last two rows can differ: "empty" passes a text of
        // length zero, "no text" passes no value.
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<Tier>("tier");
        QTest::newRow("free") << std::optional<QString>("free") << Tier(UserTier::Free);
        QTest::newRow("free_signup")
            << std::optional<QString>("free_signup") << Tier(UserTier::FreeSignup);
        QTest::newRow("regular") << std::optional<QString>("regular") << Tier(UserTier::Regular);
        QTest::newRow("vip") << std::optional<QString>("vip") << Tier(UserTier::Vip);
        // From this row on no tier is expected. Case is not folded and blanks are not trimmed,
        // unlike role names, where " Tester " is read as "tester".
        QTest::newRow("capitals") << std::optional<QString>("VIP") << Tier();
        QTest::newRow("first capital") << std::optional<QString>("Free") << Tier();
        QTest::newRow("blank around") << std::optional<QString>(" vip") << Tier();
        QTest::newRow("free_purchased") << std::optional<QString>("free_purchased") << Tier();
        QTest::newRow("guest") << std::optional<QString>("guest") << Tier();
        QTest::newRow("unknown") << std::optional<QString>("gold") << Tier();
        QTest::newRow("empty") << std::optional<QString>("") << Tier();
        QTest::newRow("no text") << std::optional<QString>() << Tier();
    }
    void tierOfTypeText() {
        QFETCH(std::optional<QString>, text);
        QFETCH(Tier, tier);
        QCOMPARE(parseUserTier(text), tier);
        // The way back is checked too: the tier has to give the very text it was read from. Rows
        // with a tier all have a text, so the optional holds a value here.
        if (tier)
            QCOMPARE(userTierText(*tier), *text);
    }

    // Points are a tenth of the score with the remainder dropped: 125 gives 12 and 7 gives 0.
    // Numbers may come as JSON numbers or as text, which is why the rows mix both.
    void scoreAndTraffic_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<qint64>("point");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<double>("flow");
        QTest::newRow("score 125")
            << R"({"score": 125, "allflow": "2048"})" << qint64(12) << false << 2048.0;
        QTest::newRow("score 7") << R"({"score": "7"})" << qint64(0) << false << 0.0;
        QTest::newRow("score unreadable") << R"({"score": "many"})" << qint64(0) << false << 0.0;
        // 1e30 is far above the qint64 maximum of about 9.2e18. Converting such a double to an
        // integer is undefined in C++, so the range has to be tested before the cast; the result
        // is 0, not the nearest limit.
        QTest::newRow("score beyond 64 bits") << R"({"score": 1e30})" << qint64(0) << false << 0.0;
        QTest::newRow("score below 64 bits")
            << R"({"score": "-1e30"})" << qint64(0) << false << 0.0;
        // The flag wins over the amount: "allflow" is 5, yet the record has no flow value. The 0.0
        // in the last column is a filler that the test does not compare for unlimited rows.
        QTest::newRow("unlimited")
            << R"({"flow_infinite": "true", "allflow": 5})" << qint64(0) << true << 0.0;
        QTest::newRow("unlimited as boolean")
            << R"({"flow_infinite": true})" << qint64(0) << true << 0.0;
        // Missing traffic fields mean zero traffic, not unlimited traffic.
        QTest::newRow("neither flow field") << R"({})" << qint64(0) << false << 0.0;
    }

    void scoreAndTraffic() {
        QFETCH(QString, user);
        QFETCH(qint64, point);
        QFETCH(bool, unlimited);
        QFETCH(double, flow);
        // The row's text becomes the "user" map of an answer. The result of parseJson is
        // dereferenced unchecked, so a new row must hold valid JSON.
        const User record = parseUserAnswer(Json{{"user", *parseJson(user)}});
        QCOMPARE(record.point, point);
        // A flow without a value stands for unlimited, so it must not be used to signal a missing
        // or unreadable amount.
        QCOMPARE(!record.flow.has_value(), unlimited);
        if (!unlimited)
            QCOMPARE(*record.flow, flow);
        // Unlimited traffic is stored as null and read back as unlimited.
        const User again = parseStoredUser(userToJson(record));
        // Comparing the optionals covers both cases: an amount has to come back as the same
        // amount, and no value as no value.
        QCOMPARE(again.flow, record.flow);
    }

    // An answer with a status and nothing else still gives a usable record: the type falls back to
    // "free", while uid and end time stay without a value.
    void missingMapsGiveDefaults() {
        const User user = parseUserAnswer(Json{{"status", "ok"}});
        QCOMPARE(user.token, QString());
        QVERIFY(!user.uid);
        QCOMPARE(user.type, QStringLiteral("free"));
        QVERIFY(!user.endTime);
        QVERIFY(user.tokens.empty());
    }

    void timesWithoutZoneAreUtc_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("utc");
        const QDateTime noon(QDate(2030, 5, 6), QTime(12, 0), Qt::UTC);
        QTest::newRow("blank") << "2030-05-06 12:00:00" << noon;
        QTest::newRow("T") << "2030-05-06T12:00:00" << noon;
        // 20:00 at eight hours ahead of UTC is 12:00 UTC, so this row shares the expected value of
        // the two rows without a zone.
        QTest::newRow("offset") << "2030-05-06T20:00:00+08:00" << noon;
        // An invalid QDateTime as the expected value tells the test that no end time may be set.
        QTest::newRow("garbage") << "soon" << QDateTime();
    }

    void timesWithoutZoneAreUtc() {
        QFETCH(QString, text);
        QFETCH(QDateTime, utc);
        const User user = parseUserAnswer(Json{{"user", {{"endtime", toStd(text)}}}});
        // Returning here matters: the checks below dereference the end time, which has no value
        // for unreadable text.
        if (!utc.isValid()) {
            QVERIFY(!user.endTime);
            return;
        }
        QVERIFY(user.endTime);
        QCOMPARE(user.endTime->toUTC(), utc);
    }

    // Guest data comes in two maps, "token" for the identity and "access" for the rights, and both
    // end up in one record. The uid is sent as the number 77 and kept as text.
    void guestFormHasNoAccountFields() {
        const Json data = {{"guest",
                            {{"token",
                              {{"token", "guest-token"},
                               {"app", "tesk"},
                               {"uid", 77},
                               {"created", "2024-02-02 10:00:00"},
                               {"roles", " Tester ,ADMIN"}}},
                             {"access",
                              {{"oid", "g1"},
                               {"type", "regular"},
                               {"end", "2099-02-02 10:00:00"},
                               {"flow", "oops"}}}}}};
        const User guest = parseGuestAnswer(data);
        QCOMPARE(guest.token, QStringLiteral("guest-token"));
        QCOMPARE(guest.uid, QStringLiteral("77"));
        QCOMPARE(guest.oid, QStringLiteral("g1"));
        QCOMPARE(guest.type, QStringLiteral("regular"));
        // The roles come as one text, split at the comma, trimmed and put in lower case. The outer
        // parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(guest.roles, (QSet<QString>{QStringLiteral("tester"), QStringLiteral("admin")}));
        QVERIFY(!guest.name);
        // The unreadable "oops" becomes 0.0. Leaving the value out would turn a broken field into
        // unlimited traffic.
        QCOMPARE(guest.flow, std::optional<double>(0.0));
        QVERIFY(guest.init);
    }

    void storedFormRoundTrips() {
        User user = signedInUser();
        user.roles = {QStringLiteral("admin"), QStringLiteral("user")};
        const Json stored = userToJson(user);
        QStringList keys;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            keys << fromStd(it.key());
        // The keys are compared as a list, so their order is fixed as well as their names. A new
        // stored field has to be added here at its place.
        QCOMPARE(keys, QStringList({"data", "token", "tokens", "app", "uid", "oid", "name", "email",
                                    "phone", "type", "roles", "point", "endTime", "flow", "init"}));
        // Times are stored in UTC with milliseconds and a "Z", whatever zone the record holds them
        // in.
        QCOMPARE(fromStd(stored["endTime"].get<std::string>()),
                 QStringLiteral("2099-01-01T00:00:00.000Z"));

        const User back = parseStoredUser(stored);
        QCOMPARE(back.token, user.token);
        QCOMPARE(back.uid, user.uid);
        QCOMPARE(back.roles, user.roles);
        QCOMPARE(back.point, user.point);
        QCOMPARE(back.endTime->toUTC(), user.endTime->toUTC());
        QCOMPARE(back.init->toUTC(), user.init->toUTC());
        QCOMPARE(back.flow, user.flow);
        QVERIFY(back.data == user.data);
    }

    // Roles used to be accepted as one comma-separated text and must still be readable, next to
    // the array form that the next test stores.
    void olderStoredRolesText() {
        const User user = parseStoredUser(
            Json{{"data", {{"status", "ok"}}}, {"roles", "Admin, support"}, {"point", "x"}});
        QCOMPARE(user.roles, (QSet<QString>{QStringLiteral("admin"), QStringLiteral("support")}));
        QCOMPARE(user.point, 0);
        // A stored record without "flow" reads as unlimited, whereas a server answer without
        // traffic fields gives 0.0.
        QVERIFY(!user.flow);
    }

    // The broken value must not reach the caller as an exception either: the call returns a record
    // holding the fields read so far.
    void unreadableStoredValueKeepsWhatWasRead() {
        // "tokens" that is no list ends the parse; everything before it stays.
        const User user = parseStoredUser(Json{{"data", {{"status", "ok"}}},
                                               {"token", "t"},
                                               {"uid", "5"},
                                               {"roles", Json::array({"admin"})},
                                               {"tokens", "broken"}});
        QCOMPARE(user.token, QStringLiteral("t"));
        QCOMPARE(user.uid, QStringLiteral("5"));
        QCOMPARE(user.roles, QSet<QString>{QStringLiteral("admin")});
        QVERIFY(user.tokens.empty());
    }

    void textFormNeverHoldsTheToken() {
        const User user = signedInUser();
        const QString text = userText(user);
        QVERIFY(text.startsWith(QStringLiteral("User { data: {")));
        QVERIFY(text.endsWith(u'}'));
        QVERIFY(!text.contains(QStringLiteral("session-token-1")));
        // Finding the name shows that the text carries real user data, so the missing token above
        // is not just the result of an empty text.
        QVERIFY(text.contains(QStringLiteral("alice")));
    }
};

TESK_TEST(UserRecordTest)
#include "tst_user_record.moc"
