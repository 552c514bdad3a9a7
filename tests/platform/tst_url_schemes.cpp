#include "platform/url_schemes.h"

#include "support/await_task.h"
#include "support/file_modes.h"
#include "support/test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace tesk;
using tesk::test::awaitTask;

class UrlSchemesTest : public QObject {
    Q_OBJECT
private slots:
    void bothSchemesLandInOneDesktopEntry() {
        const QString exe = QStringLiteral("/opt/tesk app/bin/tesk");
        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk"), exe)));
        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk-win"), exe)));

        const QString path = platform::desktopEntryPath();
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
        QVERIFY(text.contains(QLatin1String("\nMimeType=x-scheme-handler/tesk;"
                                            "x-scheme-handler/tesk-win;\n")));
        QVERIFY(text.contains(QLatin1String("\nExec=\"/opt/tesk app/bin/tesk\" %u\n")));
        QCOMPARE(test::openToOthers(path), QFileDevice::Permissions());
        // This run's home had no applications folder: the one made for the entry is private.
        QCOMPARE(test::openToOthers(QFileInfo(path).path()), QFileDevice::Permissions());

        // Registering again neither duplicates nor drops a scheme.
        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk"), exe)));
        QVERIFY(file.seek(0));
        QCOMPARE(QString::fromUtf8(file.readAll()).count(QLatin1String("x-scheme-handler/")), 2);
    }

    void execArgumentsAreQuoted_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        // moc misreads raw string literals that start with a quote, so these are escaped.
        QTest::newRow("plain") << "/usr/bin/tesk"
                               << "\"/usr/bin/tesk\"";
        QTest::newRow("blank") << "/a b/tesk"
                               << "\"/a b/tesk\"";
        QTest::newRow("shell characters") << "/a\"$`\\/tesk"
                                          << "\"/a\\\"\\$\\`\\\\/tesk\"";
        QTest::newRow("field code") << "/a%u/tesk"
                                    << "\"/a%%u/tesk\"";
    }
    void execArgumentsAreQuoted() {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(platform::quoteExecArgument(path), quoted);
    }
};

TESK_TEST(UrlSchemesTest)
#include "tst_url_schemes.moc"
