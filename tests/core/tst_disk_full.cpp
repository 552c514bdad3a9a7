// A full disk under the log and under the protected store: the writes fail, stderr says so, the
// client goes on with what it holds in memory, and the stored copy stays whole. The full disk is
// a child run of this class under a file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored, so a
// write past it fails with EFBIG as it would with ENOSPC).

#include "core/logging.h"
#include "core/preference_store.h"
#include "core/secure_store.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"

#include "platform/file_protected_store.h"
#include "platform/whole_file.h"

#include "support/await_task.h"
#include "support/child_run.h"
#include "support/file_modes.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <signal.h>
#include <sys/resource.h>

using namespace tesk;
using tesk::test::awaitTask;

namespace {

// What the child does, where, and the file-size limit it runs under.
constexpr const char* kChildMode = "TESK_DISK_FULL_MODE";
constexpr const char* kChildFolder = "TESK_DISK_FULL_FOLDER";
constexpr const char* kChildFile = "TESK_DISK_FULL_FILE";
constexpr const char* kChildLimit = "TESK_DISK_FULL_LIMIT";

constexpr qint64 kLogLimit = 16 * 1024;
const QString kStoreName = QStringLiteral("protected-store.json");

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::shared_ptr<SecureStore> fileStore(const QString& path) {
    return std::make_shared<SecureStore>(std::make_shared<platform::FileProtectedStore>(path),
                                         QStringLiteral("tesk"));
}

void fillTheDiskAt(qint64 limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{rlim_t(limit), rlim_t(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
        std::_Exit(4);
}

// What the child says for the parent; stdout also carries the test framework's own lines.
void tell(const QByteArray& line) {
    std::printf("child: %s\n", line.constData());
}

QByteArrayList toldLines(const QByteArray& out) {
    QByteArrayList told;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("child: "))
            told << line.mid(7);
    }
    return told;
}

[[noreturn]] void finish() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

// The child of the log: far more lines than fit.
[[noreturn]] void logPastTheLimit(const QString& folder, const QString& fileName) {
    createLoggers(folder, fileName);
    for (int line = 0; line < 400; ++line)
        logToFile(QStringLiteral("line %1 ").arg(line) + QString(200, u'x'));
    tell("logged");
    finish();
}

// The child of the store: the preferences load, then a change too large for the disk.
[[noreturn]] void writePastTheLimit(const QString& path) {
    registry().reset();
    registry().allowReassignment(true);
    registry().registerSingleton(fileStore(path));
    auto preferences = std::make_shared<PreferenceStore>();
    registry().registerSingleton(preferences);
    if (!awaitTask(reloadPreferences(preferences)))
        std::_Exit(5);
    const auto written =
        awaitTask(preferences->setPreference(QStringLiteral("large"), toStd(QString(8192, u'y'))));
    tell(written && *written ? "written" : "not written");
    tell("kept " +
         preferences->getStringPreference(QStringLiteral("kept")).value_or(QString()).toUtf8());
    tell(preferences->hasPreference(QStringLiteral("large")) ? "in memory" : "lost");
    finish();
}

// The child of a replaced file (the image cache, the notification icon, the desktop entry): new
// bytes far beyond the limit.
[[noreturn]] void replacePastTheLimit(const QString& path) {
    const QString failure = platform::replaceWholeFile(path, QByteArray(64 * 1024, 'n'));
    tell(failure.isEmpty() ? "replaced" : "not replaced");
    finish();
}

struct ChildRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

ChildRun runChild(QObject* parent, const QString& mode, const QString& folder, const QString& file,
                  qint64 limit) {
    QProcessEnvironment environment;
    environment.insert(QString::fromLatin1(kChildMode), mode);
    environment.insert(QString::fromLatin1(kChildFolder), folder);
    environment.insert(QString::fromLatin1(kChildFile), file);
    environment.insert(QString::fromLatin1(kChildLimit), QString::number(limit));
    std::unique_ptr<QProcess> child(
        test::startTestChild(parent, QStringLiteral("DiskFullTest"), environment));
    ChildRun run;
    if (!child->waitForFinished(120000)) {
        child->kill();
        child->waitForFinished();
    }
    run.status = child->exitStatus();
    run.code = child->exitCode();
    run.out = child->readAllStandardOutput();
    run.err = child->readAllStandardError();
    return run;
}

} // namespace

class DiskFullTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A run of this executable as the child of a test below does its part and ends here.
        const QString mode = qEnvironmentVariable(kChildMode);
        if (mode.isEmpty())
            return;
        const QString folder = qEnvironmentVariable(kChildFolder);
        const QString file = qEnvironmentVariable(kChildFile);
        fillTheDiskAt(qEnvironmentVariable(kChildLimit).toLongLong());
        if (mode == QLatin1String("log"))
            logPastTheLimit(folder, file);
        if (mode == QLatin1String("store"))
            writePastTheLimit(QDir(folder).filePath(file));
        if (mode == QLatin1String("file"))
            replacePastTheLimit(QDir(folder).filePath(file));
        std::_Exit(6);
    }

    void cleanup() { registry().reset(); }

    void aFullDiskUnderTheLogIsToldOnceAndTheClientGoesOn_data() {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("the main log") << QStringLiteral("logs.txt");
        QTest::newRow("the background log") << QString::fromLatin1(kBackgroundLogFileName);
    }
    void aFullDiskUnderTheLogIsToldOnceAndTheClientGoesOn() {
        QFETCH(QString, fileName);
        QTemporaryDir folder;
        const ChildRun run =
            runChild(this, QStringLiteral("log"), folder.path(), fileName, kLogLimit);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.code == 0, run.err.constData());
        QCOMPARE(toldLines(run.out), QByteArrayList{"logged"});
        QCOMPARE(run.err.count("tesk: log: cannot write"), 1);
        QVERIFY2(run.err.contains(QFile::encodeName(fileName)), run.err.constData());

        // What fitted is there, from the first line on.
        const QByteArray log = readAll(QDir(folder.path()).filePath(fileName));
        QVERIFY(log.size() > 0 && log.size() <= kLogLimit);
        QVERIFY(log.contains("line 0 "));
    }

    void aFullDiskUnderTheStoreKeepsTheStoredCopy() {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(kStoreName);
        QVERIFY(awaitTask(secureWrite(QStringLiteral(R"({"kept":"before"})"), keys::preferences,
                                      fileStore(path)))
                    .value());
        registry().reset();
        const QByteArray before = readAll(path);
        QVERIFY(!before.isEmpty());

        // Room for a copy of the same size, not for the change.
        const ChildRun run =
            runChild(this, QStringLiteral("store"), folder.path(), kStoreName, before.size() + 512);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.code == 0, run.err.constData());
        QCOMPARE(toldLines(run.out), (QByteArrayList{"not written", "kept before", "in memory"}));
        QCOMPARE(run.err.count("tesk: secure store: cannot write \"SharedPreferences\""), 1);

        // The stored copy as it was, and no half-written file beside it.
        QCOMPARE(readAll(path), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{kStoreName});

        // With room again, writes land.
        auto store = fileStore(path);
        QVERIFY(
            awaitTask(secureWrite(QStringLiteral(R"({"kept":"after"})"), keys::preferences, store))
                .value());
        QCOMPARE(awaitTask(secureRead(keys::preferences, store)).value(),
                 std::optional<QString>(QStringLiteral(R"({"kept":"after"})")));
    }

    void aFileReplacedOnAFullDiskKeepsItsOldBytes() {
        QTemporaryDir folder;
        const QString name = QStringLiteral("picture");
        const QString path = QDir(folder.path()).filePath(name);
        QVERIFY(platform::replaceWholeFile(path, QByteArray("old bytes")).isEmpty());

        const ChildRun run = runChild(this, QStringLiteral("file"), folder.path(), name, 4096);
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.code == 0, run.err.constData());
        QCOMPARE(toldLines(run.out), QByteArrayList{"not replaced"});
        QCOMPARE(readAll(path), QByteArray("old bytes"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{name});
        QCOMPARE(test::openToOthers(path), QFileDevice::Permissions());
    }
};

TESK_TEST(DiskFullTest)
#include "tst_disk_full.moc"
