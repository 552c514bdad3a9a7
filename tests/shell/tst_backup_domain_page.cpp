#include "shell_fixture.h"

#include "core/settings.h"
#include "ui/backup_domain_page.h"
#include "ui/button_style.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/qr_image.h"
#include "ui/snack_bar.h"

#include "support/test_main.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>

using namespace tesk;

namespace {

// Points the temporary folder somewhere else for one test.
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const QString& folder) : previous_(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", folder.toUtf8());
    }
    ~TemporaryFolderOverride() {
        if (previous_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_);
    }

private:
    QByteArray previous_;
};

QString downloadsFolder() {
    return QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("Downloads"));
}

} // namespace

class BackupDomainPageTest : public QObject {
    Q_OBJECT

    test::ShellScreen screen;

    BackupDomainPage* openPage() {
        navigateTo(QStringLiteral("backupDomain"), screen.root);
        if (!dialogHost() || dialogHost()->openCount() != 1)
            return nullptr;
        auto* page = dialogHost()->top().dialog()->findChild<BackupDomainPage*>();
        if (page)
            QTest::qWait(150); // the dialog fades in
        return page;
    }

private slots:
    void init() {
        QDir(downloadsFolder()).removeRecursively();
        screen.setUp();
        screen.completeStartup();
    }
    void cleanup() {
        screen.tearDown();
        QDir(downloadsFolder()).removeRecursively();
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
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("backupDomainAddressText")));
        QCOMPARE(page->saveButton()->text(), QStringLiteral("Save QR code"));
        QVERIFY(page->saveButton()->height() >= 50);
        QCOMPARE(page->saveButton()->width(), page->width());

        // The code is the address: its modules read back as what the encoder makes of it.
        const auto matrix = encodeQrCode(page->address());
        QVERIFY(matrix);
        QCOMPARE(page->qrCode()->matrix().dark, matrix->dark);
    }

    void remoteAddressWinsAndTooLongFallsBackToText() {
        appGlobals().remoteConfig = Json{{"backup_domain", "https://backup.example.org"}};
        QCOMPARE(backupDomainAddress(), QStringLiteral("https://backup.example.org"));
        appGlobals().remoteConfig = Json{{"backup_domain", ""}};
        QCOMPARE(backupDomainAddress(), settings().text("backupDomain"));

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

    void savesToTheTemporaryFolderWithoutDownloads() {
        QTemporaryDir temporary;
        TemporaryFolderOverride override(temporary.path());
        QVERIFY(!QFileInfo::exists(downloadsFolder()));
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        const QSize captured = page->captureArea()->size();
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);

        const QString saved = temporary.filePath(QStringLiteral("tesk_backup_qr_code.png"));
        QVERIFY(QTest::qWaitFor([&] { return dialogHost()->openCount() == 0; }, 5000));
        QImage image(saved);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), captured);
        QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(), QStringLiteral("QR code saved to ") + saved);
    }

    void savesToDownloadsWhenThereIs() {
        QVERIFY(QDir().mkpath(downloadsFolder()));
        QCOMPARE(qrImageFolder(), downloadsFolder());
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return dialogHost()->openCount() == 0; }, 5000));
        QVERIFY(QFileInfo::exists(
            QDir(downloadsFolder()).filePath(QStringLiteral("tesk_backup_qr_code.png"))));
    }

    void failedSaveKeepsTheDialogAndSaysNothing() {
        QTemporaryDir temporary;
        TemporaryFolderOverride override(temporary.path());
        // A folder where the picture should go: the file cannot be written.
        QVERIFY(QDir(temporary.path()).mkdir(QStringLiteral("tesk_backup_qr_code.png")));
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        SnackBar* before = currentSnackBar();
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(dialogHost()->openCount(), 1);
        QCOMPARE(currentSnackBar(), before);
    }

    void copyPutsTheAddressOnTheClipboard() {
        BackupDomainPage* page = openPage();
        QVERIFY(page);
        QVERIFY(page->copyButton());
        QCOMPARE(page->copyButton()->text(), page->address());
        QTest::mouseClick(page->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), page->address());
        QVERIFY(currentSnackBar());
        QCOMPARE(currentSnackBar()->text(), QStringLiteral("Address copied"));
        QCOMPARE(dialogHost()->openCount(), 1);
    }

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
