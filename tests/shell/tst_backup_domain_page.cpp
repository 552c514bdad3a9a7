/*
 * Drives the backup address dialog inside a running shell: the tests open the page by its route,
 * press its buttons with mouse events and then look at the dialog host, the snack bar, the
 * clipboard and the disk. The picture goes to a folder under HOME, so init and cleanup clear
 * Downloads and Pictures around each test, and a test makes just what its case needs before it
 * presses save. A save runs on after the press; the tests therefore wait for the dialog to close,
 * or for the snack bar when the save fails, before they read files.
 */
#include "shell_fixture.h"

#include "core/settings.h"
#include "ui/backup_domain_page.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/qr_image.h"
#include "ui/snack_bar.h"

#include "support/file_modes.h"
#include "support/press.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tesk;

namespace {

// HOME is read at each call, so these paths follow the environment the test process runs with.
// savesToDownloadsWhenThereIs checks that the page's own choice, qrImageFolder, comes to the same
// path.
QString homeFolder(const char* name) {
    return QDir(qEnvironmentVariable("HOME")).filePath(QLatin1String(name));
}

QString downloadsFolder() {
    return homeFolder("Downloads");
}

QString picturesFolder() {
    return homeFolder("Pictures");
}

// A file that cannot be opened reads as empty. The callers compare with bytes that are not empty,
// so a missing file fails them as a changed one does.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class BackupDomainPageTest : public QObject {
    Q_OBJECT

    test::ShellScreen screen;

    // Gives null unless the route leaves exactly one dialog open, that dialog holds the page and
    // it has entered within 5 s, so callers check the pointer first. The page is a child of the
    // dialog: once a save has closed the dialog, the pointer must not be used again.
    BackupDomainPage* openPage() {
        navigateTo(QStringLiteral("backupDomain"), screen.root);
        if (!dialogHost() || dialogHost()->openCount() != 1)
            return nullptr;
        auto* page = dialogHost()->top().dialog()->findChild<BackupDomainPage*>();
        // pressSave aims at the place the button has at that moment, so the page is handed out
        // only after the dialog has entered.
        if (page && !QTest::qWaitFor([] { return test::topDialogEntered(); }, 5000))
            return nullptr;
        return page;
    }

    // Presses the save button where it shows in the window, as a user would.
    static void pressSave(BackupDomainPage* page) {
        // The click goes to the native window at the button's centre, not to the button itself. Qt
        // then looks for the widget under that point, so a button that is covered or out of view
        // does not get the press and the test fails.
        QWidget* window = page->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          page->saveButton()->mapTo(window, page->saveButton()->rect().center()));
    }

    // Keeps the event loop turning for up to 5 s until no dialog is open. Waiting by blocking
    // would not do, since the press is handled and the dialog closed by events.
    static bool dialogClosed() {
        return QTest::qWaitFor([] { return dialogHost()->openCount() == 0; }, 5000);
    }

private slots:
    void init() {
        QDir(downloadsFolder()).removeRecursively();
        QDir(picturesFolder()).removeRecursively();
        // failedSaveIsToldAndKeepsTheDialog puts a plain file at this path.
        // QDir::removeRecursively sees no folder there and leaves it, so the file needs a removal
        // of its own; without one the next test could not make its folder.
        QFile::remove(downloadsFolder());
        screen.setUp();
        screen.completeStartup();
    }
    // Qt Test calls this after a failed test too, so folders or a file left by an early return do
    // not reach the next one.
    void cleanup() {
        screen.tearDown();
        QDir(downloadsFolder()).removeRecursively();
        QDir(picturesFolder()).removeRecursively();
        QFile::remove(downloadsFolder());
    }

    void pageShowsTheAddressAsAQrCode() {
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        QCOMPARE(page->address(), settings().text("backupDomain"));
        QVERIFY(page->qrCode());
        QVERIFY(page->qrCode()->height() <= kBackupQrSide);
        QVERIFY(page->captureArea()->isAncestorOf(page->qrCode()));
        auto* name = page->findChild<QLabel*>(QStringLiteral("backupDomainAppName"));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("Tesk"));
        QCOMPARE(name->font().pixelSize(), 20);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("backupDomainTitle"))->text(),
                 QStringLiteral("Backup address"));
        // The address as text stands in for a code that cannot be made, so it must be absent while
        // the code shows.
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("backupDomainAddressText")));
        QCOMPARE(page->saveButton()->text(), QStringLiteral("Save QR code"));
        QVERIFY(page->saveButton()->height() >= 50);
        QCOMPARE(page->saveButton()->width(), page->width());

        // The code is the address: its modules read back as what the encoder makes of it.
        const auto matrix = encodeQrCode(page->address());
        QVERIFY(matrix);
        QCOMPARE(page->qrCode()->matrix().dark, matrix->dark);
    }

    // The order of choice is the remote address, then the one from the settings. An empty remote
    // value counts as none, which the second step checks.
    void remoteAddressWinsAndTooLongFallsBackToText() {
        appGlobals().remoteConfig = Json{{"backup_domain", "https://backup.example.org"}};
        QCOMPARE(backupDomainAddress(), QStringLiteral("https://backup.example.org"));
        appGlobals().remoteConfig = Json{{"backup_domain", ""}};
        QCOMPARE(backupDomainAddress(), settings().text("backupDomain"));

        // This makes 20 + 4000 = 4020 characters. The largest QR code holds 2953 bytes, so there
        // is no code to show and the page has to give the whole address as text.
        const std::string tooLong = "https://example.org/" + std::string(4000, 'a');
        appGlobals().remoteConfig = Json{{"backup_domain", tooLong}};
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        QVERIFY(!page->qrCode());
        auto* text = page->findChild<QLabel*>(QStringLiteral("backupDomainAddressText"));
        QVERIFY(text);
        QCOMPARE(text->text(), fromStd(tooLong));
        QVERIFY(text->alignment() & Qt::AlignHCenter);
    }

    // With both folders there, Downloads wins and Pictures stays empty.
    void savesToDownloadsWhenThereIs() {
        QVERIFY(QDir().mkpath(downloadsFolder()));
        QVERIFY(QDir().mkpath(picturesFolder()));
        QCOMPARE(qrImageFolder(), downloadsFolder());
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        // Taken before the press, because the page goes away with its dialog.
        const QSize captured = page->captureArea()->size();
        pressSave(page);
        QVERIFY(dialogClosed());
        const QString saved =
            QDir(downloadsFolder()).filePath(QStringLiteral("tesk_backup_qr_code.png"));
        QImage image(saved);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), captured);
        // A point just inside the corner, in the margin around the content: it must be opaque
        // white, as a transparent background would not compare equal to Qt::white.
        QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(), QStringLiteral("QR code saved to ") + saved);
        QVERIFY(QDir(picturesFolder()).isEmpty());
    }

    void savesToPicturesWithoutDownloads() {
        QVERIFY(QDir().mkpath(picturesFolder()));
        QVERIFY(!QFileInfo::exists(downloadsFolder()));
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        pressSave(page);
        QVERIFY(dialogClosed());
        const QString saved =
            QDir(picturesFolder()).filePath(QStringLiteral("tesk_backup_qr_code.png"));
        QVERIFY(!QImage(saved).isNull());
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(), QStringLiteral("QR code saved to ") + saved);
        // Falling back to Pictures must not make the Downloads folder on the way.
        QVERIFY(!QFileInfo::exists(downloadsFolder()));
    }

    // Without either folder the downloads folder is made, for the owner alone.
    void savesToANewPrivateDownloadsFolder() {
        QVERIFY(!QFileInfo::exists(downloadsFolder()));
        QVERIFY(!QFileInfo::exists(picturesFolder()));
        // The umask of an ordinary user, which leaves a plainly made folder open to others.
        const mode_t umask = ::umask(022);
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        pressSave(page);
        ::umask(umask);
        QVERIFY(dialogClosed());
        QVERIFY(!QImage(QDir(downloadsFolder()).filePath(QStringLiteral("tesk_backup_qr_code.png")))
                     .isNull());
        // Under a umask of 022 a plainly made folder gets mode 0755, which lets group and others
        // list and enter it. The expected set of such permissions is empty.
        QCOMPARE(tesk::test::openToOthers(downloadsFolder()), QFileDevice::Permissions());
    }

    // What already has the picture's name stays as it was, byte for byte and link for link,
    // and the picture takes the next free name.
    void takenNamesAreLeftAlone_data() {
        // "taken" lists, separated by commas, what occupies the first names in order; "number" is
        // the one the picture must then get. For "file,link" the plain name and "(2)" are
        // occupied, so the picture becomes "(3)".
        QTest::addColumn<QString>("taken");
        QTest::addColumn<int>("number");
        QTest::newRow("a file") << "file" << 2;
        QTest::newRow("a link to a file") << "link" << 2;
        // QFileInfo::exists follows links and reports false for this one. A save that relied on it
        // would take the name for free and write through the link.
        QTest::newRow("a dangling link") << "dangling" << 2;
        QTest::newRow("the first two names") << "file,link" << 3;
    }

    void takenNamesAreLeftAlone() {
        QFETCH(QString, taken);
        QFETCH(int, number);
        const QDir downloads(downloadsFolder());
        QVERIFY(QDir().mkpath(downloads.path()));
        // The links point out of the downloads folder, so a write that followed one would show up
        // here.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("someone-elses.txt"));
        QFile targetFile(target);
        QVERIFY(targetFile.open(QIODevice::WriteOnly));
        QCOMPARE(targetFile.write("theirs"), 6);
        targetFile.close();

        const QStringList kinds = taken.split(u',');
        QStringList names;
        // The first name has no number and the second has "(2)", hence i + 1 for every name after
        // the first.
        for (int i = 0; i < kinds.size(); ++i) {
            const QString name = downloads.filePath(
                i == 0 ? QStringLiteral("tesk_backup_qr_code.png")
                       : QStringLiteral("tesk_backup_qr_code (%1).png").arg(i + 1));
            names << name;
            if (kinds[i] == QLatin1String("file")) {
                QFile file(name);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write("mine"), 4);
            } else if (kinds[i] == QLatin1String("link")) {
                QVERIFY(QFile::link(target, name));
            } else {
                QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("not-there.png")), name));
            }
        }

        BackupDomainPage* page = openPage();
        QVERIFY(page);
        pressSave(page);
        QVERIFY(dialogClosed());

        for (int i = 0; i < kinds.size(); ++i) {
            const QFileInfo info(names[i]);
            if (kinds[i] == QLatin1String("file")) {
                QVERIFY(!info.isSymLink());
                QCOMPARE(readFile(names[i]), QByteArray("mine"));
            } else {
                // The entry must still be a link with its old target; a save that replaced it
                // would leave a plain file here.
                QVERIFY(info.isSymLink());
                QCOMPARE(info.symLinkTarget(),
                         kinds[i] == QLatin1String("link")
                             ? target
                             : elsewhere.filePath(QStringLiteral("not-there.png")));
            }
        }
        QCOMPARE(readFile(target), QByteArray("theirs"));
        // Writing through the dangling link would have created this file.
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("not-there.png"))));
        const QString saved =
            downloads.filePath(QStringLiteral("tesk_backup_qr_code (%1).png").arg(number));
        QVERIFY(!QImage(saved).isNull());
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(), QStringLiteral("QR code saved to ") + saved);
    }

    void failedSaveIsToldAndKeepsTheDialog() {
        // A file where the downloads folder should be and no pictures folder: there is nowhere
        // to save, and the downloads folder cannot be made.
        QFile blocker(downloadsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QCOMPARE(blocker.write("not a folder"), 12);
        blocker.close();
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        pressSave(page);
        // The dialog stays open after a failure, so the message is what tells that the attempt is
        // over.
        QVERIFY(QTest::qWaitFor([] { return currentSnackBar() != nullptr; }, 5000));
        QCOMPARE(currentSnackBar()->text(),
                 QStringLiteral("The QR code could not be saved in ") + downloadsFolder() + u'.');
        QCOMPARE(dialogHost()->openCount(), 1);
        // The file in the way is neither replaced nor written to, and no Pictures folder is made
        // as a way out.
        QCOMPARE(readFile(downloadsFolder()), QByteArray("not a folder"));
        QVERIFY(!QFileInfo::exists(picturesFolder()));
    }

    void copyPutsTheAddressOnTheClipboard() {
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        QVERIFY(page->copyButton());
        QCOMPARE(page->copyButton()->text(), page->address());
        QVERIFY(test::userClick(page->copyButton()));
        QCOMPARE(QGuiApplication::clipboard()->text(), page->address());
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(), QStringLiteral("Address copied"));
        // Unlike a save that succeeds, copying leaves the dialog open.
        QCOMPARE(dialogHost()->openCount(), 1);
    }

    // Checks the cut against a real label: 200 times "word " is 1000 characters, far more than
    // four lines of 200 pixels hold. The result must end in an ellipsis and, wrapped by QLabel at
    // the same width and font, need no more than four line heights, with 2 pixels of leeway. A
    // text that fits comes back unchanged, without an ellipsis.
    void longMessagesAreCutToFourLines() {
        QFont font;
        font.setPixelSize(14);
        const QString text = QStringLiteral("word ").repeated(200);
        const QString cut = elideToLines(text, font, 200, 4);
        QVERIFY(cut.size() < text.size());
        QVERIFY(cut.endsWith(QStringLiteral("…")));
        QLabel label;
        label.setFont(font);
        label.setWordWrap(true);
        label.setText(cut);
        QVERIFY(label.heightForWidth(200) <= 4 * QFontMetrics(font).lineSpacing() + 2);
        QCOMPARE(elideToLines(QStringLiteral("short"), font, 200, 4), QStringLiteral("short"));
    }
};

TESK_TEST(BackupDomainPageTest)
#include "tst_backup_domain_page.moc"
