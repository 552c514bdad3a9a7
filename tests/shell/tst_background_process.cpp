#include "app/single_instance.h"
#include "core/logging.h"

#include "support/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace tesk;

namespace {

// The client's data folder as the started executable sees it (the test's own XDG folders).
QString clientDataFolder() {
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("tesk/tesk"));
}

// Every file under the folder with its size and modification time.
QStringList snapshot(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files << info.filePath() + u' ' + QString::number(info.size()) + u' ' +
                     QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

struct Ended {
    bool finished = false;
    int code = -1;
    QByteArray output;
};

// Runs the real client with --background-refresh; the event loop keeps turning meanwhile, so
// a client of this process answers.
Ended runBackground() {
    QProcess run;
    run.start(QStringLiteral(TESK_CLIENT_EXE), {QStringLiteral("--background-refresh")});
    Ended ended;
    ended.finished = QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 60000);
    if (!ended.finished) {
        run.kill();
        run.waitForFinished();
    }
    ended.code = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    ended.output = run.readAllStandardOutput() + run.readAllStandardError();
    return ended;
}

} // namespace

class BackgroundProcessTest : public QObject {
    Q_OBJECT

private slots:
    // While the client runs, a background run ends at once and writes nothing: no store, no
    // log, not even its own.
    void runWhileTheClientRunsTouchesNothing() {
        QDir().mkpath(clientDataFolder());
        QFile log(QDir(clientDataFolder()).filePath(QStringLiteral("logs.txt")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("the client's own log\n");
        log.close();
        auto client = claimSingleInstance({QStringLiteral("tesk")}).instance;
        QVERIFY(client);
        QVERIFY(client->isListening());
        const QStringList before = snapshot(clientDataFolder());

        const Ended ended = runBackground();
        QVERIFY(ended.finished);
        QCOMPARE(ended.code, 0);
        QVERIFY2(ended.output.contains("running"), ended.output.constData());
        QCOMPARE(snapshot(clientDataFolder()), before);
    }

    // Alone, it runs: its own log beside the client's, which it leaves as it was. With no
    // stored host it asks nobody and says so.
    void runAloneWritesOnlyItsOwnLog() {
        QDir().mkpath(clientDataFolder());
        const QString clientLog = QDir(clientDataFolder()).filePath(QStringLiteral("logs.txt"));
        QFile log(clientLog);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("the client's own log\n");
        log.close();

        const Ended ended = runBackground();
        QVERIFY(ended.finished);
        QCOMPARE(ended.code, 0);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("the client's own log\n"));
        log.close();
        QFile own(QDir(clientDataFolder()).filePath(QLatin1String(kBackgroundLogFileName)));
        QVERIFY(own.open(QIODevice::ReadOnly));
        const QByteArray text = own.readAll();
        QVERIFY2(text.contains("no host answered"), text.constData());
        QVERIFY(QFile::exists(QDir(clientDataFolder()).filePath(QStringLiteral("app_icon.png"))));
    }
};

TESK_TEST(BackgroundProcessTest)
#include "tst_background_process.moc"
