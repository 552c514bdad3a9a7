#include "platform/paths.h"
#include "platform/private_folders.h"

#include "support/file_modes.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tesk;

namespace {

// rwxr-xr-x, with the owner's bits as Qt reports them for the current user too.
constexpr QFileDevice::Permissions kOpenFolder(0x7755);

} // namespace

class PrivateFoldersTest : public QObject {
    Q_OBJECT
private slots:
    // Every folder made on the way is the owner's alone; one that was there keeps its mode.
    void missingFoldersAreMadeForTheOwnerAlone() {
        QTemporaryDir root;
        const QString shared = root.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(QFile::setPermissions(shared, kOpenFolder));
        const QString middle = QDir(shared).filePath(QStringLiteral("org"));
        const QString leaf = QDir(middle).filePath(QStringLiteral("app"));

        QVERIFY(platform::makePrivateFolders(leaf + QStringLiteral("/")));
        QVERIFY(QFileInfo(leaf).isDir());
        QCOMPARE(test::openToOthers(middle), QFileDevice::Permissions());
        QCOMPARE(test::openToOthers(leaf), QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(shared), kOpenFolder);

        // Made already: nothing changes, and it still counts as made.
        QVERIFY(QFile::setPermissions(leaf, kOpenFolder));
        QVERIFY(platform::makePrivateFolders(leaf));
        QCOMPARE(QFile::permissions(leaf), kOpenFolder);
    }

    void aFileInTheWayIsNoFolder() {
        QTemporaryDir root;
        const QString file = root.filePath(QStringLiteral("taken"));
        {
            QFile taken(file);
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }
        QVERIFY(!platform::makePrivateFolders(file));
        QVERIFY(!platform::makePrivateFolders(QDir(file).filePath(QStringLiteral("below"))));
        QVERIFY(!platform::makePrivateFolders(QString()));
    }

    // The per-user data folder and the application's folder under it, as a first start makes
    // them: none readable by others.
    void theSupportFolderAndItsParentsArePrivate() {
        QTemporaryDir root;
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString data = root.filePath(QStringLiteral("data"));
        qputenv("XDG_DATA_HOME", data.toUtf8());
        const QString support = platform::applicationSupportDirectory();
        qputenv("XDG_DATA_HOME", saved);

        QVERIFY(support.startsWith(data + u'/'));
        QVERIFY(QFileInfo(support).isDir());
        for (QString at = support; at.startsWith(data); at = QFileInfo(at).path())
            QCOMPARE(test::openToOthers(at), QFileDevice::Permissions());
    }
};

TESK_TEST(PrivateFoldersTest)
#include "tst_private_folders.moc"
