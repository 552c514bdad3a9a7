/*
 * Starts the real client and scripts/run as separate processes and judges them by exit code,
 * output and the files they leave. The short cases go through run(), which waits for the end; the
 * demo cases keep their processes going, watch the log or the client's inspection socket until the
 * wanted state shows, and then end the whole process group. They use a profile prepared in a
 * temporary folder, with consent already stored. Only optionsOfQtAreKnown calls the command line
 * check directly.
 */
#include "app/command_line.h"
#include "app/single_instance.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/package_info.h"
#include "core/secure_store.h"

#include "support/client_inspection.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace tesk;

namespace {

// The code stays -1 for a process that did not start or did not end in time, and is -2 for one
// that crashed. Neither equals a code the tests expect, so both fail the comparison.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// QT_QPA_PLATFORM goes as well: with a value such as "offscreen" inherited from the test run, the
// client could start without any display.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// Blocks without turning the event loop, for up to 60 s. It therefore does not suit a child that
// needs an answer from this process; the demo tests use QProcess and qWaitFor instead.
Outcome run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        // The child is killed and waited for before the QProcess is destroyed, and what it had
        // printed is dropped.
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

QString client() {
    return QStringLiteral(TESK_CLIENT_EXE);
}

QString script(const char* name) {
    return QStringLiteral(TESK_SOURCE_DIR "/scripts/") + QLatin1String(name);
}

// Makes missing parent folders first. A failed check marks the test as failed but returns only
// from this function, so the caller runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing file reads as empty, which lets the tests poll a log before the client has made it.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under `folder` with a digest of its bytes and its mode.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Keyed by path, so the order in which the iterator finds files does not matter. Contents and
    // mode count, modification times do not: a file rewritten with the same bytes compares equal.
    // Empty folders do not appear.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path,
                     QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex() +
                         ' ' + QByteArray::number(int(QFile::permissions(path)), 16));
    }
    return files;
}

// The demo profile in `build`, where an earlier demo run left the consent given.
QString demoProfileWithConsent(const QTemporaryDir& build) {
    // The profile's "data" folder takes the place of the user's data folder, so the store lies at
    // the client's usual path below it. The value is encrypted as the client stores it; the test
    // never has to click through the consent.
    const QString profile = build.filePath(QStringLiteral("demo-profile"));
    const Json entries = {
        {"SharedPreferences",
         toStd(encryptStoredText(QStringLiteral("{\"privacyPolicyAgreed\":true}")))}};
    writeFile(profile + QStringLiteral("/data/tesk/tesk/protected-store.json"),
              QByteArray::fromStdString(entries.dump()));
    return profile;
}

// `environment` for a demo run on `profile` of the client this test starts, without a build.
QProcessEnvironment demoRunOn(QProcessEnvironment environment, const QString& profile) {
    environment.insert(QStringLiteral("TESK_RUN_NO_BUILD"), QStringLiteral("1"));
    // The folder above the one that holds the client: for a client at /b/bin/tesk this gives
    // /b/bin/.., which is /b.
    environment.insert(QStringLiteral("TESK_RELEASE_BUILD"),
                       QFileInfo(client()).dir().absoluteFilePath(QStringLiteral("..")));
    environment.insert(QStringLiteral("TESK_DEMO_PROFILE"), profile);
    return environment;
}

} // namespace

// The client and scripts/run as a user starts them.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersionNeedNoWindow() {
        const Outcome help = run(client(), {QStringLiteral("--help")}, withoutDisplay());
        QCOMPARE(help.exitCode, 0);
        for (const char* part : {"--settings FILE", "--background-refresh", "link", "--version"})
            QVERIFY2(help.out.contains(QLatin1String(part)), part);
        // The help has to name the limit that SingleInstance applies, so the two cannot drift
        // apart unnoticed.
        QVERIFY(help.out.contains(QString::number(SingleInstance::kMaxLinkBytes)));

        const Outcome version = run(client(), {QStringLiteral("--version")}, withoutDisplay());
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.contains(packageInfo().version));
        QVERIFY(version.out.contains(QStringLiteral("build ") + packageInfo().buildNumber));
        // Nothing may go to stderr here, not even a warning about the missing display.
        QVERIFY(version.err.isEmpty());
    }

    // One refused key does not spoil the rest of the overlay: "appKeyText" is reported on stderr,
    // while "appVersion" from the same file shows in the version line and the exit code stays 0.
    // It also shows that the settings are loaded before the version is printed.
    void overlayOfTheStoreKeyIsRefusedOnStderr() {
        QTemporaryDir dir;
        const QString overlay = dir.filePath(QStringLiteral("overlay.json"));
        writeFile(overlay, "{\"appKeyText\": 12345, \"appVersion\": \"9.9.9\"}");
        const Outcome outcome =
            run(client(), {QStringLiteral("--settings"), overlay, QStringLiteral("--version")});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(outcome.err.contains(QStringLiteral("\"appKeyText\" is refused")));
        QVERIFY(outcome.out.contains(QStringLiteral("9.9.9")));
    }

    void withoutADisplayTheClientAndTheRunSaySo() {
        const Outcome direct = run(client(), {}, withoutDisplay());
        QCOMPARE(direct.exitCode, 1);
        QVERIFY(direct.err.contains(QStringLiteral("needs a display")));
        QVERIFY(direct.err.contains(QStringLiteral("xvfb-run")));

        // The run says it before installing or building anything.
        const Outcome demo = run(script("run"), {}, withoutDisplay());
        QCOMPARE(demo.exitCode, 1);
        QVERIFY(demo.err.contains(QStringLiteral("xvfb-run -a scripts/run")));
    }

    // A display that names no X server is told as plainly as a missing one, before Qt could
    // end the start with an abort of its own.
    void aDisplayWithoutAServerIsToldLikeNone_data() {
        // The rows are three ways to write display 987, on which no X server is expected. Over
        // TCP, display N is port 6000 + N, here 6987 on the local host.
        QTest::addColumn<QString>("display");
        QTest::newRow("local") << ":987";
        QTest::newRow("unix transport, with screen") << "unix/:987.0";
        QTest::newRow("over TCP") << "127.0.0.1:987";
    }

    void aDisplayWithoutAServerIsToldLikeNone() {
        QFETCH(QString, display);
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(QStringLiteral("DISPLAY"), display);
        const Outcome outcome = run(client(), {}, environment);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("needs a display")), qPrintable(outcome.err));
        // The message repeats the value as it was given, so the user sees which setting is wrong.
        QVERIFY(outcome.err.contains(QStringLiteral("DISPLAY=") + display));
        QVERIFY(outcome.err.contains(QStringLiteral("xvfb-run -a tesk")));
        QVERIFY(outcome.out.isEmpty());
    }

    void aWrongCommandLinePrintsTheUsage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown long option") << QStringList{"--bogus"} << "unknown option --bogus";
        // A link before it does not end the check; options after it are still looked at.
        QTest::newRow("unknown short option, after a link")
            << QStringList{"tesk://open/faq", "-q"} << "unknown option -q";
        QTest::newRow("settings without a file")
            << QStringList{"--settings"} << "--settings needs a file";
    }

    void aWrongCommandLinePrintsTheUsage() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const Outcome outcome = run(client(), arguments, withoutDisplay());
        // The display is taken away as well, which alone would end with 1. A 2 shows that the
        // arguments are checked first.
        QCOMPARE(outcome.exitCode, 2);
        // The error comes as the first line, with the usage after it.
        QVERIFY2(outcome.err.startsWith(QStringLiteral("tesk: ") + error + u'\n'),
                 qPrintable(outcome.err));
        QVERIFY(outcome.err.contains(commandLineHelp()));
        QVERIFY(outcome.out.isEmpty());
    }

    // Options Qt takes itself, and their values, are no error; whatever follows them still is.
    void optionsOfQtAreKnown_data() {
        // An empty "error" means the arguments are accepted.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        // Both spellings of --settings pass, and giving it twice is no error.
        QTest::newRow("the client's own")
            << QStringList{"--settings", "s.json", "--background-refresh", "--settings=t.json"}
            << "";
        // "offscreen" is the value of -platform and must not be taken for a link.
        QTest::newRow("platform and link")
            << QStringList{"-platform", "offscreen", "tesk://open/faq"} << "";
        // "-reverse" takes no value, so "-session" after it is read as an option again, with
        // "1a2b" as its value.
        QTest::newRow("two dashes, a value after =, a flag")
            << QStringList{"--style=fusion", "-reverse", "-session", "1a2b"} << "";
        // ":1" belongs to -display and is skipped; the check then goes on and finds --bogus.
        QTest::newRow("an unknown one after a value")
            << QStringList{"-display", ":1", "--bogus"} << "unknown option --bogus";
    }

    void optionsOfQtAreKnown() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The list starts with the program's name, as QCoreApplication::arguments() does.
        QCOMPARE(commandLineError(QStringList{QStringLiteral("tesk")} + arguments), error);
    }

    // A demo run keeps its data in its profile: the user's store, log, desktop entry and URL
    // handler stay as they were, byte for byte, and the link's secrets reach no log.
    void demoRunLeavesTheUsersDataAlone() {
        QTemporaryDir home;
        const QString userData = home.filePath(QStringLiteral("data"));
        const QString userConfig = home.filePath(QStringLiteral("config"));
        const QString userStore = userData + QStringLiteral("/tesk/tesk/protected-store.json");
        const Json userEntries = {
            {"hostList", toStd(encryptStoredText(QStringLiteral("[\"https://h.example\"]")))}};
        writeFile(userStore, QByteArray::fromStdString(userEntries.dump()));
        writeFile(userData + QStringLiteral("/applications/tesk-url-handler.desktop"),
                  "[Desktop Entry]\nExec=/opt/tesk/tesk %u\n");
        writeFile(userConfig + QStringLiteral("/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/tesk=tesk-url-handler.desktop\n");
        // Taken once the user's files are in place and before anything is started. The profile
        // lies in another temporary folder, so the demo's own writes do not show in it.
        const auto before = snapshot(home.path());

        // Consent was given in an earlier demo run.
        QTemporaryDir build;
        const QString profile = demoProfileWithConsent(build);
        const QString profileSupport = profile + QStringLiteral("/data/tesk/tesk");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These variables point at the made-up user's folders. The run has to put its profile in
        // their place for the client, otherwise the snapshot changes.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), userData);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), userConfig);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           home.filePath(QStringLiteral("cache")));
        environment = demoRunOn(environment, profile);
        QProcess demo;
        demo.setProcessEnvironment(environment);
        // Its own process group, so the run, the service and the client end together.
        demo.setChildProcessModifier([] { ::setpgid(0, 0); });
        // The token and the password are distinctive strings, so the search of the log below
        // cannot match anything else.
        demo.start(script("run"), {QStringLiteral("tesk://open/faq?title=Hi&token=tok-51e2d0"
                                                  "&password=pw-9Qz77x")});
        QVERIFY(demo.waitForStarted());
        const QString log = profileSupport + QStringLiteral("/logs.txt");
        const QString entry =
            profile + QStringLiteral("/data/applications/tesk-url-handler.desktop");
        // The start counts as complete once the desktop entry exists and the log has its marks.
        // The route line is waited for only when debug logging is on, as the test would otherwise
        // run into the 90 s limit.
        const bool launched = QTest::qWaitFor(
            [&] {
                const QByteArray text = readFile(log);
                return QFile::exists(entry) && text.contains("r()e") &&
                       (!debugLogEnabled() || text.contains("Go to screen"));
            },
            90000);
        const QString out = QString::fromUtf8(demo.readAllStandardOutput());
        ::kill(-pid_t(demo.processId()), SIGTERM);
        // The outcome of the wait is kept and checked only after the processes have ended, so a
        // failed start leaves none behind and the files compared below are no longer being
        // written.
        QVERIFY(demo.waitForFinished(30000));
        QVERIFY2(launched, qPrintable(out + QString::fromUtf8(demo.readAllStandardError()) +
                                      QString::fromUtf8(readFile(log))));

        QCOMPARE(snapshot(home.path()), before);
        QVERIFY(out.contains(QStringLiteral("demo profile: ") + QDir(profile).absolutePath()));
        const QByteArray text = readFile(log);
        QVERIFY(!text.contains("tok-51e2d0"));
        QVERIFY(!text.contains("pw-9Qz77x"));
        QVERIFY(readFile(entry).contains("x-scheme-handler/tesk"));
    }

    // A second demo run on the profile of one that runs meets its client: it hands its link over
    // and ends, and the first run's service log stays as it was, the second's after it.
    void aSecondDemoRunHandsItsLinkToTheRunningClient() {
        QTemporaryDir build;
        const QString profile = demoProfileWithConsent(build);
        const QString inspect = test::inspectionSocketIn(build);
        // Both runs get the same environment, and with it the same profile and inspection socket.
        // That shared profile is what makes the second run meet the first one's client.
        const QProcessEnvironment environment = demoRunOn(
            test::withInspection(QProcessEnvironment::systemEnvironment(), inspect), profile);
        const auto startRun = [&](QProcess& run, const QStringList& arguments) {
            run.setProcessEnvironment(environment);
            // Its own process group, so the run, the service and the client end together.
            run.setChildProcessModifier([] { ::setpgid(0, 0); });
            run.start(script("run"), arguments);
        };
        // Gives an empty path while no client answers on the socket, so it can be polled from
        // before the client is up.
        const auto routePath = [&] {
            const auto description = test::inspectClient(inspect);
            return description ? jsonString(description->value("route", Json::object()), "path")
                               : QString();
        };

        QProcess first;
        startRun(first, {});
        QVERIFY(first.waitForStarted());
        const bool up = QTest::qWaitFor([&] { return !routePath().isEmpty(); }, 90000);
        // Read before the second run starts, so that it can serve as the expected beginning of the
        // final log.
        const QByteArray firstLog = readFile(profile + QStringLiteral("/demo-service.log"));

        QProcess second;
        startRun(second, {QStringLiteral("tesk://open/faq?title=From%20the%20second%20run")});
        QVERIFY(second.waitForStarted());
        const bool handed = second.waitForFinished(90000);
        // Looked for only after the second run has ended: the client that then answers with "/faq"
        // is the one that took the link over.
        const bool routed =
            handed && QTest::qWaitFor([&] { return routePath() == QLatin1String("/faq"); }, 10000);
        // Noted before the loop below ends whatever still runs.
        const bool firstRuns = first.state() == QProcess::Running;
        // Both groups are ended before the results are checked, because a failed check returns at
        // once and would leave the processes running.
        for (QProcess* run : {&first, &second}) {
            if (run->state() == QProcess::NotRunning)
                continue;
            ::kill(-pid_t(run->processId()), SIGTERM);
            QVERIFY(run->waitForFinished(30000));
        }
        const QString said =
            QString::fromUtf8(first.readAllStandardError() + second.readAllStandardOutput() +
                              second.readAllStandardError());
        QVERIFY2(up, qPrintable(said));
        QVERIFY2(handed, qPrintable(said));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(firstRuns);
        QVERIFY(routed);

        const QByteArray log = readFile(profile + QStringLiteral("/demo-service.log"));
        QVERIFY(firstLog.contains("--- demo run "));
        // The second run must append: a log that was truncated or replaced would no longer start
        // with the first run's text. Each run writes one header, so two are expected.
        QVERIFY2(log.startsWith(firstLog), log.constData());
        QCOMPARE(log.count("--- demo run "), 2);
    }
};

TESK_TEST(CommandLineTest)
#include "tst_command_line.moc"
