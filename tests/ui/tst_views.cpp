/*
 * Drives the shared widgets in a real root window: the tests build views, move their scroll bars,
 * click them or change the state they follow, then check what they report or paint. Qt Test runs
 * init() before every test function and data row, which gives each a fresh UiRoot. cleanup()
 * destroys that root, and the views parented to it, before it clears the process-wide host state
 * and service singletons the views were built against. Results that come through layout, animation
 * or timed deletion are waited for with QTRY_VERIFY or qWaitFor, since they need the event loop to
 * run.
 */
#include "api/api_environment.h"
#include "core/asset_lookup.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/arrow_scroll_view.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/host_state.h"
#include "ui/html_content_view.h"
#include "ui/icon_button.h"
#include "ui/link_opening.h"
#include "ui/page_scaffold.h"
#include "ui/painters.h"
#include "ui/retranslation.h"
#include "ui/shared_views.h"
#include "ui/snack_bar.h"
#include "ui/splash_view.h"

#include "support/press.h"
#include "support/recording_parts.h"
#include "support/remote_texts.h"
#include "support/shown_text.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace tesk;
using tesk::test::userClick;

namespace {

// The column comes back without a parent, so the caller must give it an owner;
// QScrollArea::setWidget, for one, takes it over. With 80 rows even 10 pixels a row would make
// 800, more than the 720 pixel root, so the content has to scroll.
QWidget* tallColumn(int rows) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (int i = 0; i < rows; ++i)
        layout->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    return column;
}

// The future is completed before it is handed out, so a view built on it has its answer at once
// and the test need not wait. A nullopt answer means that no asset was found.
AssetPathFuture answered(std::optional<QString> path) {
    AssetPathFuture future;
    future.complete(std::move(path));
    return future;
}

} // namespace

class ViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tesk::test::UiRoot> ui;

private slots:
    void init() { ui = std::make_unique<tesk::test::UiRoot>(); }
    void cleanup() {
        // The root goes first, so its views are destroyed while the host state and the recording
        // parts are still in place. Clearing those afterwards keeps one test's host or recorder
        // from reaching the next.
        ui.reset();
        apiEnvironment().reset();
        registry().replaceSingleton<HostCheck>(nullptr);
        registry().replaceSingleton<LinkOpener>(nullptr);
    }

    // A translation with "&" reads as it stands on a button, plain or styled, and gives it no
    // shortcut key; the styled button, which paints its own label, is as wide as what it reads.
    void buttonsShowTranslationsAsTheyStand() {
        installLocaleModel(
            std::make_unique<LocaleModel>(QStringLiteral("en"), QStringLiteral("en_US")));
        const QString text = QStringLiteral("Terms & conditions");
        QVERIFY(tesk::test::fetchRemoteTexts({{QStringLiteral("refresh"), text}}));
        auto* plain = new QPushButton(ui->root.get());
        showTranslation(plain, QStringLiteral("refresh"));
        ButtonStyle style = textButtonStyle(currentBrandTheme());
        // Without a minimum width the size hint depends on the text and padding alone, which the
        // width check below relies on.
        style.minimumWidth = 0;
        auto* styled = new StyledButton(QString(), style, ui->root.get());
        // The first key has no text among those fetched, so the button has to fall through to the
        // second.
        showFirstTranslation(styled, {QStringLiteral("no_such_key"), QStringLiteral("refresh")});
        // In button text Qt reads a single "&" as the mark of a shortcut key and does not draw it,
        // while "&&" draws one plain ampersand. So text() must hold the doubled form, while what
        // the user reads must equal the translation.
        for (QPushButton* button : {plain, static_cast<QPushButton*>(styled)}) {
            QCOMPARE(button->text(), QStringLiteral("Terms && conditions"));
            QVERIFY(QKeySequence::mnemonic(button->text()).isEmpty());
            QCOMPARE(tesk::test::shownText(button), text);
        }
        // The expected width is measured on the text with one ampersand; measuring text() instead
        // would make the button one "&" too wide.
        QCOMPARE(styled->sizeHint().width(), QFontMetrics(styled->font()).horizontalAdvance(text) +
                                                 style.padding.left() + style.padding.right());
        installLocaleModel(nullptr);
    }

    void arrowsShowOnlyOnceTheContentMoves() {
        auto* view = new ArrowScrollView(QMargins(10, 10, 10, 10), tallColumn(80), ui->root.get());
        view->setGeometry(0, 0, 300, 300);
        view->show();
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        // The range stays empty until the layout has been worked out, so the event loop has to run
        // before the bar can be moved.
        QTRY_VERIFY(bar->maximum() > 0);
        // More lies below, but nothing has moved yet.
        QVERIFY(view->atTop() && view->atBottom());
        // Both ends read as reached although maximum() is already positive, so the arrows follow a
        // scroll that has happened and not the mere size of the content.
        QVERIFY(!view->topArrowShown() && !view->bottomArrowShown());
        // A value of 40 lies strictly between the two ends, so both arrows are due.
        bar->setValue(40);
        QVERIFY(!view->atTop() && !view->atBottom());
        QVERIFY(view->topArrowShown() && view->bottomArrowShown());
        bar->setValue(bar->maximum());
        QVERIFY(view->topArrowShown());
        QVERIFY(!view->bottomArrowShown());
        bar->setValue(0);
        QVERIFY(!view->topArrowShown());
        // The arrows let clicks through.
        auto* arrow = view->findChild<QWidget*>(QStringLiteral("moreBelowArrow"));
        // With this attribute Qt hands mouse events to the widget beneath, so an arrow lying over
        // the content does not swallow a click meant for it.
        QVERIFY(arrow->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void scaffoldLineShowsOnceScrolled() {
        auto* area = new QScrollArea;
        area->setWidget(tallColumn(80));
        area->setWidgetResizable(true);
        PageScaffoldFields fields;
        fields.titleText = QStringLiteral("Settings");
        fields.pageBody = area;
        auto* page = new PageScaffold(std::move(fields), ui->root.get());
        page->setGeometry(ui->root->rect());
        page->show();
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        QCOMPARE(page->bar()->height(), 60);
        QVERIFY(!page->scrolled());
        // underlineTarget() is the colour the line is heading for and changes as soon as the page
        // scrolls; underlineColour() is the one it has at the moment and gets there by animation.
        // Hence the target is compared directly and the current colour is waited for.
        QCOMPARE(page->underlineTarget().alpha(), 0);
        area->verticalScrollBar()->setValue(30);
        QVERIFY(page->scrolled());
        QCOMPARE(page->underlineTarget(), scrolledUnderlineColour());
        QCOMPARE(scrolledUnderlineColour().alpha(), 128);
        QVERIFY(QTest::qWaitFor(
            [&] { return page->underlineColour() == scrolledUnderlineColour(); }, 2000));
        area->verticalScrollBar()->setValue(0);
        QVERIFY(!page->scrolled());
        QVERIFY(QTest::qWaitFor([&] { return page->underlineColour().alpha() == 0; }, 2000));
    }

    // One page lies inside another and the only scroll area belongs to the inner one. Its
    // scrolling must mark the inner page as scrolled and leave the outer one alone, or two
    // underlines would show at once.
    void innerScaffoldKeepsItsScrollEvents() {
        auto* area = new QScrollArea;
        area->setWidget(tallColumn(80));
        area->setWidgetResizable(true);
        PageScaffoldFields innerFields;
        innerFields.pageBody = area;
        auto* inner = new PageScaffold(std::move(innerFields));
        PageScaffoldFields outerFields;
        outerFields.pageBody = inner;
        auto* outer = new PageScaffold(std::move(outerFields), ui->root.get());
        outer->setGeometry(ui->root->rect());
        outer->show();
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        // The whole tree is built by now, so this search gives the outer page every chance to find
        // the inner area, and it must still not react to it.
        outer->rescanScrollAreas();
        area->verticalScrollBar()->setValue(30);
        QVERIFY(inner->scrolled());
        QVERIFY(!outer->scrolled());
    }

    // The first three columns are fed to the host layer, the last two are the buttons expected. A
    // known host with hostChosen false counts as failed, a chosen host that is not known as
    // unknown; with no host at all neither button shows.
    void hostRecoveryButtonsFollowTheHostState_data() {
        QTest::addColumn<QString>("chosenHost");
        QTest::addColumn<bool>("hostChosen");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("unknown");
        const QString host = QStringLiteral("https://api.tesk.invalid");
        QTest::newRow("host fine") << host << true << true << false << false;
        QTest::newRow("no host ever chosen") << QString() << false << false << false << false;
        QTest::newRow("host failed") << host << false << true << true << false;
        QTest::newRow("custom host outside the active list")
            << host << true << false << false << true;
    }
    void hostRecoveryButtonsFollowTheHostState() {
        QFETCH(QString, chosenHost);
        QFETCH(bool, hostChosen);
        QFETCH(bool, known);
        QFETCH(bool, failed);
        QFETCH(bool, unknown);
        // The recorder goes in before the page exists, so the clicks below reach it and are only
        // noted down.
        auto check = tesk::test::install<tesk::test::RecordingHostCheck>();
        auto* page = new PageScaffold(PageScaffoldFields(), ui->root.get());
        page->setGeometry(ui->root->rect());
        page->show();
        QVERIFY(page->hostFailedButton()->isHidden());
        QVERIFY(page->hostUnknownButton()->isHidden());

        // The host layer changes its state; the open page follows.
        auto& environment = apiEnvironment();
        environment.setChosenHost(chosenHost);
        environment.setChosenIsKnown(known);
        environment.setHostChosen(hostChosen);
        QCOMPARE(!page->hostFailedButton()->isHidden(), failed);
        QCOMPARE(!page->hostUnknownButton()->isHidden(), unknown);
        QCOMPARE(page->hostFailedButton()->colour(), failureRed());
        if (failed)
            QVERIFY(userClick(page->hostFailedButton()));
        if (unknown)
            QVERIFY(userClick(page->hostUnknownButton()));
        // The failed button must run the check with true and the unknown one with false. In rows
        // without a button the list stays empty, which also proves that opening the page runs no
        // check by itself.
        QList<bool> expected;
        if (failed)
            expected << true;
        if (unknown)
            expected << false;
        QCOMPARE(check->runs, expected);
    }

    void titleIsTextViewOrLogo() {
        PageScaffoldFields text;
        text.titleText = QStringLiteral("About");
        PageScaffold withText(std::move(text));
        auto* label = qobject_cast<QLabel*>(withText.titleWidget());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("About"));
        QCOMPARE(label->font().pixelSize(), 20);
        QVERIFY(label->font().bold());

        PageScaffoldFields view;
        auto* own = new QLabel(QStringLiteral("own"));
        view.titleView = own;
        PageScaffold withView(std::move(view));
        // The page must use the very widget it was given, not a copy or a wrapper around it.
        QCOMPARE(withView.titleWidget(), own);

        PageScaffold withLogo{PageScaffoldFields()};
        auto* logo = qobject_cast<QLabel*>(withLogo.titleWidget());
        QVERIFY(logo);
        QCOMPARE(logo->height() > 0 ? logo->maximumHeight() : 33, 33);
        QVERIFY(!logo->pixmap().isNull());
    }

    // Six steps make the whole: 1 of 6 is 16.7 percent and rounds to 17, 3 of 6 is 50. A seventh
    // step must stay at 100 instead of giving 117.
    void splashProgress_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "0%";
        QTest::newRow("one") << 1 << "17%";
        QTest::newRow("half") << 3 << "50%";
        QTest::newRow("all") << 6 << "100%";
        QTest::newRow("beyond") << 7 << "100%";
    }
    void splashProgress() {
        QFETCH(int, steps);
        QFETCH(QString, text);
        QCOMPARE(splashPercentText(steps), text);
        // The namespace is needed because inside this slot the plain name means the slot itself.
        QVERIFY(tesk::splashProgress(steps) <= 1.0);
        SplashView view(answered(std::nullopt), answered(std::nullopt), steps, QString());
        QCOMPARE(view.progressBar()->text(), text);
        QCOMPARE(view.progressBar()->height(), 18);
        // isHidden() tells whether the label itself is hidden. The view is never shown here, so
        // isVisible() would be false both before and after the text is set.
        QVERIFY(view.statusLabel()->isHidden());
        view.setStatusText(QStringLiteral("Host check failed"));
        QVERIFY(!view.statusLabel()->isHidden());
    }

    void asyncImageShowsTheFallbackWhenNothingIsFound() {
        auto* fallback = new QLabel(QStringLiteral("fallback"));
        AsyncAssetImageOptions options;
        options.fallback = fallback;
        AssetPathFuture pending;
        AsyncAssetImage image(pending, options);
        // While the lookup is pending the view shows neither a picture nor the fallback, so a slow
        // answer does not make the fallback flash up first.
        QVERIFY(!image.resolved());
        QVERIFY(!image.showsFallback());
        QVERIFY(image.pixmap().isNull());
        // The checks follow with no event loop in between, so the view has to take the answer in
        // during complete() itself.
        pending.complete(std::nullopt);
        QVERIFY(image.resolved());
        QVERIFY(image.showsFallback());

        AsyncAssetImageOptions tinted;
        tinted.height = 40;
        tinted.colour = failureRed();
        AsyncAssetImage found(answered(QStringLiteral("assets/images/icon.png")), tinted);
        QVERIFY(found.resolved());
        QVERIFY(!found.pixmap().isNull());
        // The height is compared in device independent pixels, because on a screen with ratio 2 a
        // picture 40 high holds 80 rows.
        QVERIFY(found.pixmap().deviceIndependentSize().height() <= 40);
        // Tinting keeps the shape and paints it in the colour.
        const QImage pixels = found.pixmap().toImage();
        // Edge pixels are partly transparent, so only a fully opaque pixel can be compared with
        // the exact tint; one match is enough and ends both loops.
        bool sawTint = false;
        for (int y = 0; y < pixels.height() && !sawTint; ++y)
            for (int x = 0; x < pixels.width() && !sawTint; ++x)
                sawTint = pixels.pixelColor(x, y).alpha() == 255 &&
                          pixels.pixelColor(x, y).rgb() == failureRed().rgb();
        QVERIFY(sawTint);
    }

    void linksOpenOnlyThroughTheOpener() {
        auto opener = tesk::test::install<tesk::test::RecordingOpener>();
        QStringList& opened = opener->opened;
        auto* view = new HtmlContentView(
            QStringLiteral("<a href=\"https://example.org/x\">example</a>"), {}, ui->root.get());
        view->setGeometry(10, 60, 300, 60);
        view->show();
        // The text browser must not follow links by itself, otherwise a click would go past the
        // LinkOpener.
        QVERIFY(!view->openLinks());
        QVERIFY(!view->openExternalLinks());
        QTextCursor inLink(view->document());
        // Position 3 falls within the seven letters of "example". cursorRect() answers in viewport
        // coordinates, which is why the viewport is clicked and not the view.
        inLink.setPosition(3);
        QVERIFY(userClick(view->viewport(), view->cursorRect(inLink).center()));
        QCOMPARE(opened, QStringList{QStringLiteral("https://example.org/x|external")});

        // This is a reference to the recorder's own list, so clearing it leaves only the row's
        // click to be seen below.
        opened.clear();
        auto* row = new BulletLinkRow(QStringLiteral("faq"), Qt::red, ui->root.get());
        row->setGeometry(10, 10, 200, 30);
        row->show();
        QVERIFY(userClick(row, QPoint(20, 15)));
        QCOMPARE(opened, QStringList{QStringLiteral("faq|")});
        QVERIFY(row->text().contains(QStringLiteral("• ")));
        QVERIFY(row->text().contains(QStringLiteral("underline")));
    }

    void snackBarShowsForItsDuration() {
        SnackBar* bar =
            showSnackBar(ui->root.get(), QStringLiteral("Copied"), std::chrono::milliseconds(100));
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("Copied"));
        QVERIFY(bar->geometry().bottom() < ui->root->height());
        QVERIFY(bar->geometry().top() > ui->root->height() / 2);
        // A QPointer turns null when its object is destroyed, so the waits below prove that the
        // bars are deleted and not merely hidden.
        QPointer<SnackBar> guard(bar);
        // A new one replaces it.
        SnackBar* next =
            showSnackBar(ui->root.get(), QStringLiteral("Again"), std::chrono::milliseconds(100));
        QCOMPARE(currentSnackBar(), next);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
        QPointer<SnackBar> nextGuard(next);
        QVERIFY(QTest::qWaitFor([&] { return nextGuard.isNull(); }, 3000));
    }

    void loadingRingArcs() {
        // Four arcs of about 0.745 radians whose starts lie 1.571 apart: at 0, 90, 180 and 270
        // degrees plus the rotation, painted along the ring of radius half the smaller side.
        QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        LoadingRingPainter{Qt::black, 4, 0, 4}.paint(painter, QRectF(0, 0, 100, 100));
        painter.end();
        // Just after each arc's start (clockwise, screen coordinates) there is ink; just before
        // it, in the gap, there is none.
        auto inkAt = [&](double radians) {
            // One pixel inside the ring's radius of 50: at angle 0 the sample is x = 99, the last
            // column, where 50 would give 100 and miss the image.
            const double radius = 49;
            const int x = qRound(50 + radius * std::cos(radians));
            const int y = qRound(50 + radius * std::sin(radians));
            return image.pixelColor(x, y).alpha() > 100;
        };
        for (int i = 0; i < 4; ++i) {
            // An arc fills 0.745 of each 1.571 step, so the gap before a start is 0.826 wide.
            // Adding 0.35 lands near the middle of the arc and taking off 0.4 near the middle of
            // the gap, clear of rounding at the ends. For i = 0 the ink sample is pixel (96, 67).
            const double start = 2 * M_PI * i / 4;
            QVERIFY2(inkAt(start + 0.35), qPrintable(QString::number(i)));
            QVERIFY2(!inkAt(start - 0.4), qPrintable(QString::number(i)));
        }
    }

    void renderBoxOfAView() {
        QVERIFY(!renderBoxOf(nullptr));
        auto* label = new QLabel(QStringLiteral("x"), ui->root.get());
        label->setGeometry(30, 40, 50, 20);
        QVERIFY(!renderBoxOf(label)); // not shown yet
        label->show();
        // The label is a direct child of the root, so its box in the root is just its geometry.
        QCOMPARE(renderBoxOf(label), std::optional<QRect>(QRect(30, 40, 50, 20)));
    }
};

TESK_TEST(ViewsTest)

#include "tst_views.moc"
