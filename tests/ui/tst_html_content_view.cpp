/*
 * Checks how HtmlContentView turns service HTML into a laid-out document, and how prepareHtml
 * rewrites em lengths beforehand. Most tests build a view from a snippet, find a block, fragment
 * or table by the text in it, and compare its format with the expected look. The image tests put
 * an ImageCache in the service registry, serve pictures from a local FakeService and wait for the
 * view's loading count to fall to zero. The registry and the brand are shared by the whole
 * process, so cleanup() puts both back after each test. The last test renders one sample with
 * every style for two brands.
 */
#include "api/image_cache.h"
#include "core/service_registry.h"
#include "ui/app_theme.h"
#include "ui/html_content_view.h"
#include "ui/html_prepass.h"
#include "ui/link_opening.h"

#include "support/fake_service.h"
#include "support/press.h"
#include "support/recording_parts.h"
#include "support/render_shots.h"
#include "support/test_main.h"
#include "ui/ui_fixture.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

using namespace tesk;
using tesk::test::FakeAnswer;
using tesk::test::FakeService;
using tesk::test::userClick;

namespace {

// The width nearly all views here are laid out at. The 600 and 500 pixel pictures further down are
// chosen to be wider than this.
constexpr int kWidth = 360;

// Encodes a plain coloured picture in memory. Tests recognise a picture by its size, so each asks
// for dimensions that would show in the layout, such as 60 by 90.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 140, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A body of a fixed size, so em lengths have a known base.
HtmlStyles pinnedBody() {
    HtmlTextStyle body;
    body.fontPixelSize = 16;
    body.colour = Qt::black;
    return {{QStringLiteral("body"), body}};
}

// Returns the first block in document order that contains the text, so a search word should occur
// only once in the snippet. The walk also passes through blocks inside table cells, which is what
// lets tableWith() find alert boxes. Without a match the block is invalid.
QTextBlock blockWith(const HtmlContentView* view, const QString& text) {
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        if (block.text().contains(text))
            return block;
    return {};
}

// The text must lie within one fragment, since a change of format in the middle of a word splits
// it. An invalid block has no fragments, so missing text yields a default format and the caller's
// comparison fails.
QTextCharFormat formatOf(const HtmlContentView* view, const QString& text) {
    const QTextBlock block = blockWith(view, text);
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().text().contains(text))
            return it.fragment().charFormat();
    return {};
}

// Gives the innermost table around the text, or null when the block stands outside any table. The
// alert test uses both answers.
QTextTable* tableWith(const HtmlContentView* view, const QString& text) {
    QTextCursor cursor(blockWith(view, text));
    return cursor.currentTable();
}

// Counts fragments that carry an image format. Qt joins neighbours with an identical format into
// one fragment, so the same picture twice in a row with equal attributes would count once.
int imageCount(const HtmlContentView* view) {
    int images = 0;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            images += it.fragment().charFormat().isImageFormat() ? 1 : 0;
    return images;
}

} // namespace

// Qt Test calls a data function before the init() of its rows, so ui is null there and data
// functions may only use the theme and plain values.
class HtmlContentViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tesk::test::UiRoot> ui;
    // Set only by installCache(). It has to outlive the cache that stores files in it, which is
    // why cleanup() resets it after the registry entry.
    std::unique_ptr<QTemporaryDir> cacheFolder;

    // The root widget owns the view, so the pointer stays good until cleanup() resets ui. The
    // height is taken from heightForWidth(), which leaves the whole document visible without a
    // layout.
    HtmlContentView* shown(const QString& html, HtmlStyles extras = {}) {
        auto* view = new HtmlContentView(html, std::move(extras), ui->root.get());
        view->setGeometry(0, 0, kWidth, view->heightForWidth(kWidth));
        view->show();
        return view;
    }

    // The image tests call this before they build a view. The cache gets a new, empty folder each
    // time, so no picture from an earlier test can answer a request.
    std::shared_ptr<ImageCache> installCache() {
        cacheFolder = std::make_unique<QTemporaryDir>();
        auto cache = std::make_shared<ImageCache>(cacheFolder->path());
        registry().replaceSingleton<ImageCache>(cache);
        return cache;
    }

private slots:
    // The tables below read the theme's colours when they are built.
    void initTestCase() { tesk::test::useBrand(QStringLiteral("tesk")); }
    void init() { ui = std::make_unique<tesk::test::UiRoot>(); }
    void cleanup() {
        // The views go first, while the cache and the opener are still registered. The temporary
        // folder is deleted only after the registry has let go of the cache.
        ui.reset();
        registry().replaceSingleton<ImageCache>(nullptr);
        registry().replaceSingleton<LinkOpener>(nullptr);
        cacheFolder.reset();
        // everyStyleRow() switches the brand, and later data functions read the theme before
        // init() runs, so the brand must be restored here.
        tesk::test::useBrand(QStringLiteral("tesk"));
    }

    void styleTableSetsTextLooks_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("linkInRed");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("alignment");
        const QColor primary = currentAppTheme().primary;
        // An invalid colour marks rows that say nothing about colour; the test skips the
        // comparison for them.
        const QColor none;
        const int left = int(Qt::AlignLeft);
        QTest::newRow("h1 element") << "<h1>T</h1>" << false << 22 << none << left;
        QTest::newRow("h1 class") << "<p class=\"h1\">T</p>" << false << 22 << none << left;
        QTest::newRow("h3 element") << "<h3>T</h3>" << false << 21 << none << left;
        QTest::newRow("h6 stays at 1em") << "<h6>T</h6>" << false << 16 << none << left;
        // Sizes in em are relative to the 16 pixels of pinnedBody(), so 2em must come out as 32.
        QTest::newRow("inline em")
            << "<p><span style=\"font-size:2em\">T</span></p>" << false << 32 << none << left;
        QTest::newRow("link") << "<p><a href=\"https://example.org\">T</a></p>" << false << 16
                              << primary << left;
        // The same HTML as the row above, but the caller's style for the a element has to win over
        // the theme's primary colour.
        QTest::newRow("link style of the caller") << "<p><a href=\"https://example.org\">T</a></p>"
                                                  << true << 16 << QColor(Qt::red) << left;
        QTest::newRow("text-primary")
            << "<p class=\"text-primary\">T</p>" << false << 16 << primary << left;
        QTest::newRow("text-danger") << "<p class=\"text-danger\">T</p>" << false << 16
                                     << QColor::fromRgba(0xFFDC3545) << left;
        QTest::newRow("text-success") << "<span class=\"text-success\">T</span>" << false << 16
                                      << QColor::fromRgba(0xFF198754) << left;
        QTest::newRow("centred") << "<p class=\"text-align-center\">T</p>" << false << 16 << none
                                 << int(Qt::AlignHCenter);
        QTest::newRow("right") << "<div class=\"text-align-right\">T</div>" << false << 16 << none
                               << int(Qt::AlignRight);
    }
    void styleTableSetsTextLooks() {
        QFETCH(QString, html);
        QFETCH(bool, linkInRed);
        QFETCH(int, pixelSize);
        QFETCH(QColor, colour);
        QFETCH(int, alignment);
        // The caller's list starts with the body size and may gain a link style, so one view is
        // tested with both kinds of extra.
        HtmlStyles extras = pinnedBody();
        if (linkInRed) {
            HtmlTextStyle link;
            link.colour = Qt::red;
            extras.append({QStringLiteral("a"), link});
        }
        HtmlContentView* view = shown(html, extras);
        const QTextCharFormat format = formatOf(view, QStringLiteral("T"));
        // QFont reports -1 here when its size was set in points, so this also requires the size to
        // be set in pixels.
        QCOMPARE(format.font().pixelSize(), pixelSize);
        if (colour.isValid())
            QCOMPARE(format.foreground().color(), colour);
        // Tested as a flag because an alignment can hold several bits. A block with no alignment
        // of its own reports AlignLeft, so the left rows pass without one.
        QVERIFY(int(blockWith(view, QStringLiteral("T")).blockFormat().alignment()) & alignment);
    }

    // The lengths come from the service's HTML: one no screen could show is cut to the largest
    // the renderer is given, where rounding it would overflow.
    void emLengthsBecomeBoundedPixels_data() {
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("pixels");
        QTest::newRow("ordinary") << "1.5em" << 16 << "24px";
        // A rem length uses the same base as em: 2 times 14 gives 28.
        QTest::newRow("rem") << "2rem" << 14 << "28px";
        // Twenty-nine eights make a number near 8.9e28, far outside the range of an int once
        // multiplied by 16, so the limit of 1000000 must apply before rounding.
        QTest::newRow("beyond any screen") << QString(29, u'8') + "em" << 16 << "1000000px";
        QTest::newRow("too long for a number") << QString(400, u'9') + "em" << 16 << "1000000px";
        // Four hundred nines exceed the largest double, about 1.8e308. Infinity times a base of 0
        // would be NaN, which no comparison with a limit catches, so this row requires a plain
        // 0px.
        QTest::newRow("too long without a base") << QString(400, u'9') + "em" << 0 << "0px";
    }
    void emLengthsBecomeBoundedPixels() {
        QFETCH(QString, length);
        QFETCH(int, base);
        QFETCH(QString, pixels);
        HtmlPrepassRules rules;
        rules.basePixelSize = base;
        const QString html =
            prepareHtml(QStringLiteral("<p style=\"margin-left: ") + length + "\">T</p>", rules);
        // The closing quote is part of the search, so nothing may follow the pixel length. The
        // whole HTML is printed on failure.
        QVERIFY2(html.contains(QStringLiteral("margin-left: ") + pixels + u'"'), qPrintable(html));
    }

    void headingsStayBoldAndTheBodyKeepsItsLineHeight() {
        HtmlContentView* view = shown(QStringLiteral("<h2>Title</h2><p>Text</p>"));
        QVERIFY(formatOf(view, QStringLiteral("Title")).font().bold());
        const QTextBlockFormat text = blockWith(view, QStringLiteral("Text")).blockFormat();
        // A minimum height lets a line grow around something taller, such as a picture, where a
        // fixed height would not.
        QCOMPARE(text.lineHeightType(), int(QTextBlockFormat::MinimumHeight));
        // QFontInfo gives the pixel size really in use, however the font was specified. At 16
        // pixels the expected line height is 1.38 times 16, or 22.08.
        QCOMPARE(text.lineHeight(),
                 1.38 * QFontInfo(formatOf(view, QStringLiteral("Text")).font()).pixelSize());
        const QTextBlockFormat title = blockWith(view, QStringLiteral("Title")).blockFormat();
        QCOMPARE(title.lineHeight(),
                 1.38 * QFontInfo(formatOf(view, QStringLiteral("Title")).font()).pixelSize());
        // Qt keeps the document margin in the root frame's format, and it is not zero by default.
        QCOMPARE(view->document()->rootFrame()->frameFormat().topMargin(), 0.0);
    }

    void hiddenElementsGoWithTheirChildren() {
        // The hiding class comes second in the attribute, so it must be matched as one word of the
        // list. The nested paragraph and span must vanish with the div while the text after it
        // stays.
        HtmlContentView* view = shown(QStringLiteral(
            "<p>before</p><div class=\"x d-none\"><p>secret</p><span>inner</span></div>"
            "<p>after</p>"));
        const QString text = view->toPlainText();
        QVERIFY(text.contains(QStringLiteral("before")) && text.contains(QStringLiteral("after")));
        QVERIFY(!text.contains(QStringLiteral("secret")));
        QVERIFY(!text.contains(QStringLiteral("inner")));
    }

    void alertsBecomeFramedBoxes_data() {
        QTest::addColumn<QString>("classes");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("frame");
        // Only the plain alert follows the brand's theme; the other four rows expect fixed
        // colours.
        const AppTheme& theme = currentAppTheme();
        QTest::newRow("alert") << "alert" << theme.primaryDark << theme.primaryLight
                               << theme.primary;
        QTest::newRow("success") << "alert alert-success" << QColor::fromRgba(0xFF005300)
                                 << QColor::fromRgba(0xFFCCE8CC) << QColor::fromRgba(0xFFB3DCB3);
        QTest::newRow("info") << "alert alert-info" << QColor::fromRgba(0xFF055160)
                              << QColor::fromRgba(0xFFCFF4FC) << QColor::fromRgba(0xFFB6EFFB);
        QTest::newRow("warning") << "alert alert-warning" << QColor::fromRgba(0xFF664D03)
                                 << QColor::fromRgba(0xFFFFF3CD) << QColor::fromRgba(0xFFFFECB5);
        QTest::newRow("danger") << "alert alert-danger" << QColor::fromRgba(0xFF842029)
                                << QColor::fromRgba(0xFFF8D7DA) << QColor::fromRgba(0xFFF5C2C7);
    }
    void alertsBecomeFramedBoxes() {
        QFETCH(QString, classes);
        QFETCH(QColor, text);
        QFETCH(QColor, fill);
        QFETCH(QColor, frame);
        HtmlContentView* view = shown(QStringLiteral("<div class=\"%1\">Careful <b>now</b></div>"
                                                     "<p>after</p>")
                                          .arg(classes));
        // The box is expected as a table with a single cell, which can carry a border, a fill and
        // padding together.
        QTextTable* box = tableWith(view, QStringLiteral("Careful"));
        QVERIFY(box);
        QCOMPARE(box->rows(), 1);
        QCOMPARE(box->columns(), 1);
        // The paragraph after the div must fall outside the table, or it would be drawn inside the
        // box.
        QVERIFY(!tableWith(view, QStringLiteral("after")));
        const QTextTableFormat format = box->format();
        QCOMPARE(format.border(), 1.0);
        QCOMPARE(format.borderBrush().color(), frame);
        QCOMPARE(format.background().color(), fill);
        QCOMPARE(format.bottomMargin(), 16.0);
        // Read from the cell's own format, because padding set on the table as a whole would not
        // appear here.
        QCOMPARE(box->cellAt(0, 0).format().toTableCellFormat().leftPadding(), 16.0);
        QCOMPARE(formatOf(view, QStringLiteral("Careful")).foreground().color(), text);
        QVERIFY(formatOf(view, QStringLiteral("now")).font().bold());
    }

    void imagesWithoutSourceOrWithALocalOneTakeNoSpace() {
        QTemporaryDir folder;
        const QString local = folder.filePath(QStringLiteral("local.png"));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A real, decodable picture: if the view did read it, 80 extra pixels of height would give
        // it away.
        file.write(pngBytes(80, 80));
        file.close();
        const QString plain = QStringLiteral("<p>a</p><p>b</p>");
        HtmlContentView* reference = shown(plain);
        HtmlContentView* view =
            shown(QStringLiteral("<p>a</p><img><img src=\"\"><img src=\"  \">"
                                 "<img src=\"%1\"><img src=\"local.png\"><img src=\"qrc:/x.png\">"
                                 "<link rel=\"stylesheet\" href=\"%2\"><p>b</p>")
                      .arg(QUrl::fromLocalFile(local).toString(), local));
        // With this search path the relative name local.png could be found. The document was
        // already built by shown(), so the text is set again with the path in place.
        view->setSearchPaths({folder.path()});
        view->setHtmlText(view->htmlText());
        QVERIFY(!view->renderedHtml().contains(QStringLiteral("<img")));
        QCOMPARE(imageCount(view), 0);
        // Equal heights show that the dropped elements leave no empty line behind either.
        QCOMPARE(view->heightForWidth(kWidth), reference->heightForWidth(kWidth));
        // Asked directly, the view still reads nothing from the disk.
        QVERIFY(view->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(local))
                    .value<QImage>()
                    .isNull());
    }

    void inlineDataImagesShow() {
        const QString source = QStringLiteral("data:image/png;base64,") +
                               QString::fromLatin1(pngBytes(40, 30).toBase64());
        HtmlContentView* view = shown(QStringLiteral("<p>a<img src=\"%1\"></p>").arg(source));
        QCOMPARE(imageCount(view), 1);
        const QImage image =
            view->loadResource(QTextDocument::ImageResource, QUrl(source)).value<QImage>();
        // Width and height differ so that swapped dimensions would be noticed.
        QCOMPARE(image.size(), QSize(40, 30));
    }

    void networkImagesLoadThroughTheCacheAndFailuresDisappear() {
        FakeService service;
        QVERIFY(service.start());
        FakeAnswer picture;
        picture.headers = {{"Content-Type", "image/png"}};
        picture.body = pngBytes(60, 90);
        // The delays keep both requests pending at first. The 404 comes after 100 ms, so the
        // failed image is removed while the good one is still loading.
        picture.delayMs = 200;
        service.answer(QStringLiteral("/logo.png"), picture);
        FakeAnswer missing = FakeAnswer::empty(404);
        missing.delayMs = 100;
        service.answer(QStringLiteral("/missing.png"), missing);
        auto cache = installCache();

        const QString text = QStringLiteral("<p>Top</p>");
        HtmlContentView* reference = shown(text);
        const QString good = service.baseUrl() + QStringLiteral("/logo.png");
        const QString bad = service.baseUrl() + QStringLiteral("/missing.png");
        HtmlContentView* view =
            shown(text + QStringLiteral("<p><img src=\"%1\"><img src=\"%2\"></p>").arg(good, bad));
        // No event loop has run since shown(), so both images must be counted as loading from the
        // moment the view is built.
        QCOMPARE(view->loadingImageCount(), 2);
        QCOMPARE(imageCount(view), 2); // the two rings
        QVERIFY(QTest::qWaitFor([&] { return view->loadingImageCount() == 0; }, 5000));

        QVERIFY(cache->isCached(QUrl(good)));
        QVERIFY(!view->renderedHtml().contains(bad));
        QCOMPARE(imageCount(view), 1);
        // The picture is 90 pixels high, so the view must be at least that much taller than the
        // one with only the top paragraph.
        QVERIFY(view->heightForWidth(kWidth) >= reference->heightForWidth(kWidth) + 90);
        QCOMPARE(service.requestsTo(QStringLiteral("/logo.png")).size(), 1);

        // A second view finds the image at once.
        HtmlContentView* again = shown(QStringLiteral("<img src=\"%1\">").arg(good));
        // Checked without waiting: the cached picture has to be in place when the view is built,
        // and the request count below must stay at one.
        QCOMPARE(again->loadingImageCount(), 0);
        QCOMPARE(service.requestsTo(QStringLiteral("/logo.png")).size(), 1);
    }

    void widePicturesFitTheViewUnlessTheContentSizedThem() {
        FakeService service;
        QVERIFY(service.start());
        FakeAnswer picture;
        picture.headers = {{"Content-Type", "image/png"}};
        picture.body = pngBytes(600, 100);
        service.answer(QStringLiteral("/wide.png"), picture);
        installCache();
        const QString source = service.baseUrl() + QStringLiteral("/wide.png");
        // Both images share one 600 pixel wide source; only the second states a width of its own.
        HtmlContentView* view =
            shown(QStringLiteral("<p><img src=\"%1\"></p><p><img src=\"%1\" width=\"500\"></p>")
                      .arg(source));
        QVERIFY(QTest::qWaitFor([&] { return view->loadingImageCount() == 0; }, 5000));
        // Walks the document afresh on each call, since the widths change when pictures arrive and
        // when the view is resized.
        const auto widths = [&] {
            QList<int> found;
            for (QTextBlock block = view->document()->begin(); block.isValid();
                 block = block.next())
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isImageFormat())
                        found << qRound(it.fragment().charFormat().toImageFormat().width());
            return found;
        };
        // The picture without a width shrinks from 600 to 360. value(0) gives 0 for an empty list,
        // so polling is fine before any image exists.
        QVERIFY(QTest::qWaitFor([&] { return widths().value(0) == kWidth; }, 2000));
        // A width given by the content is kept, even though 500 is wider than the view.
        QCOMPARE(widths().value(1), 500);
        view->resize(800, view->heightForWidth(800));
        // At 800 there is room for the natural 600, and the picture is not stretched beyond it.
        // Nothing is awaited here, so the refit must happen during the resize itself.
        QCOMPARE(widths(), (QList<int>{600, 500}));
    }

    void withoutACacheNetworkImagesTakeNoSpace() {
        // This test installs no cache and cleanup() leaves the registry entry null, so the image
        // has no way to load and its placeholder must go.
        HtmlContentView* view =
            shown(QStringLiteral("<p>a<img src=\"https://localhost:1/x.png\"></p>"));
        QVERIFY(QTest::qWaitFor([&] { return view->loadingImageCount() == 0; }, 2000));
        QCOMPARE(imageCount(view), 0);
    }

    void tappedLinksOnlyLeaveTheClient() {
        auto opener = tesk::test::install<tesk::test::RecordingOpener>();
        HtmlContentView* view =
            shown(QStringLiteral("<p><a href=\"account\">account</a> and "
                                 "<a href=\"https://example.org/a?b=1\">site</a></p>"));
        QTextCursor cursor(view->document());
        for (const QString& word : {QStringLiteral("account"), QStringLiteral("site")}) {
            // The document is a single paragraph, so its block starts at 0 and the index in the
            // plain text is also the cursor position. Adding 1 puts the click inside the word:
            // site starts at 12, so the cursor stands at 13.
            cursor.setPosition(blockWith(view, word).position() +
                               int(view->toPlainText().indexOf(word)) + 1);
            const QPoint point = view->cursorRect(cursor).center();
            // cursorRect() answers in viewport coordinates, so the click goes to the viewport and
            // not to the view.
            QVERIFY(userClick(view->viewport(), point));
        }
        // The relative address arrives unresolved, just as written, and both links are marked
        // external.
        QCOMPARE(opener->opened,
                 (QStringList{QStringLiteral("account|external"),
                              QStringLiteral("https://example.org/a?b=1|external")}));
    }

    void heightFollowsTheDocument() {
        QWidget column(ui->root.get());
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new HtmlContentView(QStringLiteral("<p>one</p>"));
        layout->addWidget(view);
        // The stretch takes the rest of the 600 pixels, so the view's height is its own and not
        // what the column has to spare.
        layout->addStretch();
        column.setGeometry(0, 0, kWidth, 600);
        column.show();
        QTRY_COMPARE(view->height(), view->heightForWidth(kWidth));
        const int before = view->height();
        view->setHtmlText(QStringLiteral("<p>one</p><p>two</p><p>three</p><p>four</p>"));
        // The new height reaches the widget through the layout, which runs later from the event
        // loop. Four paragraphs in place of one must more than double it.
        QVERIFY(QTest::qWaitFor([&] { return view->height() > before * 2; }, 1000));
        QCOMPARE(view->height(), view->heightForWidth(kWidth));
    }

    void everyStyleRow_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("velmora") << "velmora";
        QTest::newRow("tesk") << "tesk";
    }
    void everyStyleRow() {
        QFETCH(QString, word);
        // The brand must be set before the view is created, because colours are read from the
        // theme while the document is built.
        tesk::test::useBrand(word);
        const QString sample = QStringLiteral(
            "<h1>Heading one</h1><p class=\"h2\">Class h2</p><h3>Heading three</h3>"
            "<h4>Heading four</h4><h5>Heading five</h5><h6>Heading six</h6>"
            "<p>Body text with <a href=\"https://example.org\">a link</a> in the line.</p>"
            "<ul><li>First item</li><li>Second item</li></ul><ol><li>One</li><li>Two</li></ol>"
            "<div class=\"d-none\">never shown</div>"
            "<div class=\"row\"><p>Row child</p></div>"
            "<p class=\"text-align-center\">Centred</p><p class=\"text-align-right\">Right</p>"
            "<p class=\"text-align-left\">Left</p>"
            "<div class=\"alert\">Plain alert</div>"
            "<div class=\"alert alert-success\">Success alert</div>"
            "<div class=\"alert alert-info\">Info alert</div>"
            "<div class=\"alert alert-warning\">Warning alert</div>"
            "<div class=\"alert alert-danger\">Danger alert</div>"
            "<p><span class=\"text-primary\">primary</span> <span class=\"text-success\">"
            "success</span> <span class=\"text-info\">info</span> <span class=\"text-warning\">"
            "warning</span> <span class=\"text-danger\">danger</span></p>"
            "<table border=\"1\"><tr><td>cell a</td><td>cell b</td></tr></table>");
        QWidget page;
        // A white background of its own keeps the picture independent of the palette the
        // application happens to use.
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, Qt::white);
        page.setPalette(palette);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(16, 16, 16, 16);
        auto* view = new HtmlContentView(sample);
        layout->addWidget(view);
        layout->addStretch();
        page.resize(kWidth, 1240);
        page.show();
        // Waits until the layout has given the view the height of its document, so the shot is not
        // taken of a view still being laid out.
        QTRY_VERIFY(view->height() > 600);
        // The brand word is part of the name, as in html-view-tesk, which keeps the shots of the
        // two rows apart.
        QVERIFY(tesk::test::renderShots(&page, QStringLiteral("html-view-") + word));
    }
};

TESK_TEST(HtmlContentViewTest)

#include "tst_html_content_view.moc"
