/*
 * Runs the start-up step that settles the device identifier and checks what it leaves in the
 * global identity, the log attributes, the log file and the protected store. A test hands
 * initDeviceIdentity a reader of made-up device facts, then completes the native binding of the
 * registered AppContext, which lets a new identifier be stored. That write comes later through the
 * event loop, so tests wait for it instead of looking at once. The identity, the registry and the
 * globals are shared by the whole process; init and cleanup renew the registry and the in-memory
 * store around each test.
 */
#include "app/launch_sequence.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/crypto.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include "platform/device_info.h"

#include "support/await_task.h"
#include "support/memory_protected_store.h"
#include "support/test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;

namespace {

// Facts of an ordinary Windows 10 machine. The parameters are the values that tests vary: the
// build and the build lab decide the platform flags, and the machine identifier is the source of a
// new device identifier.
platform::DeviceFacts
windowsFacts(const QString& build = QStringLiteral("19045"),
             const QString& machineId = QStringLiteral("6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"),
             const QString& buildLab = QStringLiteral("19041.1.amd64fre.vb_release.191206-1406")) {
    platform::DeviceFacts facts;
    facts.computerName = QStringLiteral("DESK-7");
    facts.productName = QStringLiteral("Windows 10 Pro");
    facts.majorVersion = QStringLiteral("10");
    facts.minorVersion = QStringLiteral("0");
    facts.buildNumber = build;
    facts.displayVersion = QStringLiteral("22H2");
    facts.machineId = machineId;
    facts.buildLab = buildLab;
    facts.windowsBuild = true;
    // Becomes the identity's deviceInfoMap, where factsSetTheDeviceValues looks up computerName
    // again.
    facts.all = {{QStringLiteral("computerName"), facts.computerName},
                 {QStringLiteral("machineId"), facts.machineId}};
    return facts;
}

// The closure owns a copy of the facts, so the reader can be called after the caller's facts are
// gone, and more than once.
DeviceFactsReader readerOf(platform::DeviceFacts facts) {
    return [facts] { return facts; };
}

// Stands for a system whose facts cannot be read: the error is thrown when the reader is called,
// inside the start-up step, and not when the reader is made.
DeviceFactsReader failingReader() {
    return
        []() -> platform::DeviceFacts { throw platform::DeviceFactsError("registry unavailable"); };
}

// The shape of an MD5 digest in lower-case hex. Upper-case digits or a dashed machine identifier
// do not match.
bool isHex32(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

class DeviceIdentityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tesk::test::MemoryStoreScope> memory;
    // Kept as a member because the wait for its binding goes on after settle has returned, and
    // some tests complete that binding or ask for the mode later.
    std::shared_ptr<AppContext> context;

    tesk::test::MemoryProtectedStore& store() { return memory->store(); }

    // Looks straight into the entries of the in-memory store and decrypts what it finds. Nothing
    // stored gives an empty optional, which tests use to tell "not written" from "written with a
    // wrong value".
    std::optional<QString> storedDeviceId() {
        auto it = store().entries.constFind(QStringLiteral("deviceID"));
        if (it == store().entries.constEnd())
            return std::nullopt;
        return decryptStoredText(*it);
    }

    // One start's identity: settled, then the native binding ends.
    QString settle(DeviceFactsReader reader) {
        // Starts from a default identity, as a new process would. Without this a second call in
        // one test would still see the identifier of the first.
        deviceIdentity() = DeviceIdentity();
        context = std::make_shared<AppContext>();
        // Registered before the identity is settled, so that the start-up step works with this
        // context and its still open binding.
        registerAppContext(context);
        if (!awaitTask(initDeviceIdentity(std::move(reader))))
            return QStringLiteral("did not finish");
        // Allows the identifier to be stored, but does not wait for the write. The returned
        // identifier is therefore settled while the store may still be empty.
        context->nativeBinding().complete();
        return deviceIdentity().deviceId;
    }

private slots:
    void init() {
        registry().reset();
        // A test may call settle twice, and each call registers a new AppContext over the last
        // one.
        registry().allowReassignment(true);
        // A new scope gives every test an empty store. It must exist before the SecureStore below,
        // which is built on its shared store.
        memory = std::make_unique<tesk::test::MemoryStoreScope>();
        registry().registerSingleton(
            std::make_shared<SecureStore>(memory->shared(), appConfigServiceName()));
    }

    void cleanup() {
        // Only the test of a full start makes a window; for the others this deletes a null
        // pointer, which does nothing. The pointer is cleared next, so that the following cleanup
        // does not delete the window again.
        delete mainWindow();
        setMainWindow(nullptr);
        context.reset();
        registry().reset();
        resetLoggers();
        // Goes last, after the registry has let go of the SecureStore that was built on it.
        memory.reset();
    }

    void aStoredIdentifierIsReusedAndNothingWritten() {
        store().entries.insert(
            QStringLiteral("deviceID"),
            encryptStoredText(QStringLiteral("0123456789abcdef0123456789abcdef")));
        const auto before = store().entries;
        // Writing the same identifier again could leave the entries equal, so the calls are
        // counted as well.
        const int callsBefore = store().calls;
        const QString id = settle(readerOf(windowsFacts()));
        // A write would follow the read without a wait of its own: give one the time to land.
        QTest::qWait(50);
        QCOMPARE(id, QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(store().entries, before);
        // Only the one read reached the store.
        QCOMPARE(store().calls, callsBefore + 1);
    }

    void aNewIdentifierComesFromTheMachineAndIsStoredAfterBinding() {
        // The steps of settle are written out here because the test has to look at the store
        // between the end of initDeviceIdentity and the end of the binding.
        deviceIdentity() = DeviceIdentity();
        context = std::make_shared<AppContext>();
        registerAppContext(context);
        QVERIFY(awaitTask(initDeviceIdentity(readerOf(windowsFacts()))));
        // The identifier is the MD5 of the machine identifier's text as it stands, dashes
        // included.
        const QString expected = crypto::md5Hex("6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");
        QCOMPARE(deviceIdentity().deviceId, expected);
        // Nothing is stored before the binding has ended, not even a moment later.
        QTest::qWait(20);
        QVERIFY(!storedDeviceId());

        // The binding may replace the identifier; the one in force then is stored.
        deviceIdentity().deviceId = QStringLiteral("fedcba9876543210fedcba9876543210");
        context->nativeBinding().complete();
        QVERIFY(QTest::qWaitFor([&] { return storedDeviceId().has_value(); }, 5000));
        QCOMPARE(storedDeviceId(), std::optional<QString>("fedcba9876543210fedcba9876543210"));
    }

    void aBindingThatNeverEndsStoresNothing() {
        // Shortened before the start-up step runs, so that the wait for the binding ends within
        // the test.
        deviceIdStoreLimit() = 30ms;
        deviceIdentity() = DeviceIdentity();
        context = std::make_shared<AppContext>();
        registerAppContext(context);
        QVERIFY(awaitTask(initDeviceIdentity(readerOf(windowsFacts()))));
        // Outlasts the 30 ms limit, so this run has given up storing by the time the binding ends.
        QTest::qWait(200);
        context->nativeBinding().complete();
        // A store would follow the binding's end at once: give one the time to land.
        QTest::qWait(50);
        QVERIFY(!storedDeviceId());
    }

    void withoutAMachineIdentifierTheIdentifierIsRandom_data() {
        QTest::addColumn<bool>("factsFail");
        QTest::newRow("facts failed") << true;
        QTest::newRow("empty machine identifier") << false;
    }

    void withoutAMachineIdentifierTheIdentifierIsRandom() {
        QFETCH(bool, factsFail);
        // Both ways of having no machine identifier, a reader that throws and facts with an empty
        // text, must lead to the same result.
        auto reader = factsFail ? failingReader() : readerOf(windowsFacts("19045", ""));
        const QString first = settle(reader);
        QVERIFY2(isHex32(first), qPrintable(first));
        // Hashing the empty text would also give 32 hex digits, but the same ones on every such
        // machine.
        QVERIFY(first != crypto::md5Hex(QByteArray()));
        // The first identifier must have been written before the entries are cleared below; a
        // write landing later would be picked up by the second start as a stored identifier.
        QVERIFY(QTest::qWaitFor([&] { return storedDeviceId().has_value(); }, 5000));
        QCOMPARE(*storedDeviceId(), first);

        // Another machine in the same state (nothing stored) gets another identifier.
        store().entries.clear();
        const QString second = settle(reader);
        QVERIFY(isHex32(second));
        QVERIFY(first != second);
    }

    void factsSetTheDeviceValues() {
        settle(readerOf(windowsFacts()));
        const auto& identity = deviceIdentity();
        QCOMPARE(identity.deviceName, QStringLiteral("DESK-7"));
        // Both model values come from the display version, not from the product name or the build
        // number.
        QCOMPARE(identity.deviceModel, QStringLiteral("22H2"));
        QCOMPARE(identity.coreDeviceModel, QStringLiteral("22H2"));
        QCOMPARE(identity.deviceBrand, QStringLiteral("windows"));
        QCOMPARE(identity.windowsMachineId, QStringLiteral("6f1c2b9e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"));
        // Built from four facts: the product name in quotes, then major and minor version joined
        // by a dot, then the build number.
        QCOMPARE(appGlobals().osVersionText(),
                 QStringLiteral("\"Windows 10 Pro\" 10.0 (Build 19045)"));
        QVERIFY(identity.deviceInfoMap.value("computerName", "") == "DESK-7");
        QVERIFY(!identity.legacyWindows());
        QVERIFY(!identity.arm64Machine);
        QVERIFY(!identity.inAppStoreAvailable);
    }

    void failedFactsKeepTheDefaults() {
        // The text in force before the start is the reference, since failed facts have to leave it
        // as it was.
        const QString osText = appGlobals().osVersionText();
        settle(failingReader());
        const auto& identity = deviceIdentity();
        // Without a computer name from the facts, the name of the local host stands in.
        QCOMPARE(identity.deviceName, platform::localHostName());
        QCOMPARE(identity.windowsMachineId, QString());
        QCOMPARE(appGlobals().osVersionText(), osText);
        QVERIFY(identity.deviceInfoMap.empty());
    }

    void proxyOnlyFlags_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("windowsBuild");
        QTest::addColumn<QString>("buildLab");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("arm64");
        // These two rows enclose the limit: 7601 counts as legacy and 9200 no longer does.
        QTest::newRow("7601") << "7601" << true << "7601.win7sp1" << true << false;
        QTest::newRow("9200") << "9200" << true << "9200.win8_rtm" << false << false;
        QTest::newRow("arm64 build lab")
            << "22621" << true << "22621.1.arm64fre.ni_release" << false << true;
        // The text starts with 6, far below any limit on Windows builds, so reading it as a build
        // number would make this machine legacy. The windowsBuild flag has to prevent that.
        QTest::newRow("a kernel version is no Windows build")
            << "6.1.0-18-amd64" << false << "Linux 6.1.0 x86_64" << false << false;
    }

    void proxyOnlyFlags() {
        QFETCH(QString, build);
        QFETCH(bool, windowsBuild);
        QFETCH(QString, buildLab);
        QFETCH(bool, legacy);
        QFETCH(bool, arm64);
        auto facts = windowsFacts(build, QStringLiteral("id"), buildLab);
        facts.windowsBuild = windowsBuild;
        settle(readerOf(facts));
        QCOMPARE(deviceIdentity().legacyWindows(), legacy);
        QCOMPARE(deviceIdentity().arm64Machine, arm64);

        // On a platform with a system tunnel, only these flags force the proxy in global mode.
        deviceIdentity().proxyOnlyPlatform = false;
        QVERIFY(context->isGlobalMode());
        // Either flag alone is enough here, while the loop checked next follows the legacy flag
        // only: the arm64 row expects true and then false.
        QCOMPARE(context->prefersProxyMode(), legacy || arm64);
        QCOMPARE(deviceIdentity().usesProxyOnlyLoop(), legacy);
    }

    void legacyWindowsFallsBackToTheOsText() {
        // A default identity carries no facts, so the answer has to come from the global OS text.
        // Build 7601 in that text means legacy; a text that names no Windows build does not.
        deviceIdentity() = DeviceIdentity();
        appGlobals().setOsVersionText(QStringLiteral("\"Windows 7 Ultimate\" 6.1 (Build 7601)"));
        QVERIFY(deviceIdentity().legacyWindows());
        appGlobals().setOsVersionText(QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        QVERIFY(!deviceIdentity().legacyWindows());
    }

    void deviceProperties_data() {
        QTest::addColumn<QString>("startSource");
        QTest::addColumn<QString>("countryPreference");
        QTest::addColumn<bool>("hasClipboardSource");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("manual");
        QTest::newRow("plain start") << "tesk"
                                     << "" << false << ""
                                     << "";
        QTest::newRow("attributed start") << "promo"
                                          << "" << true << ""
                                          << "";
        // The preference has two parts around the underscore. With `us_auto` the first part is
        // reported as the country and there is no manual one.
        QTest::newRow("automatic country") << "tesk"
                                           << "us_auto" << false << "us"
                                           << "";
        // With `jp_us` the first part is the manual choice and the second the country: `jp` goes
        // to country_manual and `us` to country.
        QTest::newRow("manual country") << "tesk"
                                        << "jp_us" << false << "us"
                                        << "jp";
    }

    void deviceProperties() {
        QFETCH(QString, startSource);
        QFETCH(QString, countryPreference);
        QFETCH(bool, hasClipboardSource);
        QFETCH(QString, country);
        QFETCH(QString, manual);
        // The start source and the country preference are set before settle, because the log
        // attributes read afterwards must already reflect them.
        appGlobals().startSource = startSource;
        if (!countryPreference.isEmpty())
            preferenceStoreInstance()->replaceAll(Json{{"countryCode", toStd(countryPreference)}});
        const QString id = settle(readerOf(windowsFacts()));
        const Json& attributes = logAttributes();
        QCOMPARE(jsonString(attributes, "device"), id);
        QCOMPARE(jsonString(attributes, "platform"), QStringLiteral("windows"));
        QCOMPARE(jsonString(attributes, "device_model"), QStringLiteral("22H2"));
        QCOMPARE(jsonString(attributes, "os_version"),
                 QStringLiteral("\"Windows 10 Pro\" 10.0 (Build 19045)"));
        // The fallback is false, so a missing attribute fails here just as a false one does.
        QVERIFY(attributes.value("global_mode", false));
        // Checks that the key is there, not its value: a plain start must leave the attribute out
        // altogether instead of sending it empty.
        QCOMPARE(attributes.contains("clipboard_source"), hasClipboardSource);
        if (hasClipboardSource)
            QCOMPARE(jsonString(attributes, "clipboard_source"), startSource);
        QCOMPARE(jsonString(attributes, "country"), country);
        QCOMPARE(attributes.contains("country_manual"), !manual.isEmpty());
        if (!manual.isEmpty())
            QCOMPARE(jsonString(attributes, "country_manual"), manual);
    }

    void theIdentifierNeverReachesTheLog() {
        QTemporaryDir logs;
        // Made before the first start, so that whatever either start logs lands in this file.
        createLoggers(logs.path());
        const QString id = settle(readerOf(windowsFacts()));
        // Waiting for the write lets the second start find the same identifier in the store, so
        // the search for `id` below covers the new and the reused case.
        QVERIFY(QTest::qWaitFor([&] { return storedDeviceId().has_value(); }, 5000));
        settle(failingReader());
        // A known last entry. Finding it proves that the log was written and read, since the
        // checks for absent texts would also pass on an empty file.
        logToFile(QStringLiteral("end"));
        QFile file(logFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QLatin1String("end")));
        QVERIFY(!text.contains(id));
        QVERIFY(!text.contains(QLatin1String("6f1c2b9e")));
        QVERIFY(!text.contains(QLatin1String("DESK-7")));
    }

    void thisPlatformsFacts() {
        const auto facts = platform::readDeviceFacts();
        QVERIFY(!facts.productName.isEmpty());
        // The expectations here are those of a platform that is not Windows and has no system
        // tunnel.
        QVERIFY(!facts.windowsBuild);
        QVERIFY(!platform::systemTunnelAvailable());
        QVERIFY(deviceIdentity().proxyOnlyPlatform);
        // The machine identifier is this client's own, never the system's raw one.
        QVERIFY(facts.machineId.isEmpty() || isHex32(facts.machineId));
        // The system's raw identifier is itself 32 lower-case hex digits, so the shape alone
        // cannot tell it from the client's own. A file that is absent or empty is passed over.
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly)) {
                const QString raw = QString::fromLatin1(file.readAll().trimmed());
                if (!raw.isEmpty())
                    QVERIFY(facts.machineId != raw);
            }
        }
        // Stable from one read to the next.
        QCOMPARE(platform::readDeviceFacts().machineId, facts.machineId);
    }

    void aFreshStartStoresTheIdentifier() {
        QTemporaryDir data;
        // Drops what init registered, so that startApp builds its own services, while the
        // in-memory store is installed again to receive the identifier.
        registry().reset();
        memory->install();
        // Points the application's files to the temporary directory, where logs.txt is read back
        // below.
        appGlobals().supportDirectory = data.path();
        // Only the start-up is looked at here: the launch that follows the window keeps out.
        launchState().started = true;
        QVERIFY(awaitTask(startApp(), 20000));
        QVERIFY(mainWindow() && mainWindow()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return storedDeviceId().has_value(); }, 5000));
        QCOMPARE(*storedDeviceId(), deviceIdentity().deviceId);
        QVERIFY(isHex32(deviceIdentity().deviceId));

        QFile file(data.filePath(QStringLiteral("logs.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        // These marks must be in the log, which shows that the start was really recorded before
        // the identifier is searched for; a failure names the mark that is absent.
        for (const char* mark : {"----------PROD LOGS----------", "Ssc", "WI", "Str()", "r()e"})
            QVERIFY2(log.contains(QLatin1String(mark)), mark);
        QVERIFY(!log.contains(deviceIdentity().deviceId));
    }
};

TESK_TEST(DeviceIdentityTest)
#include "tst_device_identity.moc"
