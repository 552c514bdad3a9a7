/*
 * Writes store files of chosen content to disk, lets the secure store open them, and checks what
 * is left on disk, in the log and in the notices for the user. A store that cannot be used at all
 * is moved aside and replaced by a fresh one, while a single bad value is kept under another name
 * inside the same store. The tests share the folder, the store path and the log folder, which
 * init() sets up anew before each run. Most read through a store passed in or registered first,
 * then parse the file themselves to compare it with what they wrote. The last test covers the
 * settings that an overlay may not change.
 */
#include "core/crypto.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/settings.h"
#include "core/store_key_check.h"
#include "core/store_notices.h"

#include "platform/protected_store.h"

#include "support/await_task.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace tesk;
using tesk::test::awaitTask;

namespace {

// 32 bytes is the length AES-256 needs, so this is a usable key that merely differs from the one
// the client has.
const QByteArray kOtherKey(32, '\x42');

// Builds a stored value for any key, which encryptStoredText cannot do as it takes no key. The
// 16-byte IV becomes 24 base64 characters and the ciphertext follows in base64 of its own. For
// example, the 7 bytes of {"a":1} are padded to 16, so the whole value is 24 + 24 = 48 characters.
QString storedFormWithKey(const QByteArray& key, const QByteArray& plain) {
    const QByteArray iv = crypto::secureRandomBytes(16);
    const QByteArray cipher = crypto::aes256Ctr(key, iv, crypto::pkcs7Pad(plain)).value();
    return QString::fromLatin1(iv.toBase64() + cipher.toBase64());
}

// Compact text with no spaces or line breaks. Tests compare it byte for byte with what the store
// wrote, so both sides have to be made with the same dump().
QByteArray fileText(const Json& entries) {
    return QByteArray::fromStdString(entries.dump());
}

// A file that cannot be opened reads as empty bytes, so a check against empty content does not
// prove that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Qt Test macros return from the function they stand in, so this helper has to return void. A
// failed check marks the test as failed but leaves only the helper; the caller runs on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Exceptions are switched off in the parser: broken text gives a discarded value, for which
// is_object() is false, instead of ending the test with an exception.
Json entriesOf(const QString& path) {
    const QByteArray bytes = readAll(path);
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// A store of a user as an earlier run of the client leaves it: the device identifier, the host
// list and the consent, written with the current key.
Json userStore() {
    return Json{
        {"deviceID", toStd(encryptStoredText(QStringLiteral("0123456789abcdef0123456789abcdef")))},
        {"hostList", toStd(encryptStoredText(QStringLiteral("[\"https://h1.example\"]")))},
        {"SharedPreferences",
         toStd(encryptStoredText(QStringLiteral("{\"privacyPolicyAgreed\":true}")))}};
}

// `stored` with one bit of its ciphertext flipped: it still decrypts, and the same bit of the
// text comes out flipped.
QString withFlippedBit(const QString& stored, int byte, char mask) {
    // The first 24 characters are the IV and stay as they are. In CTR mode each ciphertext byte is
    // the text byte XORed with a key stream, so changing bit n of a byte here changes bit n of the
    // same text byte and nothing else.
    const QByteArray latin = stored.toLatin1();
    QByteArray cipher = QByteArray::fromBase64(latin.mid(24));
    cipher[byte] = char(cipher[byte] ^ mask);
    return QString::fromLatin1(latin.left(24) + cipher.toBase64());
}

} // namespace

// The real file store of the platform, in the test's own application-support folder.
class StoreSafetyTest : public QObject {
    Q_OBJECT

    QString folder;
    QString path;
    std::unique_ptr<QTemporaryDir> logFolder;

    // Reads the file again on each call, so a check sees the messages written up to that moment.
    QString log() const { return QString::fromUtf8(readAll(logFilePath())); }

    // The files beside the store that hold a store set aside.
    QStringList setAsideFiles() const {
        // Folders are listed too, since a folder standing in the store's place is set aside as a
        // folder.
        return QDir(folder).entryList({QStringLiteral("protected-store.set-aside-*")},
                                      QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Makes `store` the one that secureRead and secureWrite use when they are called without a
    // store. The reset drops everything else that was registered, so a test that needs other
    // services must register them afterwards.
    void useRegisteredStore(std::shared_ptr<SecureStore> store) {
        registry().reset();
        registry().allowReassignment(true);
        registry().registerSingleton(store);
    }

private slots:
    // Runs before every test and every data row. The folder is emptied first, because the tests
    // count set-aside files and one left by an earlier row would spoil the count. The new log
    // folder does the same for messages that are counted.
    void init() {
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        path = QDir(folder).filePath(QStringLiteral("protected-store.json"));
        registry().reset();
        logFolder = std::make_unique<QTemporaryDir>();
        resetLoggers();
        createLoggers(logFolder->path());
    }

    void cleanup() {
        // The log has to be printed before the loggers are reset and before init() replaces the
        // folder that holds it.
        if (QTest::currentTestFailed())
            qDebug().noquote() << log();
        registry().reset();
        resetLoggers();
        // Brings back the settings without an overlay, so that what the overlay test loaded does
        // not reach later tests.
        Settings::load();
    }

    // `otherKey` picks the expected outcome: true means the store is reported as written with
    // another key, false that it is reported as damaged. The log text and the reason in the notice
    // both follow from it.
    void unusableStoreIsSetAsideWholeAndAFreshOneBegins_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("otherKey");
        // Whether `before` lies in a file inside a folder that stands where the store belongs.
        QTest::addColumn<bool>("inFolder");
        // A store that is sound in itself: its fingerprint and both of its values belong to the
        // other key.
        Json recorded = Json::object();
        recorded["storeKeyFingerprint"] = toStd(storeKeyFingerprint(kOtherKey));
        recorded["SharedPreferences"] = toStd(storedFormWithKey(kOtherKey, "{\"a\":1}"));
        recorded["deviceID"] = toStd(storedFormWithKey(kOtherKey, "fedcba9876543210"));
        QTest::newRow("another key's fingerprint") << fileText(recorded) << true << false;
        // With the fingerprint gone, only the values can show that the key is a different one, and
        // the outcome must be the same.
        Json older = recorded;
        older.erase("storeKeyFingerprint");
        QTest::newRow("another key, before the fingerprint") << fileText(older) << true << false;
        const QByteArray whole = fileText(userStore());
        // Half of the text leaves the map unclosed, so it no longer parses although its beginning
        // is good.
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
        QTest::newRow("not a map") << QByteArray("[\"deviceID\"]") << false << false;
        // This row and the next begin with a complete, valid store. They fail only if the whole
        // file is checked, not just the first value in it. The next literal states its length of
        // 17 bytes because it begins with a NUL, at which a plain C string would end.
        QTest::newRow("whole, then garbage") << whole + "}, \"x\"" << false << false;
        // The parser takes a NUL for the end of its input.
        QTest::newRow("whole, then a NUL and more")
            << whole + QByteArray("\0{\"deviceID\":\"x\"}", 17) << false << false;
        // The fixed seed gives the same noise in each run, so a failure can be repeated. fillRange
        // counts in 32-bit words: 4096 bytes are 1024 of them.
        QRandomGenerator bytes(20261217);
        QByteArray noise(4096, Qt::Uninitialized);
        bytes.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QTest::newRow("random bytes") << noise << false << false;
        QTest::newRow("a folder") << whole << false << true;
    }
    void unusableStoreIsSetAsideWholeAndAFreshOneBegins() {
        QFETCH(QByteArray, before);
        QFETCH(bool, otherKey);
        QFETCH(bool, inFolder);
        const QString inside = QStringLiteral("inside.json");
        if (inFolder) {
            // The folder gets the store's own file name, so the store finds a directory at the
            // path where it expects a file.
            QVERIFY(QDir(folder).mkdir(QFileInfo(path).fileName()));
            writeAll(QDir(path).filePath(inside), before);
        } else {
            writeAll(path, before);
        }

        // The first read of the process, as the preference load makes it.
        auto first = defaultSecureStore();
        // value() takes off the outer optional that awaitTask adds. The inner one must be empty:
        // the reader is told that there is no value, not given an error or an empty text.
        QVERIFY(!awaitTask(secureRead(QStringLiteral("SharedPreferences"), first)).value());

        const QStringList aside = setAsideFiles();
        QCOMPARE(aside.size(), 1);
        const QString asidePath = QDir(folder).filePath(aside.first());
        // The content must be byte for byte what was there before, since this copy is all that is
        // left of the user's data.
        QCOMPARE(readAll(inFolder ? QDir(asidePath).filePath(inside) : asidePath), before);
        QVERIFY(asidePath.endsWith(QLatin1String(".json")));
        // The mask keeps the read bits of group and others, and the result must be zero: the copy
        // holds the same private data as the store did.
        QCOMPARE(QFile::permissions(asidePath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QCOMPARE(QFileInfo(asidePath).isDir(), inFolder);
        // The fresh store already exists after a mere read. It carries the fingerprint of the
        // current key, so the next check recognises it, and takes over none of the old entries.
        const Json fresh = entriesOf(path);
        QVERIFY(fresh.is_object());
        QCOMPARE(fromStd(fresh.value("storeKeyFingerprint", std::string())),
                 storeKeyFingerprint(appKey()));
        QVERIFY(!fresh.contains("deviceID"));
        QVERIFY(log().contains(asidePath));
        QVERIFY(log().contains(otherKey ? QStringLiteral("written with another key")
                                        : QStringLiteral("cannot be read as a whole")));

        // The registry's own entry checks again and finds the fresh store in order: one message,
        // and writes land.
        auto registered = createSecureStore();
        // Registered only now, so that the writes and reads below, which name no store, go through
        // the second store object and not through `first`.
        useRegisteredStore(registered);
        QVERIFY(awaitTask(secureWrite(QStringLiteral("v"), QStringLiteral("k"))).value());
        QCOMPARE(awaitTask(secureRead(QStringLiteral("k"))).value(), QStringLiteral("v"));
        // Still one copy and one mention of its path: opening the store a second time did not set
        // the fresh file aside as well.
        QCOMPARE(setAsideFiles().size(), 1);
        QCOMPARE(log().count(asidePath), 1);

        // The launch learns it once.
        auto notice = awaitTask(takeStoreRecoveryNotice()).value();
        QVERIFY(notice);
        QCOMPARE(notice->setAsidePath, asidePath);
        QCOMPARE(notice->reason, otherKey ? StoreRecoveryNotice::Reason::OtherKey
                                          : StoreRecoveryNotice::Reason::Damaged);
        // Taking the notice uses it up, so a second call has nothing to give.
        QVERIFY(!awaitTask(takeStoreRecoveryNotice()).value());
    }

    // Both texts are unfinished JSON, so each read sets a file aside. The second copy needs a name
    // of its own, or it would replace the first and lose that data.
    void aSecondRecoveryKeepsTheFirstCopy() {
        writeAll(path, QByteArray("{"));
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"), defaultSecureStore())).value());
        writeAll(path, QByteArray("["));
        QVERIFY(!awaitTask(secureRead(QStringLiteral("k"), defaultSecureStore())).value());
        const QStringList aside = setAsideFiles();
        QCOMPARE(aside.size(), 2);
        QStringList contents;
        for (const QString& name : aside)
            contents << QString::fromLatin1(readAll(QDir(folder).filePath(name)));
        // The order of the file names need not match the order of the two recoveries, so the
        // contents are sorted. "[" is 0x5B and "{" is 0x7B, which gives the expected order.
        contents.sort();
        QCOMPARE(contents, (QStringList{QStringLiteral("["), QStringLiteral("{")}));
    }

    // A store without a fingerprint whose values decrypt with the current key is taken as the
    // client's own. A read is enough to add the fingerprint.
    void storeFromBeforeTheFingerprintIsAdopted() {
        const QByteArray before = fileText(userStore());
        writeAll(path, before);
        auto store = defaultSecureStore();
        QCOMPARE(awaitTask(secureRead(QStringLiteral("deviceID"), store)).value(),
                 QStringLiteral("0123456789abcdef0123456789abcdef"));
        QVERIFY(setAsideFiles().isEmpty());
        Json after = entriesOf(path);
        QCOMPARE(fromStd(after.value("storeKeyFingerprint", std::string())),
                 storeKeyFingerprint(appKey()));
        // With the added entry removed, the text must equal the old file exactly: no value was
        // encrypted again and no entry was moved or lost.
        after.erase("storeKeyFingerprint");
        QCOMPARE(fileText(after), before);
        useRegisteredStore(createSecureStore());
        QVERIFY(!awaitTask(takeStoreRecoveryNotice()).value());
        QVERIFY(!log().contains(QStringLiteral("kept unchanged")));
        QVERIFY(log().contains(QStringLiteral("no key fingerprint yet")));
    }

    void fingerprintHidesTheKey() {
        const QString fingerprint = storeKeyFingerprint(appKey());
        QVERIFY(fingerprint.startsWith(QLatin1String("hmac-sha256:")));
        // The fingerprint lies in the store in plain text, so the key must not appear in it,
        // neither in its base64 form from the settings nor in hex.
        QVERIFY(!fingerprint.contains(settings().text("appKeyText")));
        QVERIFY(!fingerprint.contains(QString::fromLatin1(appKey().toHex())));
        QVERIFY(fingerprint != storeKeyFingerprint(kOtherKey));
        // The same key must give the same fingerprint each time, otherwise the client would take
        // its own store for a foreign one.
        QCOMPARE(fingerprint, storeKeyFingerprint(appKey()));
    }

    // A value that cannot be decrypted is kept as it was when the preferences are written over
    // it with their defaults; only its name reaches the log.
    void badValueSurvivesALaterWrite() {
        Json entries = userStore();
        // The fingerprint matches the current key, so the store as a whole is accepted and only
        // the one value below is bad.
        entries["storeKeyFingerprint"] = toStd(storeKeyFingerprint(appKey()));
        const QString bad = storedFormWithKey(kOtherKey, "{\"privacyPolicyAgreed\":true}");
        entries["SharedPreferences"] = toStd(bad);
        writeAll(path, fileText(entries));

        QVERIFY(awaitTask(ensurePreferencesLoaded()));
        QVERIFY(awaitTask(registry().waitReady<PreferenceStore>()));
        auto preferences = registry().get<PreferenceStore>();
        QVERIFY(preferences->preferences().empty());
        // Preferences are saved through the registered secure store, so it is put in place before
        // the first write.
        registry().replaceSingleton(createSecureStore());
        QVERIFY(
            awaitTask(preferences->setPreference(QStringLiteral("appInstallTime"), "now")).value());
        // The second write finds a readable value under the key, so it must not make another kept
        // copy. The count of 1 below depends on this.
        QVERIFY(awaitTask(preferences->setPreference(QStringLiteral("other"), 1)).value());

        const Json after = entriesOf(path);
        QStringList kept;
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (fromStd(it.key()).startsWith(QLatin1String("SharedPreferences.unreadable-")))
                kept << fromStd(it.key());
        }
        QCOMPARE(kept.size(), 1);
        QCOMPARE(fromStd(after[toStd(kept.first())].get<std::string>()), bad);
        // The saved map starts from the empty defaults, so it holds just the two values set here,
        // in the order they were set.
        QCOMPARE(decryptStoredText(fromStd(after["SharedPreferences"].get<std::string>())),
                 QStringLiteral("{\"appInstallTime\":\"now\",\"other\":1}"));
        QCOMPARE(after["deviceID"].dump(), entries["deviceID"].dump());
        QVERIFY(setAsideFiles().isEmpty());
        QVERIFY(log().contains(QStringLiteral("\"SharedPreferences\" cannot be decrypted")));
        QVERIFY(!log().contains(bad));
        // The first 24 characters are the IV. Checking them separately also catches a log line
        // that quotes only the start of the value.
        QVERIFY(!log().contains(bad.left(24)));
    }

    // A value that decrypts into something its key never holds reads as one that cannot be
    // decrypted: nothing to its reader, which starts it afresh, kept aside before the fresh value
    // is written, and noted for the user once.
    void damagedValueIsKeptAsideAndStartsAfresh_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<QString>("fresh");
        // Byte 1 is the quote after the brace: 0x22 XOR 0x01 is 0x23, "#". The text then begins
        // with {# and is no longer JSON, though it decrypts without trouble.
        const QString preferences =
            QStringLiteral(R"({"privacyPolicyAgreed":true,"langCode":"zh_hans"})");
        // Byte 0 is "0": 0x30 XOR 0x40 is 0x70, "p". The length stays 32, but the text is no
        // longer made of hex digits alone.
        const QString device = QStringLiteral("0123456789abcdef0123456789abcdef");
        // 42 is valid JSON, so parsing alone would let it through; what rules it out is that
        // preferences have to be a map.
        QTest::newRow("a number where the map belongs")
            << "SharedPreferences" << encryptStoredText(QStringLiteral("42")) << "{}";
        // The first quote becomes "#".
        QTest::newRow("a flipped bit in the preferences")
            << "SharedPreferences" << withFlippedBit(encryptStoredText(preferences), 1, 0x01)
            << "{}";
        // The first "0" becomes "p".
        QTest::newRow("a flipped bit in the device identifier")
            << "deviceID" << withFlippedBit(encryptStoredText(device), 0, 0x40)
            << "fedcba9876543210fedcba9876543210";
    }
    void damagedValueIsKeptAsideAndStartsAfresh() {
        QFETCH(QString, key);
        QFETCH(QString, damaged);
        QFETCH(QString, fresh);
        // Makes sure that the value does decrypt, so what follows tests the check of the content
        // and not a failed decryption.
        QVERIFY(tryDecryptStoredText(damaged));
        Json entries = userStore();
        entries["storeKeyFingerprint"] = toStd(storeKeyFingerprint(appKey()));
        entries[toStd(key)] = toStd(damaged);
        writeAll(path, fileText(entries));
        useRegisteredStore(createSecureStore());

        // The result is a present but empty text, which differs from the missing value that an
        // absent key gives.
        QCOMPARE(awaitTask(secureRead(key)), std::optional<std::optional<QString>>(QString()));
        // Taking the names also clears them. The second read below meets the same bad value and
        // must not note it again.
        QCOMPARE(storeNotices().takeUnreadable(), QStringList{key});
        QCOMPARE(awaitTask(secureReadJson(key)),
                 std::optional<std::optional<Json>>(std::optional<Json>()));
        QVERIFY(storeNotices().takeUnreadable().isEmpty());
        // value_or(false) makes an unfinished task count as a failed write instead of throwing.
        QVERIFY(awaitTask(secureWrite(fresh, key)).value_or(false));

        const Json after = entriesOf(path);
        QStringList kept;
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (fromStd(it.key()).startsWith(key + QLatin1String(kUnreadableMark)))
                kept << fromStd(it.key());
        }
        QCOMPARE(kept.size(), 1);
        // The kept entry holds the stored text from before the write, not a newly encrypted form
        // of it.
        QCOMPARE(fromStd(after[toStd(kept.first())].get<std::string>()), damaged);
        QCOMPARE(decryptStoredText(fromStd(after[toStd(key)].get<std::string>())), fresh);
        QVERIFY2(log().contains(u'"' + key + QStringLiteral("\" is damaged")), qPrintable(log()));
        QVERIFY(storeNotices().takeUnreadable().isEmpty());
    }

    // The values are raw JSON that goes into the overlay as it stands, so a row can hold a number
    // or null as well as a string. The second row has the right form for a key, so a check of the
    // form alone would let it pass.
    void overlayCannotChangeTheProtectedKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("store key, a number") << "appKeyText" << QByteArray("12345");
        QTest::newRow("store key, another valid one")
            << "appKeyText" << QByteArray("\"") + kOtherKey.toBase64() + "\"";
        QTest::newRow("store key, removed") << "appKeyText" << QByteArray("null");
        QTest::newRow("request salt") << "requestSalt" << QByteArray("\"salt\"");
        QTest::newRow("substitution table") << "querySignSubstitution" << QByteArray("\"ab\"");
    }
    void overlayCannotChangeTheProtectedKeys() {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        // Loaded without an overlay first, to have the built-in value for the comparison.
        Settings::load();
        const Json builtIn = settings().value(key.toLatin1().constData());
        QVERIFY(!builtIn.is_null());
        QTemporaryDir dir;
        const QString overlay = dir.filePath(QStringLiteral("overlay.json"));
        // The overlay also sets an ordinary key. That one must take effect, which shows that only
        // the protected entry is refused and not the whole file.
        writeAll(overlay, "{\"" + key.toLatin1() + "\": " + value + ", \"appChannel\": \"seo\"}");

        // As the client starts: the settings are read before the log exists.
        resetLoggers();
        Settings::load(overlay);
        QCOMPARE(settings().value(key.toLatin1().constData()).dump(), builtIn.dump());
        QCOMPARE(settings().text("appChannel"), QStringLiteral("seo"));
        // The refusal happened while there were no loggers, so its message has to be held back and
        // written once they are created.
        createLoggers(logFolder->path());
        QVERIFY(log().contains(QStringLiteral("\"") + key + QStringLiteral("\" is refused")));
        QVERIFY(Settings::protectedKeys().contains(key));
    }
};

// Q_OBJECT in a .cpp file needs the output of moc included in that same file, after the class.
TESK_TEST(StoreSafetyTest)
#include "tst_store_safety.moc"
