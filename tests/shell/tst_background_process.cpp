#include "app/single_instance.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/secure_store.h"
#include "core/stored_keys.h"
#include "platform/file_protected_store.h"
#include "platform/store_folder_lock.h"

#include "support/await_task.h"
#include "support/client_inspection.h"
#include "support/fake_service.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
Ended runBackground(const QStringList& extra = {}) {
    QProcess run;
    run.start(QStringLiteral(TESK_CLIENT_EXE),
              QStringList{QStringLiteral("--background-refresh")} + extra);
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

// The service takes the request and never answers it.
test::FakeHandler neverAnswered() {
    auto never = std::make_shared<test::AnswerGate>();
    return [never](const test::RecordedRequest&) {
        test::FakeAnswer held = test::FakeAnswer::json(Json::object());
        held.gate = never;
        return held;
    };
}

QString backgroundLog() {
    QFile own(QDir(clientDataFolder()).filePath(QLatin1String(kBackgroundLogFileName)));
    return own.open(QIODevice::ReadOnly) ? QString::fromUtf8(own.readAll()) : QString();
}

// The client's store as its first run would find it after a sign-in: the service as its one
// host.
bool storeHostList(const QString& host) {
    QDir().mkpath(clientDataFolder());
    platform::FileProtectedStore store(
        QDir(clientDataFolder()).filePath(QStringLiteral("protected-store.json")));
    const QString value = encryptStoredText(toJsonText(Json::array({toStd(host)})));
    return test::awaitTask(store.write(keys::hostList.text(), value));
}

// A settings file that points every address the client asks at `base`, with `more` on top.
QString writeSettings(const QTemporaryDir& folder, const QString& base, const Json& more = {}) {
    Json values = {{"hubDomains", Json::array({toStd(base)})},
                   {"backupPages", Json::array()},
                   {"ipDetailsUrl", toStd(base + QStringLiteral("/ip-details"))},
                   {"publicIpUrl", toStd(base + QStringLiteral("/public-ip"))},
                   {"ipCountryUrl", toStd(base + QStringLiteral("/ip-country"))}};
    if (more.is_object())
        values.update(more);
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(toJsonText(values).toUtf8());
    return path;
}

// How many windows the client listening on `socket` shows; none while it does not answer.
std::optional<qsizetype> visibleWindows(const QString& socket) {
    const auto description = test::inspectClient(socket);
    if (!description || !description->contains("windows"))
        return std::nullopt;
    return qsizetype((*description)["windows"].size());
}

} // namespace

class BackgroundProcessTest : public QObject {
    Q_OBJECT

private slots:
    // While the client runs, or another process writes the store (a client started with another
    // runtime folder; a run from cron has none), a background run ends at once and writes
    // nothing: no store, no log, not even its own.
    void runWhileTheClientRunsTouchesNothing_data() {
        QTest::addColumn<bool>("clientAnswers");
        QTest::newRow("the client answers") << true;
        QTest::newRow("another process holds the store's folder") << false;
    }
    void runWhileTheClientRunsTouchesNothing() {
        QFETCH(bool, clientAnswers);
        QDir().mkpath(clientDataFolder());
        QFile log(QDir(clientDataFolder()).filePath(QStringLiteral("logs.txt")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("the client's own log\n");
        log.close();
        std::unique_ptr<SingleInstance> client;
        std::unique_ptr<platform::StoreFolderLock> held;
        if (clientAnswers) {
            client = claimSingleInstance({QStringLiteral("tesk")}).instance;
            QVERIFY(client);
            QVERIFY(client->isListening());
        } else {
            held = platform::StoreFolderLock::tryTake(clientDataFolder(), nullptr);
            QVERIFY(held && held->holds());
        }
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

    // Another process writes the store (a client started with another runtime folder): a start
    // of the client ends with a message instead of writing the same store.
    void aStartWhileAnotherProcessWritesTheStoreEnds() {
        QDir().mkpath(clientDataFolder());
        const auto held = platform::StoreFolderLock::tryTake(clientDataFolder(), nullptr);
        QVERIFY(held && held->holds());
        const QStringList before = snapshot(clientDataFolder());

        QProcess client;
        client.start(QStringLiteral(TESK_CLIENT_EXE), QStringList());
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), kExitNoAnswer);
        const QByteArray said = client.readAllStandardError();
        QVERIFY2(said.contains("another tesk process"), said.constData());
        QCOMPARE(snapshot(clientDataFolder()), before);
    }

    // A service that takes the configuration request and never answers: the run ends at the
    // limit of its settings all the same, with code 0 and its word in its log.
    void aHeldRunEndsAtItsLimit() {
        test::FakeService service(test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service.start());
        service.handle(QStringLiteral("/api/v3/configurations"), neverAnswered());
        QVERIFY(storeHostList(service.baseUrl()));
        QTemporaryDir folder;
        const QString settings =
            writeSettings(folder, service.baseUrl(), {{"backgroundRefreshLimitSeconds", 2}});

        const Ended ended = runBackground({QStringLiteral("--settings"), settings});
        QVERIFY(ended.finished);
        QCOMPARE(ended.code, 0);
        QCOMPARE(service.requestsTo(QStringLiteral("/api/v3/configurations")).size(), 1);
        const QString log = backgroundLog();
        QVERIFY2(log.contains(QLatin1String("ended at its limit of 2 s")), qPrintable(log));
    }

    // A start of the client while a background run waits for a service that never answers (with
    // the shipped limits) ends the run, takes the lock and shows its window.
    void aStartDuringAHeldRefreshGetsItsWindow() {
        test::FakeService service(test::FakeService::Options{.tls = false, .tcp = false});
        QVERIFY(service.start());
        service.setFallback(neverAnswered());
        QVERIFY(storeHostList(service.baseUrl()));
        QTemporaryDir folder;
        const QString settings = writeSettings(folder, service.baseUrl());

        QProcess background;
        background.start(QStringLiteral(TESK_CLIENT_EXE), {QStringLiteral("--background-refresh"),
                                                           QStringLiteral("--settings"), settings});
        QVERIFY(QTest::qWaitFor(
            [&] { return !service.requestsTo(QStringLiteral("/api/v3/configurations")).isEmpty(); },
            60000));

        const QString inspect = test::inspectionSocketIn(folder);
        QProcess client;
        client.setProcessEnvironment(
            test::withInspection(QProcessEnvironment::systemEnvironment(), inspect));
        client.start(QStringLiteral(TESK_CLIENT_EXE), {QStringLiteral("--settings"), settings});
        const bool shown = QTest::qWaitFor(
                               [&] {
                                   return client.state() == QProcess::NotRunning ||
                                          visibleWindows(inspect).value_or(0) > 0;
                               },
                               10000) &&
                           client.state() == QProcess::Running;
        const QByteArray clientOutput = client.readAllStandardError();
        const bool backgroundEnded =
            QTest::qWaitFor([&] { return background.state() == QProcess::NotRunning; }, 30000);
        client.terminate();
        const bool clientEnded = client.waitForFinished(30000);
        if (!clientEnded)
            client.kill();
        if (!backgroundEnded)
            background.kill();
        QVERIFY2(shown, clientOutput.constData());
        QVERIFY(backgroundEnded);
        QCOMPARE(background.exitStatus(), QProcess::NormalExit);
        QCOMPARE(background.exitCode(), 0);
        const QString log = backgroundLog();
        QVERIFY2(log.contains(QLatin1String("the client starts; this run ends")), qPrintable(log));
        QVERIFY(clientEnded);
        // The store holds no half of anything: it reads back whole.
        QFile store(QDir(clientDataFolder()).filePath(QStringLiteral("protected-store.json")));
        QVERIFY(store.open(QIODevice::ReadOnly));
        const auto entries = parseJson(QString::fromUtf8(store.readAll()));
        QVERIFY(entries && entries->is_object() &&
                entries->contains(std::string(keys::hostList.name)));
    }
};

TESK_TEST(BackgroundProcessTest)
#include "tst_background_process.moc"
