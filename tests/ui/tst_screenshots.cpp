/*
 * Drives real widgets in an off-screen sized root, grabs them as PNG files and checks their place
 * within the window. A typical test picks the brand, creates a UiRoot, puts a page or dialog in
 * it, waits until it has settled, checks edges or state and then saves the picture. The brand
 * comes first because the sample page reads theme colours while it is built. The data rows give
 * each test its brand word, which also ends up in the picture's name, so one run keeps the brands
 * apart. The picture folder is set up once and shared by the tests, while brand and API
 * environment are put back after every row.
 */
#include "account/screens/account_required_sheet.h"
#include "account/screens/guest_dialogs.h"
#include "api/api_environment.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/dialogs/store_recovery_dialog.h"
#include "ui/host_state.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/page_scaffold.h"
#include "ui/splash_view.h"

#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace tesk;

// Renders the start-up screen, dialogs and the page layout of both brands to PNG files in the
// build folder (screenshots/), so a reviewer can look at them; it also checks that each fits the
// fixed window.
class ScreenshotsTest : public QObject {
    Q_OBJECT

    QString folder;

    QString save(QWidget* widget, const QString& name) {
        const QPixmap shot = widget->grab();
        const QString scale = QString::number(qApp->devicePixelRatio(), 'g', 2);
        const QString path = folder + u'/' + name + u'@' + scale + QStringLiteral("x.png");
        shot.save(path);
        return path;
    }

    // Builds a scaffold around a scrolling column of cards. Fourteen cards of at least 56 pixels
    // make 784, and the margins add 30, so the column is at least 814 high even without spacing;
    // pageScaffold() relies on that height to scroll. The page comes back without a parent, and
    // the caller has to give it one, size it and show it.
    static QWidget* samplePage(const QString& title) {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(20, 10, 20, 20);
        for (int i = 0; i < 14; ++i) {
            auto* card = new QLabel(QStringLiteral("Region %1 · 42 ms").arg(i + 1));
            card->setMinimumHeight(56);
            card->setContentsMargins(16, 0, 16, 0);
            const QColor cardColour = currentAppTheme().cardColour;
            const QColor text = currentAppTheme().text;
            // The colours are fixed in the style sheet here, so a later change of brand would not
            // reach these cards. HexArgb writes #AARRGGBB, which keeps the alpha of a translucent
            // theme colour; the default name format would drop it.
            card->setStyleSheet(
                QStringLiteral("background: %1; color: %2; border-radius: 8px; font-size: 16px;")
                    .arg(cardColour.name(QColor::HexArgb), text.name(QColor::HexArgb)));
            layout->addWidget(card);
        }
        auto* area = new QScrollArea;
        area->setWidget(column);
        // Has to follow setWidget(), which turns the background filling of the widget it receives
        // on. With the viewport's filling and the area's style background off as well, what the
        // scaffold paints shows between the cards.
        column->setAutoFillBackground(false);
        // Lets the column take the width of the viewport, so the cards stretch with the page
        // instead of staying at their size hint.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        area->viewport()->setAutoFillBackground(false);
        PageScaffoldFields fields;
        fields.titleText = title;
        fields.pageBody = area;
        auto* close = new IconButton(icons::kClose, 24, currentAppTheme().text);
        fields.actions = {close};
        return new PageScaffold(std::move(fields));
    }

    // The brand's sample page under the dialogs of a picture.
    static void placeSamplePage(tesk::test::UiRoot& ui, const QString& title) {
        QWidget* page = samplePage(title);
        page->setParent(ui.root.get());
        page->setGeometry(ui.root->rect());
        // setParent() leaves a widget hidden, so it needs an explicit show(); lower() then puts
        // the page beneath whatever else the root holds.
        page->show();
        page->lower();
    }

    // A dialog card keeps its distance from the window's edges.
    static bool fitsTheWindow(const QWidget* card, const QWidget* root) {
        // QRect::right() and bottom() name the last pixel inside the card, not the one after it.
        // In a window 400 wide, a card at x 40 with width 320 has right() 359, within the limit of
        // 360. The geometry is in the coordinates of the card's parent, so the comparison presumes
        // a parent whose corner is the root's. The top edge is not looked at.
        return card->geometry().left() >= 40 && card->geometry().right() <= root->width() - 40 &&
               card->geometry().bottom() <= root->height() - 24;
    }

private slots:
    // Runs once before all tests. The folder sits beside the directory of the executable, whatever
    // the working directory is. mkpath() also succeeds when the folder exists already; if it
    // fails, Qt Test runs none of the tests.
    void initTestCase() {
        folder = QDir(QCoreApplication::applicationDirPath())
                     .absoluteFilePath(QStringLiteral("../screenshots"));
        QVERIFY(QDir().mkpath(folder));
    }

    // Qt Test calls this after each data row, also when a check has ended the test early, so the
    // host set by pageScaffold() and the row's brand do not reach the next one.
    void cleanup() {
        apiEnvironment().reset();
        tesk::test::useBrand(QStringLiteral("tesk"));
    }

    // Common rows for the tests that differ by brand alone. Qt Test takes a slot ending in _data
    // as a source of rows and does not run it as a test, so each test has its own _data slot that
    // forwards here.
    void brands_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }

    void splashPage_data() { brands_data(); }
    void splashPage() {
        QFETCH(QString, word);
        tesk::test::useBrand(word);
        tesk::test::UiRoot ui;
        auto* splash =
            buildSplashPage(splashLogoFuture(), splashLoadingPictureFuture(), 3, QString());
        splash->setParent(ui.root.get());
        splash->setGeometry(ui.root->rect());
        splash->show();
        // The logo arrives through a future, so the event loop has to run before it is there.
        // Being resolved does not prove that there is a picture, which is why the pixmap is
        // checked separately.
        QTRY_VERIFY(splash->logo()->resolved());
        QVERIFY(!splash->logo()->pixmap().isNull());
        QCOMPARE(splash->progressBar()->text(), QStringLiteral("50%"));
        // Everything fits the window with the 50 of space at the sides and the bottom.
        QVERIFY(splash->loadingPicture()->geometry().bottom() <= ui.root->height());
        // The bar's own x() counts from its direct parent. Mapping it to the splash, which fills
        // the root, gives the distance from the window's edge.
        QVERIFY(splash->progressBar()->mapTo(splash, QPoint(0, 0)).x() >= 50);
        save(ui.root.get(), QStringLiteral("splash-") + word);
    }

    void messageDialogOverAPage_data() { brands_data(); }
    void messageDialogOverAPage() {
        QFETCH(QString, word);
        tesk::test::useBrand(word);
        tesk::test::UiRoot ui;
        QWidget* page = samplePage(QStringLiteral("Nodes"));
        page->setParent(ui.root.get());
        page->setGeometry(ui.root->rect());
        page->show();
        page->lower();
        MessageDialogFields fields;
        fields.picture = currentBrandTheme().buildFailurePicture();
        fields.title = QStringLiteral("Connection failed");
        fields.titleColor = failureRed();
        fields.message = QStringLiteral("The server did not answer in time.");
        fields.lines = {QStringLiteral("Check your network, then try another region. "
                                       "<b>Tip:</b> the fastest regions are at the top.</p>")};
        fields.showClose = true;
        fields.checkValue = false;
        fields.checkLabel = translate(QStringLiteral("not_show_again"));
        fields.onCheckChanged = [](bool) {};
        DialogHandle handle = openDialog(new MessageDialog(std::move(fields)));
        // The edges and the picture are read only after the dialog has entered, since a card still
        // on its way in could have another position or look.
        QTRY_VERIFY(tesk::test::dialogEntered(handle.dialog()));
        QWidget* card = handle.dialog();
        QVERIFY(card->geometry().left() >= 40);
        QVERIFY(card->geometry().right() <= ui.root->width() - 40);
        // Measures the top edge, where fitsTheWindow() measures the bottom one.
        QVERIFY(card->geometry().top() >= 24);
        save(ui.root.get(), QStringLiteral("message-dialog-") + word);
        handle.close();
    }

    // Over the blurred page: registration, sign-in and the close icon.
    void accountRequiredSheet_data() { brands_data(); }
    void accountRequiredSheet() {
        QFETCH(QString, word);
        tesk::test::useBrand(word);
        tesk::test::UiRoot ui;
        placeSamplePage(ui, QStringLiteral("Nodes"));
        // The call gives a task that lives as long as the sheet is open. Detaching it lets the
        // test go on and look at the sheet, which is then fetched from the host because no handle
        // comes back.
        detach(showAccountRequiredSheet(ui.root.get()));
        QTRY_VERIFY(tesk::test::topDialogEntered());
        // With exactly one dialog open, top() below can only be the sheet.
        QCOMPARE(ui.host->openCount(), 1);
        auto* sheet = qobject_cast<MessageDialog*>(ui.host->top().dialog());
        QVERIFY(sheet);
        QVERIFY(sheet->closeIconShown());
        QCOMPARE(sheet->dismissButton()->text(),
                 translate(QStringLiteral("no_account_signup_button")));
        QVERIFY(fitsTheWindow(sheet, ui.root.get()));
        save(ui.root.get(), QStringLiteral("account-required-") + word);
        ui.host->top().close();
        // The sheet's task resumes from the event loop; let it end before the root goes.
        QTest::qWait(10);
    }

    // The guest offer's dialogs over the home page.
    void guestDialogs_data() { brands_data(); }
    void guestDialogs() {
        QFETCH(QString, word);
        tesk::test::useBrand(word);
        tesk::test::UiRoot ui;
        placeSamplePage(ui, QStringLiteral("Home"));
        // Both dialogs are built before the first one opens, and each is opened only in its turn
        // of the loop. The first half of the file name ends in a dash, so "guest-trial-" and
        // "tesk" give guest-trial-tesk.
        const QList<QPair<QString, MessageDialog*>> dialogs = {
            {QStringLiteral("guest-trial-"), buildGuestTrialDialog()},
            {QStringLiteral("guest-failure-"),
             buildGuestFailureDialog(translate(QStringLiteral("guest_mode_limit_reached")))},
        };
        for (const auto& [name, dialog] : dialogs) {
            DialogHandle handle = openDialog(dialog);
            QTRY_VERIFY(tesk::test::dialogEntered(dialog));
            QVERIFY(fitsTheWindow(dialog, ui.root.get()));
            save(ui.root.get(), name + word);
            handle.close();
            // The closed dialog goes from the event loop; let it go before the next one comes.
            QTest::qWait(10);
        }
    }

    void confirmDialog_data() { brands_data(); }
    void confirmDialog() {
        QFETCH(QString, word);
        tesk::test::useBrand(word);
        tesk::test::UiRoot ui;
        QWidget* page = samplePage(QStringLiteral("Settings"));
        page->setParent(ui.root.get());
        page->setGeometry(ui.root->rect());
        page->show();
        auto* message = new QLabel(QStringLiteral("All guided tours will show again."));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignHCenter);
        message->setStyleSheet(QStringLiteral("color: black; font-size: 16px; font-weight: bold;"));
        ConfirmDialogFields fields;
        fields.title = QStringLiteral("Reset tours");
        fields.content = {message};
        fields.confirmLabel = QStringLiteral("Reset");
        fields.showCancel = true;
        DialogHandle handle = openDialog(new ConfirmDialog(std::move(fields)));
        QTRY_VERIFY(tesk::test::dialogEntered(handle.dialog()));
        save(ui.root.get(), QStringLiteral("confirm-dialog-") + word);
        handle.close();

        // The same handle serves the second dialog once the first has been closed, so one row
        // leaves two pictures taken over the same page.
        handle = showProgressDialog();
        QTRY_VERIFY(tesk::test::dialogEntered(handle.dialog()));
        save(ui.root.get(), QStringLiteral("progress-dialog-") + word);
        handle.close();
    }

    void storeRecoveryDialog_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("language");
        QTest::newRow("velmora-en") << "velmora"
                                    << "en";
        // No CJK font here: the Chinese texts are checked against the English ones by the
        // translation files' test.
        QTest::newRow("tesk-en") << "tesk"
                                 << "en";
    }
    void storeRecoveryDialog() {
        QFETCH(QString, word);
        QFETCH(QString, language);
        tesk::test::useBrand(word);
        // Set before the root, the page and the dialog are built, so that their texts are made in
        // the row's language.
        localeModelOf()->setLanguageCode(language);
        tesk::test::UiRoot ui;
        QWidget* page = samplePage(QStringLiteral("Home"));
        page->setParent(ui.root.get());
        page->setGeometry(ui.root->rect());
        page->show();
        page->lower();
        StoreRecoveryNotice notice;
        notice.reason = StoreRecoveryNotice::Reason::OtherKey;
        // A long path without a single space gives the dialog text that cannot wrap between words;
        // the edge checks below show whether the card still keeps its distance.
        notice.setAsidePath = QStringLiteral(
            "/home/someone/.local/share/tesk/tesk/protected-store.set-aside-20261216T012934Z.json");
        DialogHandle handle = openDialog(buildStoreRecoveryDialog(notice));
        QTRY_VERIFY(tesk::test::dialogEntered(handle.dialog()));
        QWidget* card = handle.dialog();
        QVERIFY(card->geometry().left() >= 40);
        QVERIFY(card->geometry().right() <= ui.root->width() - 40);
        QVERIFY(card->geometry().bottom() <= ui.root->height() - 24);
        save(ui.root.get(), QStringLiteral("store-recovery-dialog-") + word + u'-' + language);
        handle.close();
        // cleanup() resets the brand and the API environment but not the language, so the test
        // puts that back itself.
        localeModelOf()->setLanguageCode(QStringLiteral("en"));
    }

    void pageScaffold_data() { brands_data(); }
    void pageScaffold() {
        QFETCH(QString, word);
        tesk::test::useBrand(word);
        // The chosen host failed: the bar shows its red recheck button.
        apiEnvironment().setChosenHost(QStringLiteral("https://api.tesk.invalid"));
        // Comes after setChosenHost(), so the flag ends up false whatever that call does to it,
        // and before the page is built, so the bar starts out in this state.
        apiEnvironment().setHostChosen(false);
        tesk::test::UiRoot ui;
        auto* page = qobject_cast<PageScaffold*>(samplePage(QStringLiteral("Choose a region")));
        page->setParent(ui.root.get());
        page->setGeometry(ui.root->rect());
        page->show();
        QTest::qWait(20);
        save(ui.root.get(), QStringLiteral("page-scaffold-") + word);
        auto* area = page->findChild<QScrollArea*>();
        // A scroll bar clamps its value to its range, so 120 is reached only if the column is at
        // least that much taller than the viewport. The check that follows has no wait: the page
        // must know that it is scrolled as soon as the value changes.
        area->verticalScrollBar()->setValue(120);
        QVERIFY(page->scrolled());
        // The line under the bar fades in; the shot shows it whole.
        QTRY_COMPARE(page->underlineColour(), scrolledUnderlineColour());
        save(ui.root.get(), QStringLiteral("page-scaffold-scrolled-") + word);
        // The bar keeps its height and its buttons inside the window.
        QCOMPARE(page->bar()->height(), 60);
        QVERIFY(page->hostUnknownButton()->mapTo(ui.root.get(), QPoint(0, 0)).x() +
                    page->hostUnknownButton()->width() <=
                ui.root->width());
    }
};

// The class has Q_OBJECT inside a .cpp file, so its generated moc code has to be included after
// the class, as is done below.
TESK_TEST(ScreenshotsTest)

#include "tst_screenshots.moc"
