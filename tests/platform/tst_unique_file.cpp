/*
 * Checks how a file is saved under a name that may already be taken. numberedFileName is tested
 * alone, as the rule that turns a name and a try number into a candidate. writeUniqueFile is then
 * run against real temporary folders, one missing and one where the wanted name is in use, and its
 * result is compared with what is on disk.
 */
#include "platform/unique_file.h"

#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tesk;

class UniqueFileTest : public QObject {
    Q_OBJECT
private slots:
    void aClashTakesTheNextNumber_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        // The first try keeps the name as it is; numbers show up from 2 on.
        QTest::newRow("first") << "qr.png" << 1 << "qr.png";
        QTest::newRow("second") << "qr.png" << 2 << "qr (2).png";
        // Only the last extension is split off, so the number lands before ".gz" and not before
        // ".tar.gz".
        QTest::newRow("two dots") << "code.tar.gz" << 3 << "code.tar (3).gz";
        QTest::newRow("no extension") << "qr" << 2 << "qr (2)";
        // A leading dot does not start an extension; otherwise the result would be " (2).qr".
        QTest::newRow("hidden name") << ".qr" << 2 << ".qr (2)";
    }

    void aClashTakesTheNextNumber() {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(QString, expected);
        QCOMPARE(platform::numberedFileName(name, number), expected);
    }

    void aFolderThatIsNotThereIsTold() {
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("gone"));
        const platform::WrittenFile written =
            platform::writeUniqueFile(missing, QStringLiteral("qr.png"), "png");
        QVERIFY(!written.written());
        QVERIFY(!written.error.isEmpty());
        QVERIFY(!QFileInfo::exists(missing));
    }

    void aFolderOfTakenNamesMovesOn() {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        // A folder takes the name here, so anything that exists counts as a clash, not just a
        // file.
        QVERIFY(dir.mkdir(QStringLiteral("qr.png")));
        const platform::WrittenFile written =
            platform::writeUniqueFile(folder.path(), QStringLiteral("qr.png"), "png");
        QCOMPARE(written.path, dir.filePath(QStringLiteral("qr (2).png")));
        QFile file(written.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("png"));
    }
};

TESK_TEST(UniqueFileTest)
#include "tst_unique_file.moc"
