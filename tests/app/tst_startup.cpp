/*
 * Runs the application's start-up against a temporary directory and an in-memory secure store,
 * then checks what it left behind: log marks, registry entries, the main window and the device
 * identity. Some tests read the log file back after the run; others use an event filter to take a
 * snapshot when the main window is shown, while start-up is still under way. The registry, the
 * loggers and the main window outlive a single test, so init and cleanup reset them around each
 * one, while the temporary directory is shared by the whole class.
 */
#include "app/launch_sequence.h"
#include "app/main_window.h"
#include "app/services.h"
#include "app/startup.h"
#include "app/startup_steps.h"
#include "app/wiring.h"
#include "connection/app_context.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "core/reporting.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include "support/await_task.h"
#include "support/memory_protected_store.h"
#include "support/test_main.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tesk;
using tesk::test::awaitTask;

namespace {

// The messages of the log file, one per event, in order.
QStringList loggedMessages() {
    QFile file(logFilePath());
    // A log that can't be opened reads as an empty list, so the caller's own comparison is what
    // fails.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList messages;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A line that starts with ├ is a separator, and the message is the line below it without its
    // first two characters: a separator at index 4 yields lines[5].mid(2). Stopping at i + 1 <
    // size keeps that look-ahead in range when a separator is the last line.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(u'├'))
            messages.push_back(lines[i + 1].mid(2));
    }
    return messages;
}

// Keeps the order and the duplicates of `messages`; the order of `marks` has no effect.
// secondSetUpReloadsAndKeepsTheLog depends on the duplicates to count two runs.
QStringList onlyMarks(const QStringList& messages, const QStringList& marks) {
    QStringList kept;
    for (const QString& message : messages) {
        if (marks.contains(message))
            kept.push_back(message);
    }
    return kept;
}

// The set to filter by, not an expected sequence. It has 19 marks and a fresh start expects 17 of
// them; Ir:S and Irc:S are listed so that their appearance on a fresh start fails that test.
const QStringList kStartMarks = {"----------PROD LOGS----------",
                                 "SDpgc",
                                 "Ir:S",
                                 "Irc:S",
                                 "RSc",
                                 "ir PS",
                                 "ir PI",
                                 "ir A",
                                 "ir FSS",
                                 "ir NRA",
                                 "Iarc",
                                 "Ssc",
                                 "GCdic",
                                 "WI",
                                 "Frc",
                                 "Src",
                                 "Brc",
                                 "Str()",
                                 "r()e"};

// Runs `onShown` when the main window is shown, before anything after it.
class WindowShownWatch : public QObject {
public:
    // A filter on the application object sees an event before its receiver does, so the window
    // need not exist yet when the watch is made. QObject's destructor removes the filter.
    explicit WindowShownWatch(std::function<void()> onShown) : onShown_(std::move(onShown)) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The exchange empties onShown_ before the call, so the callback runs once, even if it
        // causes another show event or the window is shown again later.
        if (event->type() == QEvent::Show && watched == mainWindow() && onShown_)
            std::exchange(onShown_, nullptr)();
        // False lets the event go on to its receiver; true would swallow it and the window would
        // miss its own show event.
        return false;
    }

private:
    std::function<void()> onShown_;
};

// Tunnel operations that note, for each connect, whether the native binding had ended.
class RecordingOperations : public TunnelOperations {
public:
    QCoro::Task<> connectLocked(AppContext& context, bool) override {
        // Noted when the operation is reached, not when connect() was asked for, so a connect that
        // was held back until the binding ended records true.
        connectsAfterBinding.push_back(context.nativeBinding().isCompleted());
        co_return;
    }

    std::vector<bool> connectsAfterBinding;
};

// What the launch would see when its wait for the device identity ends.
struct SeenAtIdentity {
    bool settled = false;
    bool bound = false;
    QString identifier;
};

// The shared pointer is taken by value so that the coroutine frame keeps the record alive while it
// is suspended; the caller detaches this task and doesn't await it.
QCoro::Task<> noteIdentitySettled(std::shared_ptr<SeenAtIdentity> seen) {
    co_await startupProgress().identitySettled();
    auto context = registry().get<AppContext>();
    seen->settled = true;
    // Read right after the wait ends, because by the time startApp() has returned the binding has
    // completed in either case.
    seen->bound = context && context->nativeBinding().isCompleted();
    seen->identifier = deviceIdentity().deviceId;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataDir;
    std::unique_ptr<tesk::test::MemoryStoreScope> memory;

private slots:
    // Runs before each test. The support directory must be set before start-up, since the log file
    // is expected inside it, and the memory store must be in place before any services are set up.
    void init() {
        registry().reset();
        resetLoggers();
        appGlobals().supportDirectory = dataDir.path();
        // The launch the start-up screen starts once the window is up is driven in
        // tests/launch; marked as begun here, it keeps out of the start-up these tests look at.
        launchState().started = true;
        memory = std::make_unique<tesk::test::MemoryStoreScope>();
    }

    void cleanup() {
        // The window goes while the registry still holds its services. Deleting null does nothing,
        // so tests that show no window pass through here too, and clearing the pointer keeps the
        // next test from seeing a deleted window.
        delete mainWindow();
        setMainWindow(nullptr);
        memory.reset();
        registry().reset();
    }

    void theRootWiresEveryInterface() {
        QVERIFY(awaitTask(startApp()));
        for (const WiredInterface& wired : wiredInterfaces())
            QVERIFY2(wired.implemented, qPrintable(wired.name));
        // The parts not built yet; building one removes its line here.
        const QStringList standIns = standInsInUse();
        for (const QString& standIn : standIns)
            qInfo("stand-in in use: %s", qPrintable(standIn));
        QCOMPARE(standIns, (QStringList{}));
    }

    void freshStartWritesItsMarksInOrder() {
        QVERIFY(awaitTask(startApp()));
        // The whole filtered list is compared, so a missing, repeated, extra or reordered mark
        // fails.
        QCOMPARE(onlyMarks(loggedMessages(), kStartMarks),
                 (QStringList{"----------PROD LOGS----------", "SDpgc", "RSc", "ir PS", "ir PI",
                              "ir A", "ir FSS", "ir NRA", "Iarc", "Ssc", "GCdic", "WI", "Frc",
                              "Src", "Brc", "Str()", "r()e"}));
        QCOMPARE(logFilePath(), dataDir.filePath("logs.txt"));

        QVERIFY(mainWindow());
        QVERIFY(mainWindow()->isVisible());
        QCOMPARE(mainWindow()->size(), QSize(420, 720));
        // Equal minimum and maximum sizes mean the user can't resize the window.
        QCOMPARE(mainWindow()->minimumSize(), QSize(420, 720));
        QCOMPARE(mainWindow()->maximumSize(), QSize(420, 720));

        QVERIFY(registry().get<PreferenceStore>());
        QVERIFY(registry().get<AppContext>());
        QVERIFY(registry().get<AnalyticsService>());
        QVERIFY(registry().get<RemoteLogAgent>());
        QCOMPARE(registry().get<SecureStore>()->serviceName(),
                 QStringLiteral("tesk_app_config_service"));
    }

    void theFirstWindowComesBeforeTheStepsItDoesNotNeed() {
        // The last three start as true, the opposite of what is expected, so the checks below can
        // pass only if the callback really ran and overwrote them.
        struct Seen {
            bool shown = false;
            bool identity = true;
            bool binding = true;
            bool tray = true;
        } seen;
        // The callback writes to `seen` by reference, so `seen` is declared first and outlives the
        // watch.
        WindowShownWatch watch([&seen] {
            auto context = registry().get<AppContext>();
            seen.shown = true;
            seen.identity = !deviceIdentity().deviceId.isEmpty();
            seen.binding = context && context->nativeBinding().isCompleted();
            seen.tray = mainWindow()->tray() != nullptr;
        });
        QVERIFY(awaitTask(startApp()));
        QVERIFY(seen.shown);
        QVERIFY(!seen.identity);
        QVERIFY(!seen.binding);
        QVERIFY(!seen.tray);
        // And then each came.
        QVERIFY(!deviceIdentity().deviceId.isEmpty());
        QVERIFY(registry().get<AppContext>()->nativeBinding().isCompleted());
        QVERIFY(mainWindow()->tray());
    }

    void aConnectAskedBeforeTheBindingWaitsForIt() {
        // Put in before startApp(), so that the connect made during start-up reaches this
        // recorder.
        auto operations = std::make_shared<RecordingOperations>();
        registry().replaceSingleton<TunnelOperations>(operations);
        // Optional because the task exists only once the window is shown. It is kept here and
        // awaited after start-up, as the connect can't finish inside the callback.
        std::optional<QCoro::Task<>> connect;
        WindowShownWatch watch([&connect] {
            if (auto context = registry().get<AppContext>())
                connect.emplace(context->connect());
        });
        QVERIFY(awaitTask(startApp()));
        QVERIFY(connect);
        QVERIFY(awaitTask(std::move(*connect)));
        // One entry, and it is true: the connect reached the operations exactly once, after the
        // binding had completed.
        QCOMPARE(operations->connectsAfterBinding, (std::vector<bool>{true}));
    }

    // A stored identifier lets the launch go before the binding; a first start's waits for the
    // binding, where the library may offer its own, so the launch carries the final one.
    void theLaunchWaitsForTheFinalIdentifier_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored") << true;
        QTest::newRow("first start") << false;
    }
    void theLaunchWaitsForTheFinalIdentifier() {
        QFETCH(bool, stored);
        // The entry is stored encrypted, in the form start-up expects to read. The first-start row
        // leaves the store empty.
        if (stored)
            memory->store().entries.insert(
                keys::deviceId.text(),
                encryptStoredText(QStringLiteral("5d41402abc4b2a76b9719d911017c592")));
        auto seen = std::make_shared<SeenAtIdentity>();
        // The wait starts when the window is shown, as a launch's would, and runs alongside the
        // rest of start-up.
        WindowShownWatch watch([seen] { detach(noteIdentitySettled(seen)); });
        QVERIFY(awaitTask(startApp()));
        QVERIFY(seen->settled);
        // With a stored identifier the wait ends before the binding (bound is false); on a first
        // start it ends after it (bound is true).
        QCOMPARE(seen->bound, !stored);
        // Equality with the value after start-up shows that the identifier didn't change once the
        // wait had ended.
        QCOMPARE(seen->identifier, deviceIdentity().deviceId);
        if (stored)
            QCOMPARE(seen->identifier, QStringLiteral("5d41402abc4b2a76b9719d911017c592"));
    }

    void secondSetUpReloadsAndKeepsTheLog() {
        QVERIFY(awaitTask(setUpServices()));
        const QString path = logFilePath();
        // No reset in between, so this is a second set-up within the same process and must go on
        // writing to the same file.
        QVERIFY(awaitTask(setUpServices()));
        QCOMPARE(logFilePath(), path);
        const QStringList marks = onlyMarks(loggedMessages(), kStartMarks);
        // The first run's marks are still there, and the second run reloaded the store.
        QCOMPARE(marks.count("SDpgc"), 2);
        // The last SDpgc opens the second run's marks; the four from there include Ir:S and Irc:S,
        // which a fresh start doesn't write.
        const int second = marks.lastIndexOf("SDpgc");
        QCOMPARE(marks.mid(second, 4), (QStringList{"SDpgc", "Ir:S", "Irc:S", "RSc"}));
    }

    void aRestartStartsANewLog() {
        QVERIFY(awaitTask(setUpServices()));
        logToFile(QStringLiteral("from the first run"));
        // Resetting the loggers and the registry stands for a new process. The directory stays the
        // same, so the first run's file is still there when the second set-up begins.
        resetLoggers();
        registry().reset();
        QVERIFY(awaitTask(setUpServices()));
        QVERIFY(!loggedMessages().contains("from the first run"));
        QCOMPARE(loggedMessages().first(), QStringLiteral("----------PROD LOGS----------"));
    }

    void storedAppWordNamesTheStore() {
        memory->store().entries.insert(QStringLiteral("SharedPreferences"),
                                       encryptStoredText(QStringLiteral(R"({"app":"velkit"})")));
        QVERIFY(awaitTask(setUpServices()));
        QCOMPARE(appGlobals().appWord(), QStringLiteral("velkit"));
        // The service name is the app word plus a fixed ending: "velkit" gives
        // velkit_app_config_service, where a start with nothing stored gives
        // tesk_app_config_service.
        QCOMPARE(registry().get<SecureStore>()->serviceName(),
                 QStringLiteral("velkit_app_config_service"));
    }

    void failingFactoryDoesNotHangStartUp() {
        struct Broken {};
        registry().allowReassignment(true);
        registry().registerAsync<Broken>(
            []() -> QCoro::Task<std::shared_ptr<Broken>> {
                // The co_return after the throw is never reached, but it makes the lambda a
                // coroutine, so the exception travels in the task and isn't thrown at the call.
                throw std::runtime_error("factory failed");
                co_return std::shared_ptr<Broken>();
            },
            {}, [] { return std::make_shared<Broken>(); });
        // The 2000 ms limit turns a hang into a failure. The object found afterwards comes from
        // the second factory, as the first one never returns one.
        QVERIFY(awaitTask(registry().allReady(), 2000));
        QVERIFY(registry().get<Broken>());
    }

    void processValuesLiveInTheRegistry() {
        struct Counter {
            int value = 0;
        };
        // The value is made on first use and lives until reset: 3 is kept between calls, a reset
        // brings back the default 0, and a replaced singleton is what instance() then returns (7).
        registry().instance<Counter>().value = 3;
        QCOMPARE(registry().instance<Counter>().value, 3);
        registry().reset();
        QCOMPARE(registry().instance<Counter>().value, 0);
        registry().allowReassignment(true);
        registry().replaceSingleton(std::make_shared<Counter>(Counter{7}));
        QCOMPARE(registry().instance<Counter>().value, 7);
    }

    void uncaughtErrorsGoToTheDebugLog() {
        QVERIFY(awaitTask(setUpServices()));
        onUncaughtError(std::make_exception_ptr(std::runtime_error("something broke")));
        // The log is checked only when debug logging is on; otherwise the test asks only that the
        // handler returns.
        if (debugLogEnabled())
            QVERIFY(loggedMessages().contains("Uncaught error: something broke"));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
TESK_TEST(StartupTest)
#include "tst_startup.moc"
