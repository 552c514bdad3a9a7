/*
 * Checks what the end of a launch clears from the client's storage: outdated pending transactions
 * in the secure store, preferences that are not on the kept list, and an old file in the support
 * folder. Each test and data row gets a fresh fixture and a clock fixed at noon UTC, so that ages
 * are exact. Pruning, the kept list and the file's path are tested by direct calls. The purge
 * itself is reached through finishLaunch(), which returns before the detached clean-up has ended,
 * so its effects are waited for.
 */
#include "launch_fixture.h"

#include "core/stored_keys.h"

#include "support/test_main.h"

#include <QFile>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

// Gives the time in milliseconds since the epoch, the unit of a stored transactionDate. Two days
// are 2880 minutes, so 172800 seconds are taken off `now`.
qint64 msAgo(const QDateTime& now, qint64 minutes) {
    return now.addSecs(-minutes * 60).toMSecsSinceEpoch();
}

} // namespace

class LaunchCleanupTest : public QObject {
    Q_OBJECT

    LaunchFixture fixture;
    const QDateTime now = QDateTime(QDate(2030, 3, 10), QTime(12, 0), Qt::UTC);

private slots:
    // Runs before each data row as well, so nothing stored by one row is seen by the next.
    void init() {
        fixture.setUp();
        Clock::setNow(now);
    }
    void cleanup() { fixture.tearDown(); }

    void pendingTransactions_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("kept");
        // 4321 minutes, one more than three days, must go, while the 2880 minutes of the next line
        // must stay: the age limit lies between the two.
        const qint64 threeDaysAndAMinute = msAgo(now, 3 * 24 * 60 + 1);
        const qint64 twoDays = msAgo(now, 2 * 24 * 60);
        QTest::newRow("3 days and a minute")
            << toJsonText(Json{{"old", {{"transactionDate", threeDaysAndAMinute}}}})
            << QStringList();
        QTest::newRow("2 days") << toJsonText(Json{{"recent", {{"transactionDate", twoDays}}}})
                                << QStringList{"recent"};
        QTest::newRow("no date") << toJsonText(Json{{"undated", {{"quantity", 1}}}})
                                 << QStringList();
        // 1e30 is valid JSON but fits no 64-bit integer, and converting such a double to one is
        // undefined in C++. The entry is dropped like one without a date.
        QTest::newRow("date beyond 64 bits")
            << QStringLiteral(R"({"far": {"transactionDate": 1e30}})") << QStringList();
        // This is 2^63, which fits an unsigned 64-bit integer but is one above the largest signed
        // one; taken as signed it would wrap to a negative time.
        QTest::newRow("date one past 64 bits")
            << QStringLiteral(R"({"far": {"transactionDate": 9223372036854775808}})")
            << QStringList();
        QTest::newRow("mixed") << toJsonText(
                                      Json{{"old", {{"transactionDate", threeDaysAndAMinute}}},
                                           {"recent", {{"transactionDate", twoDays}}},
                                           {"undated", {{"quantity", 2}}}})
                               << QStringList{"recent"};
        // Valid JSON of the wrong shape: the whole value is removed, not just ignored.
        QTest::newRow("not a map") << QStringLiteral("[1, 2]") << QStringList();
    }

    void pendingTransactions() {
        QFETCH(QString, stored);
        QFETCH(QStringList, kept);
        QVERIFY(awaitTask(secureWrite(stored, QStringLiteral("pendingTransactions"))));
        QVERIFY(awaitTask(prunePendingTransactions()));
        const auto after = fixture.stored(QStringLiteral("pendingTransactions"));
        if (kept.isEmpty()) {
            // Nothing left: the key is gone, not an empty map.
            QVERIFY(!after);
            QVERIFY(!fixture.memory->entries.contains(QStringLiteral("pendingTransactions")));
            return;
        }
        QVERIFY(after && after->is_object());
        QStringList keys;
        for (auto it = after->begin(); it != after->end(); ++it)
            keys << fromStd(it.key());
        QCOMPARE(keys, kept);
    }

    void storedKeyTable() {
        // Every preference the table keeps is one the clean-up leaves alone, in table order.
        QStringList kept;
        for (const StoredKey& key : kStoredKeys) {
            // Reads as "kept at launch implies stored in the preferences"; a key of another home
            // may be in the table, but not with the kept mark.
            QVERIFY2(!key.keptAtLaunch || key.home == KeyHome::Preferences, key.name.data());
            if (key.keptAtLaunch)
                kept << key.text();
        }
        QCOMPARE(keptPreferenceKeys(), kept);
        // Two keys by name, so that the test also notices a wrong mark in the table, which the
        // comparison above would follow.
        QVERIFY(keptPreferenceKeys().contains(QStringLiteral("lastCCC")));
        QVERIFY(!keptPreferenceKeys().contains(QStringLiteral("hideHomeNotice")));
    }

    void realPreferencesSurviveAndTheRestIsPurged() {
        auto& preferences = fixture.preferences();
        // Written the way the client writes them, not from the table.
        fixture.context->setGlobalMode(false);
        fixture.context->setDnsMode(QStringLiteral("direct"));
        QVERIFY(awaitTask(preferences.setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        QVERIFY(awaitTask(preferences.setPreference(QStringLiteral("langCode"), "zh")));
        QVERIFY(awaitTask(preferences.setPreference(QStringLiteral("countryCode"), "CN")));
        QVERIFY(awaitTask(preferences.setIntPreference(QStringLiteral("lastCCC"), 1)));
        QStringList written;
        for (auto it = preferences.preferences().begin(); it != preferences.preferences().end();
             ++it)
            written << fromStd(it.key());
        // Two setters of the context and four direct writes make six keys. Another count means
        // that a setter stored nothing or used more than one key, and the list checked below would
        // be wrong.
        QVERIFY2(written.size() == 6, qPrintable(written.join(u',')));
        // What only lasts until the next launch, and what no client writes any more.
        QVERIFY(awaitTask(preferences.setPreference(QStringLiteral("hideHomeNotice"), true)));
        QVERIFY(awaitTask(preferences.setPreference(QStringLiteral("someOldCounter"), 3)));

        const QString legacy = fixture.support->filePath(QStringLiteral("tesk.json"));
        {
            // The inner scope closes the file, so it is complete on disk before the clean-up looks
            // for it.
            QFile file(legacy);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{}");
        }
        // The clean-up follows the first screen: finishLaunch with consent already given.
        QVERIFY(awaitTask(finishLaunch(std::nullopt)));
        QVERIFY(startupCompleter().isCompleted());
        QVERIFY(QTest::qWaitFor(
            [&] { return !preferences.hasPreference(QStringLiteral("hideHomeNotice")); }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&] { return !preferences.hasPreference(QStringLiteral("someOldCounter")); }, 5000));
        // Checked only once the two other keys have gone, so the purge is known to have run and
        // these keys outlived it.
        for (const QString& key : written)
            QVERIFY2(preferences.hasPreference(key), qPrintable(key));
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(legacy); }, 5000));
    }

    void legacyFileName_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("named");
        // The app word becomes a file name, so only a plain word gives a path; one with a
        // separator or a dot gives none, and then there is nothing to delete.
        QTest::newRow("plain") << "tesk" << true;
        QTest::newRow("with digits, dash, underscore") << "vel_2-b" << true;
        QTest::newRow("parent folder") << "../tesk" << false;
        QTest::newRow("separator") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("dot") << "tesk.old" << false;
    }

    void legacyFileName() {
        QFETCH(QString, word);
        QFETCH(bool, named);
        appGlobals().setAppWord(word);
        const auto path = legacyFilePath();
        QCOMPARE(path.has_value(), named);
        if (named)
            QCOMPARE(*path, fixture.support->filePath(word + QStringLiteral(".json")));
    }

    void legacyFileLeftAloneForAnOddWord() {
        const QString outside = fixture.support->filePath(QStringLiteral("keep.json"));
        {
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Joined without a check, this word would give "sub/../keep.json", which resolves to the
        // keep.json made above.
        appGlobals().setAppWord(QStringLiteral("sub/../keep"));
        QVERIFY(awaitTask(
            fixture.preferences().setPreference(QStringLiteral("privacyPolicyAgreed"), true)));
        QVERIFY(awaitTask(finishLaunch(std::nullopt)));
        // The clean-up runs detached after the launch; a deletion would happen within this.
        QTest::qWait(300);
        QVERIFY(QFile::exists(outside));
    }
};

TESK_TEST(LaunchCleanupTest)
#include "tst_launch_cleanup.moc"
