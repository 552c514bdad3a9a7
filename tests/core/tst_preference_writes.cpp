#include "core/async.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include "platform/file_protected_store.h"

#include "support/await_task.h"
#include "support/child_run.h"
#include "support/memory_protected_store.h"
#include "support/test_main.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <signal.h>

using namespace tesk;
using namespace std::chrono_literals;
using tesk::test::awaitTask;
using tesk::test::MemoryProtectedStore;

namespace {

// The child run of this test class: what it does, and the store file it writes.
constexpr const char* kChildMode = "TESK_PREFERENCE_WRITER";
constexpr const char* kChildStore = "TESK_PREFERENCE_WRITER_STORE";
constexpr const char* kCounter = "counter";

// The registry of a process whose secure store is a file at `path`, as the client's is.
std::shared_ptr<PreferenceStore> preferencesInFile(const QString& path) {
    registry().reset();
    registry().allowReassignment(true);
    registry().registerSingleton(std::make_shared<SecureStore>(
        std::make_shared<platform::FileProtectedStore>(path), QStringLiteral("tesk")));
    auto preferences = std::make_shared<PreferenceStore>();
    registry().registerSingleton(preferences);
    return preferences;
}

// The child: it writes the counter up and up, three changes at a time of which it awaits the
// last, and says on stdout which value it knows written. The parent kills it somewhere.
[[noreturn]] void writeUntilKilled(const QString& path) {
    auto preferences = preferencesInFile(path);
    for (qint64 value = 1;; value += 3) {
        detach(preferences->setIntPreference(QString::fromLatin1(kCounter), value));
        detach(preferences->setIntPreference(QString::fromLatin1(kCounter), value + 1));
        const std::optional<bool> written =
            awaitTask(preferences->setIntPreference(QString::fromLatin1(kCounter), value + 2));
        if (!written || !*written)
            std::_Exit(3);
        std::printf("written %lld\n", static_cast<long long>(value + 2));
        std::fflush(stdout);
    }
}

// The child of a clean exit: the change is made and the process ends as the client's main does
// once its event loop has returned, without the loop coming round again.
[[noreturn]] void changeThenExit(const QString& path) {
    auto preferences = preferencesInFile(path);
    detach(preferences->setIntPreference(QString::fromLatin1(kCounter), 41));
    detach(preferences->setIntPreference(QString::fromLatin1(kCounter), 42));
    finishPreferenceWrites();
    std::fflush(stdout);
    std::_Exit(0);
}

// The counter as a fresh process reads it back from the file; none when the file or the value
// is missing or cannot be read.
std::optional<qint64> storedCounter(const QString& path) {
    registry().reset();
    auto store = std::make_shared<SecureStore>(std::make_shared<platform::FileProtectedStore>(path),
                                               QStringLiteral("tesk"));
    const std::optional<std::optional<Json>> stored =
        awaitTask(secureReadJson(keys::preferences.text(), store));
    if (!stored || !*stored || !(*stored)->is_object() || !(*stored)->contains(kCounter))
        return std::nullopt;
    const Json& counter = (**stored)[kCounter];
    return counter.is_number_integer() ? std::optional<qint64>(counter.get<qint64>())
                                       : std::nullopt;
}

QProcess* startChild(QObject* parent, const QString& mode, const QString& path) {
    QProcessEnvironment environment;
    environment.insert(QString::fromLatin1(kChildMode), mode);
    environment.insert(QString::fromLatin1(kChildStore), path);
    return test::startTestChild(parent, QStringLiteral("PreferenceWritesTest"), environment);
}

} // namespace

class PreferenceWritesTest : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryProtectedStore> memory;

private slots:
    void initTestCase() {
        // A run of this executable as the child of a test below does its part and ends here.
        const QString mode = qEnvironmentVariable(kChildMode);
        const QString path = qEnvironmentVariable(kChildStore);
        if (mode == QLatin1String("kill"))
            writeUntilKilled(path);
        if (mode == QLatin1String("exit"))
            changeThenExit(path);
    }

    void init() {
        memory = std::make_shared<MemoryProtectedStore>();
        registry().reset();
        registry().allowReassignment(true);
        registry().registerSingleton(
            std::make_shared<SecureStore>(memory, QStringLiteral("tesk_app_config_service")));
    }

    void cleanup() { registry().reset(); }

    void changesOfOnePassGoOutInOneWrite() {
        PreferenceStore preferences;
        std::vector<QCoro::Task<bool>> writes;
        for (int i = 0; i < 5; ++i)
            writes.push_back(preferences.setIntPreference(QStringLiteral("n%1").arg(i), i));
        const int before = memory->calls;
        for (auto& write : writes)
            QCOMPARE(awaitTask(std::move(write)), std::optional<bool>(true));
        QCOMPARE(memory->calls - before, 1);
        QCOMPARE(decryptStoredText(memory->entries.value(QStringLiteral("SharedPreferences"))),
                 QStringLiteral(R"({"n0":0,"n1":1,"n2":2,"n3":3,"n4":4})"));
    }

    // The changes made while a write is under way follow together in the next one, which takes
    // the map as it then is.
    void changesDuringAWriteFollowInTheNext() {
        memory->writeDelay = 100ms;
        PreferenceStore preferences;
        auto first = preferences.setPreference(QStringLiteral("a"), 1);
        QVERIFY(QTest::qWaitFor([&] { return memory->calls == 1; }, 5000));
        auto second = preferences.setPreference(QStringLiteral("b"), 2);
        auto third = preferences.removePreference(QStringLiteral("a"));
        QCOMPARE(awaitTask(std::move(first)), std::optional<bool>(true));
        QCOMPARE(decryptStoredText(memory->entries.value(QStringLiteral("SharedPreferences"))),
                 QStringLiteral(R"({"a":1})"));
        QCOMPARE(awaitTask(std::move(second)), std::optional<bool>(true));
        QCOMPARE(awaitTask(std::move(third)), std::optional<bool>(true));
        QCOMPARE(memory->calls, 2);
        QCOMPARE(decryptStoredText(memory->entries.value(QStringLiteral("SharedPreferences"))),
                 QStringLiteral(R"({"b":2})"));
    }

    // A store that goes (the registry of a test, the end of a background run) loses nothing.
    void aStoreThatGoesWritesItsLastChange() {
        auto preferences = std::make_shared<PreferenceStore>();
        detach(preferences->setPreference(QStringLiteral("last"), "kept"));
        preferences.reset();
        QVERIFY(QTest::qWaitFor(
            [&] { return memory->entries.contains(QStringLiteral("SharedPreferences")); }, 5000));
        QCOMPARE(decryptStoredText(memory->entries.value(QStringLiteral("SharedPreferences"))),
                 QStringLiteral(R"({"last":"kept"})"));
    }

    // Killed right after a write, at a point of its own each round: the file reads back whole,
    // with the value last known written or one written after it, never damaged or missing.
    void aKillAtAnyPointKeepsTheLastOrTheNextValue() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("protected-store.json"));
        for (int round = 0; round < 6; ++round) {
            QProcess* child = startChild(this, QStringLiteral("kill"), path);
            QVERIFY(child->waitForStarted(10000));
            qint64 known = 0;
            int seen = 0;
            const auto readAcknowledged = [&] {
                while (child->canReadLine()) {
                    const QByteArray line = child->readLine().trimmed();
                    if (line.startsWith("written ")) {
                        known = line.mid(8).toLongLong();
                        ++seen;
                    }
                }
            };
            // Killed at once after the acknowledgement of a write picked at random.
            const int acknowledged = QRandomGenerator::global()->bounded(1, 25);
            while (seen < acknowledged && child->waitForReadyRead(15000))
                readAcknowledged();
            QVERIFY2(seen > 0, child->readAllStandardError().constData());
            ::kill(pid_t(child->processId()), SIGKILL);
            QVERIFY(child->waitForFinished(10000));
            QCOMPARE(child->exitStatus(), QProcess::CrashExit);
            // What the child acknowledged before it died, read or not.
            readAcknowledged();
            delete child;

            QVERIFY(QFile::exists(path));
            const std::optional<qint64> counter = storedCounter(path);
            QVERIFY2(counter, qPrintable(QStringLiteral("round %1: nothing readable").arg(round)));
            // At most the write it did not live to acknowledge (three changes) past the last it
            // did.
            QVERIFY2(*counter >= known && *counter <= known + 3,
                     qPrintable(QStringLiteral("round %1: %2 read back, %3 known written")
                                    .arg(round)
                                    .arg(*counter)
                                    .arg(known)));
        }
    }

    void aCleanExitWritesTheLastChange() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("protected-store.json"));
        QProcess* child = startChild(this, QStringLiteral("exit"), path);
        QVERIFY(child->waitForFinished(30000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
        delete child;
        QCOMPARE(storedCounter(path), std::optional<qint64>(42));
    }
};

TESK_TEST(PreferenceWritesTest)
#include "tst_preference_writes.moc"
