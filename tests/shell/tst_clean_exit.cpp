/*
 * Checks that a termination signal ends the process normally and with its last preference change
 * on disk. The test starts its own executable again as a child, with the signal's number and the
 * store's path in the environment; initTestCase sees them and takes the child's part, which never
 * returns to the test run. The parent waits for the child and reads the file back through a store
 * of its own.
 */
#include "app/clean_exit.h"
#include "core/async.h"
#include "core/json.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "platform/file_protected_store.h"

#include "support/await_task.h"
#include "support/child_run.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

using namespace tesk;

namespace {

constexpr const char* kChildSignal = "TESK_CLEAN_EXIT_SIGNAL";
constexpr const char* kChildStore = "TESK_CLEAN_EXIT_STORE";

// Each call builds a new store over the file, so what the parent reads comes from the disk and not
// from a shared cache.
std::shared_ptr<SecureStore> storeInFile(const QString& path) {
    return std::make_shared<SecureStore>(std::make_shared<platform::FileProtectedStore>(path),
                                         QStringLiteral("tesk"));
}

// The child: the client's way of ending, a change of language, and the system's request to end
// arriving before the change is written. It ends as the client's main does.
[[noreturn]] void changeThenGetSignalled(const QString& path, int number) {
    registry().reset();
    registry().allowReassignment(true);
    registry().registerSingleton(storeInFile(path));
    auto preferences = std::make_shared<PreferenceStore>();
    registry().registerSingleton(preferences);
    // The handlers must be in place before the signal is sent, as its default action would kill
    // the process at once.
    quitOnTerminationSignals(QCoreApplication::instance());
    // The write is started but not awaited, so it can still be pending when the signal arrives.
    detach(preferences->setPreference(keys::langCode, "zh_Hans"));
    ::kill(::getpid(), number);
    const int code = QCoreApplication::exec();
    finishAfterEventLoop();
    // std::_Exit flushes no stdio buffers and runs no destructors, so buffered output would be
    // lost without this.
    std::fflush(stdout);
    std::_Exit(code);
}

} // namespace

class CleanExitTest : public QObject {
    Q_OBJECT

private slots:
    // The variable reads as 0 when it is unset, so an ordinary run goes on to the tests.
    void initTestCase() {
        // A run of this executable as the child of the test below does its part and ends here.
        if (const int number = qEnvironmentVariableIntValue(kChildSignal))
            changeThenGetSignalled(qEnvironmentVariable(kChildStore), number);
    }

    void aSignalEndsTheProcessWithTheLastChangeWritten_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void aSignalEndsTheProcessWithTheLastChangeWritten() {
        QFETCH(int, number);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("protected-store.json"));
        QProcessEnvironment environment;
        environment.insert(QLatin1String(kChildSignal), QString::number(number));
        environment.insert(QLatin1String(kChildStore), path);
        QProcess* child = test::startTestChild(this, QStringLiteral("CleanExitTest"), environment);
        QVERIFY(child->waitForFinished(30000));
        // A process killed by the signal itself would report CrashExit here.
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());

        registry().reset();
        const auto stored = test::awaitTask(secureReadJson(keys::preferences, storeInFile(path)));
        QVERIFY(stored && *stored && (*stored)->is_object());
        QCOMPARE(jsonString(**stored, "langCode"), QStringLiteral("zh_Hans"));
        registry().reset();
    }
};

TESK_TEST(CleanExitTest)
#include "tst_clean_exit.moc"
