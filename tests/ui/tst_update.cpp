/*
 * These tests drive the update flow from the offer in the app globals to its end: checkForUpdate
 * opens a prompt, accepting it opens the download dialog, and that dialog ends in an error line
 * and the web page or is closed early. A local fake service plays the download server and a
 * recording opener stands in for the browser. The offer, the updating flag, the locale model and
 * Qt's default TLS configuration are process-wide, so init and cleanup reset them around each
 * test.
 */
#include "core/app_globals.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/update_info.h"
#include "shell/screens/update_check.h"
#include "shell/screens/update_dialog.h"
#include "ui/button_style.h"
#include "ui/dialogs/message_dialog.h"

#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/press.h"
#include "support/process_state.h"
#include "support/recording_parts.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QDir>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

using namespace tesk;
using namespace tesk::test;

namespace {

QWidget* topDialog() {
    // Null stands both for no dialog host and for no open dialog, which lets the waits below use
    // it as their condition.
    return dialogHost() ? dialogHost()->top().dialog() : nullptr;
}

// Only the topmost dialog is looked at, so a dialog covered by another counts as not open. Null
// also comes back when the name fits but the type does not.
template <typename T> T* openDialogNamed(const char* name) {
    QWidget* top = topDialog();
    return top && top->objectName() == QLatin1String(name) ? qobject_cast<T*>(top) : nullptr;
}

// The offered version is far above any running one, so a prompt is due. A force version of "0"
// leaves the update optional; promptAnswers passes 998.0.0 to make it forced.
void offerUpdate(const QString& url, const QString& forceVersion = QStringLiteral("0")) {
    appGlobals().updateInfo = Json{{"isUpdating", false},
                                   {"version", "999.0.0"},
                                   {"force_version", toStd(forceVersion)},
                                   {"message", "Faster connections."},
                                   {"url", toStd(url)}};
}

} // namespace

// The update prompt, the installer download and the refusal of what cannot be trusted.
class UpdateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UiRoot> ui;
    // Each entry it records is the address and a tag joined by a bar, which is the form the checks
    // below compare.
    std::shared_ptr<RecordingOpener> opener;
    // Tests add a certificate authority to the process default; this copy, taken before the first
    // of them, is what cleanup puts back.
    QSslConfiguration defaultTls;

    // Waits until the dialog's update ended and gives its error key.
    QString outcomeOf(UpdateDialog* dialog) {
        // The dialog can be deleted while the event loop runs, so the guard is tested in the wait
        // and again after it. A timeout and a deleted dialog both give "<unfinished>", while an
        // update that ended without an error gives an empty string.
        QPointer<UpdateDialog> guard(dialog);
        if (!QTest::qWaitFor([&] { return !guard || guard->finished(); }, 15000) || !guard)
            return QStringLiteral("<unfinished>");
        return dialog->errorKey().value_or(QString());
    }

private slots:
    void initTestCase() { defaultTls = QSslConfiguration::defaultConfiguration(); }
    void init() {
        resetProcessState();
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en_US")));
        ui = std::make_unique<UiRoot>();
        opener = install<RecordingOpener>();
    }
    void cleanup() {
        // The root goes first, while the opener and the process state that its dialogs may use are
        // still in place.
        ui.reset();
        opener.reset();
        useBrand(QStringLiteral("velmora"));
        QSslConfiguration::setDefaultConfiguration(defaultTls);
        resetProcessState();
    }

    // Only https is fetched; a download that arrives is still refused unless its signature is
    // trusted, which nothing on this platform can say. Either way the dialog offers the web
    // page, opened once, and may be dismissed.
    void untrustedOrInsecureDownloadsEndInTheirErrorLine_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests");
        // This body does start with the MZ header, so the refusal can only come from the address
        // being plain http; the count of 0 shows that no request left the app.
        QTest::newRow("plain http is never fetched")
            << false << QByteArray("MZ installer") << "update_ota_download_error" << 0;
        QTest::newRow("no executable header")
            << true << QByteArray("<html>moved</html>") << "update_ota_install_error" << 1;
        // The header is right this time and the body is 64 KiB long, so this row gets past the
        // check that stops the one above and fails on the signature.
        QTest::newRow("unsigned executable")
            << true << QByteArray("MZ") + QByteArray(64 * 1024, 'x') << "update_ota_install_error"
            << 1;
    }
    void untrustedOrInsecureDownloadsEndInTheirErrorLine() {
        QFETCH(bool, tls);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(int, requests);
        FakeService service({.tls = tls, .tcp = false});
        QVERIFY(service.start());
        if (tls) {
            // The service signs its certificate with its own authority. Without trust in it the
            // connection would fail, and the rows would end in the download error instead of the
            // install error they are meant to reach.
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificate(QSslCertificate(service.caCertificatePem()));
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
        service.answer(QStringLiteral("/tesk.exe"),
                       FakeAnswer::text(body, 200, "application/octet-stream"));
        offerUpdate(service.baseUrl() + QStringLiteral("/tesk.exe"));
        // The page offered is the download address with the offered version added as a query.
        const QString link = service.baseUrl() + QStringLiteral("/tesk.exe?v=999.0.0");

        // The check cannot be awaited here: it stays open until the prompt is answered, and the
        // answer comes from this test.
        checkForUpdate(false, false).then([] {});
        QVERIFY(
            QTest::qWaitFor([] { return openDialogNamed<MessageDialog>("updatePrompt"); }, 5000));
        QVERIFY(isUpdating());
        auto* prompt = openDialogNamed<MessageDialog>("updatePrompt");
        QVERIFY(userClick(prompt->dismissButton()));
        QVERIFY(
            QTest::qWaitFor([] { return openDialogNamed<UpdateDialog>("updateDialog"); }, 5000));
        // The flag covers the check and its prompt only, and is already down while the download
        // dialog is open.
        QVERIFY(!isUpdating());
        auto* dialog = openDialogNamed<UpdateDialog>("updateDialog");
        QCOMPARE(outcomeOf(dialog), error);
        QCOMPARE(service.requests().size(), requests);
        // The ring reaches 100% only when the whole body has arrived, so the row that fetches
        // nothing is left out.
        if (requests)
            QCOMPARE(dialog->ring()->text(), QStringLiteral("100%"));
        QVERIFY(dialog->dismissible());
        QVERIFY(dialog->errorLine()->isVisible());
        QCOMPARE(dialog->errorLine()->text(), translate(error));
        QVERIFY(dialog->webDownloadButton()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return opener->opened.size() == 1; }, 2000));
        QCOMPARE(opener->opened, QStringList{link + QStringLiteral("|launch_url_update")});

        QVERIFY(userClick(dialog->dismissButton()));
        QVERIFY(QTest::qWaitFor([] { return !topDialog(); }, 2000));
        QVERIFY(!isUpdating());
        // The page opened once, not at every rebuild.
        QCOMPARE(opener->opened.size(), 1);
    }

    // Closing the download dialog of an update that is not forced, with a press outside it,
    // ends the download: its connection closes and its folder goes. A stop is no failure, so
    // the web page is not opened.
    void closingTheDialogStopsTheDownload() {
        FakeService service({.tls = true, .tcp = false});
        QVERIFY(service.start());
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(QSslCertificate(service.caCertificatePem()));
        QSslConfiguration::setDefaultConfiguration(configuration);
        FakeAnswer held = FakeAnswer::text("MZ", 200, "application/octet-stream");
        // The answer waits behind the gate, so the download is certain to be under way when the
        // dialog is closed.
        held.gate = std::make_shared<AnswerGate>();
        service.answer(QStringLiteral("/tesk.exe"), held);
        offerUpdate(service.baseUrl() + QStringLiteral("/tesk.exe"));

        checkForUpdate(false, false).then([] {});
        QVERIFY(
            QTest::qWaitFor([] { return openDialogNamed<MessageDialog>("updatePrompt"); }, 5000));
        QVERIFY(userClick(openDialogNamed<MessageDialog>("updatePrompt")->dismissButton()));
        QVERIFY(
            QTest::qWaitFor([] { return openDialogNamed<UpdateDialog>("updateDialog"); }, 5000));
        auto* dialog = openDialogNamed<UpdateDialog>("updateDialog");
        QTRY_COMPARE(service.requestsTo(QStringLiteral("/tesk.exe")).size(), 1);
        QCOMPARE(service.openConnections(), 1);
        // The folder's path is copied now, because the dialog may be deleted once it closes.
        const QString folder = dialog->downloadFolder();
        QVERIFY(!folder.isEmpty() && QDir(folder).exists());

        // The point lies near the host's corner, outside the dialog.
        QVERIFY(userClick(ui->host, QPoint(5, 5)));
        QTRY_VERIFY(!topDialog());
        // The service notices the closed connection a little later, hence the retry; the folder
        // has to be gone by then.
        QTRY_COMPARE(service.openConnections(), 0);
        QVERIFY(!QDir(folder).exists());
        QVERIFY(opener->opened.isEmpty());
        // The gate opens only after the checks, so nothing above can be the result of a download
        // that finished by itself.
        held.gate->open();
    }

    // The prompt and its answers; "isUpdating" is cleared whichever way the check ends.
    void promptAnswers_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("force");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("promptAgain");
        // Here 1.0.0 is a marker that the test replaces with the running version. The 0 in the
        // next row is used as it stands and is no newer either; that row differs by asking
        // interactively, which brings up a dialog even without an update.
        QTest::newRow("same version, quiet") << "1.0.0"
                                             << "0" << false << "" << false;
        QTest::newRow("same version, asked") << "0"
                                             << "0" << true << "noUpdateDialog" << false;
        QTest::newRow("newer, declined") << "999.0.0"
                                         << "0" << false << "updatePrompt" << false;
        // The forced version 998.0.0 lies below the offered 999.0.0, and declining such an offer
        // has to bring the prompt back.
        QTest::newRow("forced, declined") << "999.0.0"
                                          << "998.0.0" << false << "updatePrompt" << true;
    }
    void promptAnswers() {
        QFETCH(QString, remote);
        QFETCH(QString, force);
        QFETCH(bool, interactive);
        QFETCH(QString, shown);
        QFETCH(bool, promptAgain);
        // The .invalid domain is reserved and never resolves, so no real server can be reached.
        // The version that offerUpdate sets is replaced by the row's own just below.
        offerUpdate(QStringLiteral("https://downloads.invalid/tesk.exe"), force);
        if (remote == QLatin1String("1.0.0"))
            remote = appGlobals().appVersion();
        appGlobals().updateInfo["version"] = toStd(remote);

        bool finished = false;
        checkForUpdate(false, interactive).then([&finished] { finished = true; });
        // The quiet row names no dialog: the check must end by itself, with nothing on screen and
        // the flag down.
        if (shown.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
            QVERIFY(!topDialog());
            QVERIFY(!isUpdating());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return topDialog() && topDialog()->objectName() == shown; },
                                5000));
        QVERIFY(isUpdating());
        // Closing without a value counts as declining.
        dialogHost()->top().close();
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
        // The awaited check has ended by now, so the prompt that appears next comes on top of its
        // result.
        if (promptAgain) {
            QVERIFY(QTest::qWaitFor([] { return openDialogNamed<MessageDialog>("updatePrompt"); },
                                    5000));
            // Only the main button closes a forced prompt.
            QVERIFY(userClick(ui->host, QPoint(5, 5)));
            QTest::keyClick(ui->root.get(), Qt::Key_Escape);
            QVERIFY(openDialogNamed<MessageDialog>("updatePrompt"));
            dialogHost()->top().close(QVariant(false));
            // The forced prompt may come straight back, so the wait ends either when no dialog is
            // open or when the updating flag is up.
            QVERIFY(QTest::qWaitFor([] { return !topDialog() || isUpdating(); }, 5000));
        } else {
            // A second prompt would follow the answer at once: give one the time to show.
            QTest::qWait(400);
            QVERIFY(!topDialog());
            QVERIFY(!isUpdating());
        }
    }

    void renderUpdateDialog_data() {
        QTest::addColumn<QString>("brand");
        QTest::newRow("product") << "velmora";
        QTest::newRow("second brand") << "tesk";
    }
    void renderUpdateDialog() {
        QFETCH(QString, brand);
        useBrand(brand);
        // The delay is a value reached by reference and shared by the update dialogs, so it is set
        // before this one is built.
        UpdateDialog::offerDelay() = std::chrono::milliseconds(1);
        // The address is plain http, which the dialog refuses without a request, so the failed
        // state can be drawn with no service running.
        auto* dialog = new UpdateDialog(translate(QStringLiteral("update_title")),
                                        QStringLiteral("http://downloads.invalid/tesk.exe"));
        DialogOptions options;
        // Without the entry animation the picture cannot catch the dialog halfway in.
        options.animate = false;
        DialogHandle handle = openDialog(dialog, options);
        // The first picture is taken with a made-up progress of 42, before outcomeOf lets the
        // dialog run on to its failure.
        dialog->ring()->setProgress(42);
        QVERIFY(renderShots(ui->root.get(), QStringLiteral("update_dialog_") + brand));
        QCOMPARE(outcomeOf(dialog), QStringLiteral("update_ota_download_error"));
        // Events still queued after the failure are handled first, so the second picture shows the
        // dialog with its error line settled.
        QCoreApplication::processEvents();
        QVERIFY(renderShots(ui->root.get(), QStringLiteral("update_dialog_failed_") + brand));
        handle.close();
    }
};

TESK_TEST(UpdateTest)
#include "tst_update.moc"
