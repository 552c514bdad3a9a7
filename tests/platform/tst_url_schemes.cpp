/*
 * Checks how the client registers itself as the handler of its URL schemes through a desktop
 * entry. The first two tests call registerUrlScheme, wait for its task and then inspect the entry
 * on disk: its text, its permissions and whether it was rewritten. The other two feed text
 * straight to the helpers that read the default handler and quote the Exec path. Both registration
 * tests work on the same desktopEntryPath, so each registers the executable it needs first.
 */
#include "platform/url_schemes.h"

#include "support/await_task.h"
#include "support/file_modes.h"
#include "support/test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

namespace {

// The file's inode: a rewrite through a temporary file and a rename gives a new one.
ino_t inodeOf(const QString& path) {
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat info {};
    // 0 stands for a failed stat, so callers must rule it out before comparing.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

using namespace tesk;
using tesk::test::awaitTask;

class UrlSchemesTest : public QObject {
    Q_OBJECT
private slots:
    void bothSchemesLandInOneDesktopEntry() {
        // The blank in the path makes the Exec check below depend on the quoting.
        const QString exe = QStringLiteral("/opt/tesk app/bin/tesk");
        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk"), exe)));
        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk-win"), exe)));

        const QString path = platform::desktopEntryPath();
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
        // The second registration must add its scheme to the line and keep the one written before
        // it.
        QVERIFY(text.contains(QLatin1String("\nMimeType=x-scheme-handler/tesk;"
                                            "x-scheme-handler/tesk-win;\n")));
        // The %u stays outside the quotes, where it is a field code that the launcher replaces
        // with the URL.
        QVERIFY(text.contains(QLatin1String("\nExec=\"/opt/tesk app/bin/tesk\" %u\n")));
        QCOMPARE(test::openToOthers(path), QFileDevice::Permissions());
        // This run's home had no applications folder: the one made for the entry is private.
        QCOMPARE(test::openToOthers(QFileInfo(path).path()), QFileDevice::Permissions());

        // Registering again neither duplicates nor drops a scheme.
        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk"), exe)));
        QVERIFY(file.seek(0));
        QCOMPARE(QString::fromUtf8(file.readAll()).count(QLatin1String("x-scheme-handler/")), 2);
    }

    void anUnchangedEntryIsNotWrittenAgain() {
        const QString exe = QStringLiteral("/usr/bin/tesk-same");
        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk"), exe)));
        const QString path = platform::desktopEntryPath();
        const ino_t written = inodeOf(path);
        // Without this, two failed lookups would compare equal and pass as an unchanged file.
        QVERIFY(written != 0);

        QVERIFY(awaitTask(platform::registerUrlScheme(QStringLiteral("tesk"), exe)));
        QCOMPARE(inodeOf(path), written);

        // A changed executable changes the entry, which is written again.
        QVERIFY(awaitTask(
            platform::registerUrlScheme(QStringLiteral("tesk"), QStringLiteral("/usr/bin/other"))));
        // The old file still exists while its replacement is being written, so the two cannot
        // share an inode.
        QVERIFY(inodeOf(path) != written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\nExec=\"/usr/bin/other\" %u\n"));
    }

    void theDefaultHandlerIsReadFromMimeApps_data() {
        QTest::addColumn<QString>("mimeApps");
        QTest::addColumn<bool>("names");
        QTest::newRow("default") << "[Default Applications]\nx-scheme-handler/tesk=tesk.desktop\n"
                                 << true;
        QTest::newRow("first of a list")
            << "[Default Applications]\nx-scheme-handler/tesk=tesk.desktop;other.desktop;\n"
            << true;
        // Only the first entry of the list is the default; being listed later is not enough.
        QTest::newRow("another first")
            << "[Default Applications]\nx-scheme-handler/tesk=other.desktop;tesk.desktop;\n"
            << false;
        // An added association says that the application can open the scheme, not that it is the
        // default.
        QTest::newRow("only added") << "[Added Associations]\nx-scheme-handler/tesk=tesk.desktop;\n"
                                    << false;
        // The key must match whole: "x-scheme-handler/tesk" is also the start of
        // "x-scheme-handler/tesk-win".
        QTest::newRow("another scheme")
            << "[Default Applications]\nx-scheme-handler/tesk-win=tesk.desktop\n"
            << false;
        QTest::newRow("none") << "" << false;
    }
    void theDefaultHandlerIsReadFromMimeApps() {
        QFETCH(QString, mimeApps);
        QFETCH(bool, names);
        QCOMPARE(platform::namesDefaultHandler(mimeApps, QStringLiteral("tesk"),
                                               QStringLiteral("tesk.desktop")),
                 names);
    }

    void execArgumentsAreQuoted_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        // moc misreads raw string literals that start with a quote, so these are escaped.
        QTest::newRow("plain") << "/usr/bin/tesk"
                               << "\"/usr/bin/tesk\"";
        QTest::newRow("blank") << "/a b/tesk"
                               << "\"/a b/tesk\"";
        // Quote, dollar, backtick and backslash each gain a backslash inside the quotes, so four
        // special characters become eight.
        QTest::newRow("shell characters") << "/a\"$`\\/tesk"
                                          << "\"/a\\\"\\$\\`\\\\/tesk\"";
        // A percent sign in the path is doubled, or "%u" in a folder name would be read as a field
        // code.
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
