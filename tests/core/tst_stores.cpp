/*
 * Checks how values are encrypted, written, read back and retried, mostly against a store in
 * memory that can be told to fail or to be slow. init() registers a SecureStore over that memory,
 * so calls to secureWrite and secureRead without a store end in `memory`, where a test can look at
 * the raw entries and count the calls. PreferenceStore sits on top and saves its whole map as one
 * such value. Two tests at the end use the platform's real file instead.
 */
#include "core/async.h"
#include "core/crypto.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"

#include "platform/protected_store.h"

#include "support/await_task.h"
#include "support/memory_protected_store.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::MemoryProtectedStore;

namespace {

// The stored form built by hand, so the format is checked independently of the code under test.
QString storedFormWithKey(const QByteArray& key, const QByteArray& plain) {
    // 16 bytes is the block size of AES and so the length of the CTR start value.
    const QByteArray iv = crypto::secureRandomBytes(16);
    const QByteArray cipher = crypto::aes256Ctr(key, iv, crypto::pkcs7Pad(plain)).value();
    return QString::fromLatin1(iv.toBase64() + cipher.toBase64());
}

// Takes the lock and keeps it for `duration`. The guard lives in the coroutine's frame, so the
// lock is released when the coroutine ends. A QCoro task starts running when it is called, so a
// free lock is already taken when the caller gets the task back.
QCoro::Task<> holdFor(AsyncLock* lock, std::chrono::milliseconds duration) {
    auto guard = co_await lock->acquire();
    co_await sleepFor(duration);
}

} // namespace

class StoresTest : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryProtectedStore> memory;
    // Wraps `memory`, so a fault set on `memory` shows up in calls made through this store.
    std::shared_ptr<SecureStore> store;

private slots:
    // Each test gets a new memory store, so its call count starts at 0 and no planned failure is
    // left over from an earlier test.
    void init() {
        memory = std::make_shared<MemoryProtectedStore>();
        store = std::make_shared<SecureStore>(memory, QStringLiteral("tesk_app_config_service"));
        registry().reset();
        registry().allowReassignment(true);
        registry().registerSingleton(store);
    }

    void cleanup() { registry().reset(); }

    // "héllo" is 6 bytes in UTF-8, as the é takes two. Padding adds 10 bytes of value 10 to fill
    // one block, so both the IV and the ciphertext are 16 bytes, or 24 base64 characters each.
    void storedFormIsIvThenCiphertext() {
        const QString stored = encryptStoredText(QStringLiteral("héllo"));
        const auto iv = crypto::base64DecodeStrict(stored.left(24).toLatin1());
        QVERIFY(iv && iv->size() == 16);
        const auto cipher = crypto::base64DecodeStrict(stored.mid(24).toLatin1());
        QVERIFY(cipher && cipher->size() == 16);
        // The key is stored as base64 text in the settings. Decoding it here checks appKey() as
        // well.
        const QByteArray key = QByteArray::fromBase64(settings().text("appKeyText").toLatin1());
        QCOMPARE(appKey(), key);
        const auto plain = crypto::aes256Ctr(key, *iv, *cipher).value();
        QCOMPARE(plain, crypto::pkcs7Pad(QStringLiteral("héllo").toUtf8()));
        // The other direction: a value put together without encryptStoredText must be readable
        // too.
        QCOMPARE(decryptStoredText(storedFormWithKey(key, "by hand")), QStringLiteral("by hand"));
    }

    void emptyTextIsARealValue() {
        const QString stored = encryptStoredText(QString());
        QCOMPARE(stored.size(), 48); // 24 of IV, one padding block of 16 bytes.
        // A null QString is still a value and gets stored. Only std::nullopt means that there is
        // none.
        QVERIFY(awaitTask(secureWrite(QString(), QStringLiteral("k"))).value());
        QVERIFY(memory->entries.contains(QStringLiteral("k")));
        QCOMPARE(awaitTask(secureRead(QStringLiteral("k"))).value(), QStringLiteral(""));
    }

    // With one key, CTR must not use an IV twice: two texts encrypted with the same key stream
    // would give away their XOR. Equal texts therefore have to look different when stored.
    void freshIvEachTime() {
        const QString a = encryptStoredText(QStringLiteral("same"));
        const QString b = encryptStoredText(QStringLiteral("same"));
        QVERIFY(a != b);
        QCOMPARE(decryptStoredText(a), decryptStoredText(b));
    }

    void unreadableValues_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not base64")
            << QStringLiteral("this is not base64 at all, not even close!!");
        // Four base64 characters are 3 bytes, too few for the 16-byte IV.
        QTest::newRow("too short") << QStringLiteral("AAAA");
        // CTR turns any bytes into some result and does not fail on a wrong key, so the mismatch
        // has to show in what comes out.
        QTest::newRow("another key") << storedFormWithKey(QByteArray(32, '\x42'), R"({"a":1})");
        // 16 bytes make exactly the IV, with nothing behind it. Even an empty text has one padding
        // block, so this cannot be a valid value.
        QTest::newRow("no ciphertext") << QString::fromLatin1(QByteArray(16, 'i').toBase64());
    }
    void unreadableValues() {
        QFETCH(QString, stored);
        memory->entries.insert(QStringLiteral("k"), stored);
        // An entry that exists but cannot be read gives an empty text, while a missing one gives
        // no value. The JSON read gives no value here, as an empty text is not JSON.
        QCOMPARE(awaitTask(secureRead(QStringLiteral("k"))).value(), QStringLiteral(""));
        QVERIFY(!awaitTask(secureReadJson(QStringLiteral("k"))).value());
    }

    void writingNoneDeletes() {
        QVERIFY(awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"))).value());
        // Writing std::nullopt removes the entry itself, so the read afterwards finds nothing
        // instead of an empty text.
        QVERIFY(awaitTask(secureWrite(std::nullopt, QStringLiteral("k"))).value());
        QVERIFY(!memory->entries.contains(QStringLiteral("k")));
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"))).value());
    }

    // One write makes at most six attempts. Five failures leave the sixth to succeed; six use up
    // all attempts and the write gives false.
    void platformFailuresAreRetried_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("written");
        QTest::newRow("five then success") << 5 << true;
        QTest::newRow("six in a row") << 6 << false;
    }
    void platformFailuresAreRetried() {
        QFETCH(int, failures);
        QFETCH(bool, written);
        memory->failNext(failures);
        QCOMPARE(awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"))).value(), written);
        // Both rows come to six calls: 5 + 1 when the last attempt succeeds, and 6 when all fail.
        // More would mean that the limit is not kept.
        QCOMPARE(memory->calls, written ? failures + 1 : 6);
    }

    // Only failures that the platform reports are tried again. Any other kind ends the operation
    // at the first call, and the caller gets false or no value, not an exception.
    void otherFailuresAreNotRetried() {
        memory->failOtherNext(1);
        QCOMPARE(awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"))).value(), false);
        QCOMPARE(memory->calls, 1);
        memory->failOtherNext(1);
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"))).value());
    }

    void readsRetryPlatformFailures() {
        QVERIFY(awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"))).value());
        // Reads have the same limit as writes: after five failures the sixth attempt still brings
        // the value, after six there is none.
        memory->failNext(5);
        QCOMPARE(awaitTask(secureRead(QStringLiteral("k"))).value(), QStringLiteral("v"));
        memory->failNext(6);
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"))).value());
    }

    void lockTimeOutGivesFalseWithoutRetry() {
        // The limit has to be well below the 400 ms for which the lock is held, so that the write
        // gives up while the lock is still taken.
        secureWriteLockLimit() = 50ms;
        auto holder = holdFor(&secureWriteLock(), 400ms);
        QCOMPARE(awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"))).value(), false);
        // No call reached the store: the lock comes before the first attempt, and a time-out on it
        // is not retried.
        QCOMPARE(memory->calls, 0);
        // Waits until the holder has let go of the lock, which is shared by all writes and would
        // otherwise block those of the next test.
        QVERIFY(awaitTask(std::move(holder)));
    }

    void writesLandInCallOrder() {
        // The delay keeps the first write busy while the second is already started. Without an
        // order between them, the second could finish first and "first" would be the value that
        // stays.
        memory->writeDelay = 20ms;
        auto first = secureWrite(QStringLiteral("first"), QStringLiteral("k"));
        auto second = secureWrite(QStringLiteral("second"), QStringLiteral("k"));
        QVERIFY(awaitTask(std::move(first)).value());
        QVERIFY(awaitTask(std::move(second)).value());
        QCOMPARE(awaitTask(secureRead(QStringLiteral("k"))).value(), QStringLiteral("second"));
    }

    void noStoreRegisteredFailsQuietly() {
        // Undoes the registration made by init().
        registry().reset();
        QCOMPARE(awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"))).value(), false);
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"))).value());
    }

    // A missing key gives no value, but a value of another type throws. So "yes" is not taken for
    // true, and 3 is not turned into text.
    void preferenceGettersDoNotConvert() {
        PreferenceStore prefs;
        prefs.replaceAll(Json{{"text", "yes"}, {"flag", true}, {"count", 3}});
        QVERIFY(!prefs.getBoolPreference(QStringLiteral("absent")));
        QCOMPARE(prefs.getBoolPreference(QStringLiteral("flag")), std::optional<bool>(true));
        QCOMPARE(prefs.getIntPreference(QStringLiteral("count")), std::optional<qint64>(3));
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError,
                                 prefs.getBoolPreference(QStringLiteral("text")));
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError,
                                 prefs.getStringPreference(QStringLiteral("count")));
    }

    void stringListsAreConvertedInPlace() {
        PreferenceStore prefs;
        prefs.replaceAll(Json{{"list", Json::array({"a", 2, true})}});
        QCOMPARE(prefs.getStringListPreference(QStringLiteral("list")),
                 (QStringList{"a", "2", "true"}));
        // The getter also replaces the list in the map, so the changed form goes out with the next
        // save.
        QVERIFY(prefs.preferences()["list"] == Json::array({"a", "2", "true"}));
        QCOMPARE(memory->calls, 0); // converting does not persist
    }

    // The entries are saved together, so setting or removing one of them encrypts and writes the
    // whole map again. The exact text also shows that the map keeps the order in which the keys
    // were set.
    void preferencesPersistAsOneEncryptedMap() {
        PreferenceStore prefs;
        QVERIFY(awaitTask(prefs.setPreference(QStringLiteral("language"), "zh_hans")).value());
        QVERIFY(awaitTask(prefs.setIntPreference(QStringLiteral("count"), 2)).value());
        const QString stored = memory->entries.value(QStringLiteral("SharedPreferences"));
        QCOMPARE(decryptStoredText(stored), QStringLiteral(R"({"language":"zh_hans","count":2})"));
        QVERIFY(awaitTask(prefs.removePreference(QStringLiteral("language"))).value());
        QCOMPARE(awaitTask(secureRead(QStringLiteral("SharedPreferences"))).value(),
                 QStringLiteral(R"({"count":2})"));
    }

    void firstStartLoadsAnEmptyMapAndBecomesReady() {
        // Drops the store from init(), so that the loading code has to find its store through the
        // scope, as at a first start.
        registry().reset();
        tesk::test::MemoryStoreScope scope;
        QVERIFY(awaitTask(ensurePreferencesLoaded()));
        QVERIFY(awaitTask(registry().waitReady<PreferenceStore>()));
        auto prefs = registry().get<PreferenceStore>();
        QVERIFY(prefs);
        QVERIFY(prefs->preferences().empty());
    }

    void storedPreferencesAreLoadedAndReloaded() {
        registry().reset();
        tesk::test::MemoryStoreScope scope;
        // Put there before the load, so the load meets data that an earlier run could have left.
        scope.store().entries.insert(QStringLiteral("SharedPreferences"),
                                     encryptStoredText(QStringLiteral(R"({"app":"tesk"})")));
        QVERIFY(awaitTask(ensurePreferencesLoaded()));
        QVERIFY(awaitTask(registry().waitReady<PreferenceStore>()));
        auto prefs = registry().get<PreferenceStore>();
        QCOMPARE(prefs->getStringPreference(QStringLiteral("app")).value(), QStringLiteral("tesk"));

        // A second set-up reloads the registered store instead of registering another.
        scope.store().entries.insert(QStringLiteral("SharedPreferences"),
                                     encryptStoredText(QStringLiteral(R"({"app":"other"})")));
        QVERIFY(awaitTask(ensurePreferencesLoaded()));
        // The same object must stay registered: code that fetched it earlier then sees the new
        // values without asking again.
        QCOMPARE(registry().get<PreferenceStore>(), prefs);
        QCOMPARE(prefs->getStringPreference(QStringLiteral("app")).value(),
                 QStringLiteral("other"));
    }

    void fileStoreIsPrivateAndSurvivesARestart() {
        // This goes to the real file in the application data folder, not to `memory`, which is why
        // the store is passed to each call.
        auto fileStore = std::make_shared<SecureStore>(platform::defaultProtectedStore(), "x");
        QVERIFY(
            awaitTask(secureWrite(QStringLiteral("kept"), QStringLiteral("k"), fileStore)).value());
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("protected-store.json"));
        QVERIFY(QFile::exists(path));
        // None of the read and write bits of group and others may be set.
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // A store built anew (as after a restart, or under another app identity) reads it.
        auto again = std::make_shared<SecureStore>(platform::defaultProtectedStore(), "y");
        QCOMPARE(awaitTask(secureRead(QStringLiteral("k"), again)).value(), QStringLiteral("kept"));
        QVERIFY(awaitTask(secureDelete(again, QStringLiteral("k"))).value());
        // The deletion went through `again`, yet `fileStore` sees it too, so it does not answer
        // from a copy that it kept of its own earlier write.
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"), fileStore)).value());
    }

    // The platform store is used here directly, without the check that defaultSecureStore() makes.
    // It leaves a damaged file where it is and refuses to write, because a write would replace
    // whatever could still be saved from it.
    void damagedFileReadsAsNothingAndIsNotOverwritten() {
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                 .filePath(QStringLiteral("protected-store.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{damaged");
        // Closing flushes the bytes to disk, so the store reads the damaged text and not an empty
        // file.
        file.close();
        auto fileStore = std::make_shared<SecureStore>(platform::defaultProtectedStore(), "x");
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"), fileStore)).value());
        QCOMPARE(
            awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"), fileStore)).value(),
            false);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{damaged"));
        // Takes the damaged file away, as a store that finds it would refuse every later write.
        QFile::remove(path);
    }
};

TESK_TEST(StoresTest)
#include "tst_stores.moc"
