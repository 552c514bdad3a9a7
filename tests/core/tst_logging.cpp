/*
 * Checks that log lines lose their secrets before they are written, and that the log and its
 * folder are closed to group and others. A table of input and expected lines drives the redaction
 * function directly. The file tests go through the loggers instead: they create a log in a
 * temporary folder, write to it and read the file back. The loggers are state shared by the tests,
 * so they are reset after each one.
 */
#include "core/log_redaction.h"
#include "core/logging.h"

#include "platform/paths.h"

#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tesk;

class LoggingTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { resetLoggers(); }

    void secretsAreRedacted_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("logged");
        // In a query each value is masked, whatever its name: title goes as well as token and
        // password.
        QTest::newRow("link query")
            << "Go to screen tesk://open/faq?title=Hi&token=t1&password=p1"
            << "Go to screen tesk://open/faq?title=***&token=***&password=***";
        QTest::newRow("path query") << "route /reset?code=9&pwd=x failed"
                                    << "route /reset?code=***&pwd=*** failed";
        // With no name to keep, the whole query becomes ***, up to the space before 200.
        QTest::newRow("query without names") << "GET https://h.example/a?abcdef12 200"
                                             << "GET https://h.example/a?*** 200";
        QTest::newRow("fragment with values") << "open https://h.example/cb#access_token=z1&x=2"
                                              << "open https://h.example/cb#access_token=***&x=***";
        // The masked value runs past the escaped quote inside it, so no tail such as c is left
        // behind. The number under id stays, as JSON is masked by name, and userPassword shows
        // that a longer name counts too.
        QTest::newRow("json") << "answer {\"token\":\"a b\\\"c\",\"id\":3,\"userPassword\":\"p\"}"
                              << "answer {\"token\":\"***\",\"id\":3,\"userPassword\":\"***\"}";
        QTest::newRow("escaped json") << "body {\\\"secret\\\":\\\"s1\\\"}"
                                      << "body {\\\"secret\\\":\\\"***\\\"}";
        QTest::newRow("name and value") << "sign=abc123, passwd: hunter2; newRelicToken = tk"
                                        << "sign=***, passwd: ***; newRelicToken = ***";
        QTest::newRow("bearer") << "Authorization: Bearer eyJhbGciOi.x.y"
                                << "Authorization: Bearer ***";
        // The word password, a question mark and a hash in plain prose must not set off masking;
        // here no value follows them directly.
        QTest::newRow("nothing to hide")
            << "secure store: write of password failed: cannot write. Sure? Yes #1"
            << "secure store: write of password failed: cannot write. Sure? Yes #1";
        QTest::newRow("marks") << "Ir:S"
                               << "Ir:S";
    }
    void secretsAreRedacted() {
        QFETCH(QString, line);
        QFETCH(QString, logged);
        QCOMPARE(redactForLog(line), logged);
    }

    // Both loggers write through the redaction; the file and its folder are the owner's alone.
    void logFileIsPrivateAndRedacted() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("support"));
        QDir().mkpath(folder);
        // The digits are owner, user, group and other, so 0x7755 lets group and others list and
        // enter the folder.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        const QString path = QDir(folder).filePath(QStringLiteral("logs.txt"));
        {
            // A log left readable by an older build.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            QFile::setPermissions(path, QFileDevice::Permissions(0x6644));
        }
        // Folder and file both exist with open modes by now, so createLoggers has to tighten them
        // and not just create them privately.
        createLoggers(folder);
        logToFile(QStringLiteral("open tesk://open/x?token=abc"));
        logDebug(QStringLiteral("password=hunter2"));
        // Read while the loggers are still open: a logged line must have reached the file without
        // a reset.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("token=***")));
        QVERIFY(!text.contains(QStringLiteral("abc")));
        QVERIFY(!text.contains(QStringLiteral("hunter2")));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(folder) & others, QFileDevice::Permissions());
    }

    void supportFolderIsPrivate() {
        const QString folder = platform::applicationSupportDirectory();
        QVERIFY(!folder.isEmpty());
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        // The folder already exists, so this second call must itself take away the access just
        // granted.
        QCOMPARE(platform::applicationSupportDirectory(), folder);
        QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ExeOther |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup),
                 QFileDevice::Permissions());
    }

    void notesBeforeTheLogAreWrittenFirst() {
        QTemporaryDir dir;
        resetLoggers();
        // A note given before createLoggers is held and written once the log exists, while plain
        // logToFile at that stage discards its line.
        logToFileWhenReady(QStringLiteral("early note"));
        logToFile(QStringLiteral("dropped: no log yet"));
        createLoggers(dir.path());
        QFile file(logFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("early note")));
        QVERIFY(!text.contains(QStringLiteral("dropped")));
    }
};

TESK_TEST(LoggingTest)
#include "tst_logging.moc"
