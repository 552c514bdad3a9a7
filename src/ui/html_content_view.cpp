/*
 * Displays remote HTML in a text browser that hands links to an opener and fetches its own
 * pictures. setHtmlText() stores the source and calls rebuild(), which runs the pre-pass, feeds
 * the result to the document and lays the body style over it. Layout asks loadResource() for
 * pictures; a missing one starts a download and is drawn as a ring until imageEnded() rebuilds the
 * document. loading_, shown_ and failed_ carry picture state across rebuilds, while heights_
 * caches measurements until the text or a picture size changes. Work that would alter the document
 * during its own layout waits for a later event loop turn.
 */
#include "ui/html_content_view.h"

#include "api/image_cache.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "ui/app_theme.h"
#include "ui/html_prepass.h"
#include "ui/link_opening.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>

#include <cmath>

namespace tesk {
namespace {

constexpr int kRingSize = 24;
constexpr int kRingStroke = 4;
constexpr int kSpinIntervalMs = 50;
// Marks an image format whose size this view chose (the content gave none).
constexpr int kFittedImage = QTextFormat::UserProperty + 1;

bool isDataImage(const QString& source) {
    return source.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive);
}

// An inline "data:image/...;base64," or percent-encoded picture.
QImage decodeDataImage(const QString& source) {
    const qsizetype comma = source.indexOf(u',');
    if (comma < 0)
        return {};
    // Skips the five characters of "data:". In "data:image/png;base64,AAAA" the comma is at 21, so
    // this takes 16 characters, "image/png;base64", and its ending selects the base64 branch.
    const QString meta = source.mid(5, comma - 5);
    const QByteArray payload = source.mid(comma + 1).toLatin1();
    const QByteArray bytes = meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                 ? QByteArray::fromBase64(payload)
                                 : QByteArray::fromPercentEncoding(payload);
    // Bytes that are no readable picture give a null image, as does a source without a comma.
    return QImage::fromData(bytes);
}

// The largest text of a block, in pixels; `fallback` for a block without text.
int largestPixelSize(const QTextBlock& block, int fallback) {
    int largest = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        // Pictures are left out, so a block holding nothing else gets the fallback.
        if (!format.isImageFormat())
            largest = std::max(largest, QFontInfo(format.font()).pixelSize());
    }
    return largest > 0 ? largest : fallback;
}

// The root frame is given one distance per side, so margin and padding are added: 8 and 12 give
// 20, and an unset one counts as 0.
qreal sideOf(const std::optional<int>& margin, const std::optional<int>& padding) {
    return margin.value_or(0) + padding.value_or(0);
}

} // namespace

HtmlContentView::HtmlContentView(const QString& html, HtmlStyles extraStyles, HtmlSizing sizing,
                                 QWidget* parent)
    : QTextBrowser(parent), styles_(std::move(extraStyles)), sizing_(sizing) {
    setObjectName(QStringLiteral("htmlContentView"));
    // With link opening off, the browser does not navigate on a click but still emits
    // anchorClicked, which the handler below passes to the registered LinkOpener. Without one, a
    // click does nothing.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Maximum keeps a layout from stretching a shrink-wrapped view beyond its size hint.
    setSizePolicy(sizing == HtmlSizing::ShrinkWrap ? QSizePolicy::Maximum : QSizePolicy::Preferred,
                  QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    // The timer has to exist before setHtmlText() below, because laying out the content can reach
    // startImage(), which starts it.
    spin_ = new QTimer(this);
    spin_->setInterval(kSpinIntervalMs);
    connect(spin_, &QTimer::timeout, this, &HtmlContentView::refreshRings);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (auto opener = registry().get<LinkOpener>())
            detach(opener->launchExternal(url.toString()));
    });
    setHtmlText(html);
}

void HtmlContentView::mouseReleaseEvent(QMouseEvent* event) {
    // Looked up before the base class handles the release, since that can emit anchorClicked and
    // run its handlers before returning.
    const bool onLink = !anchorAt(event->position().toPoint()).isEmpty();
    QTextBrowser::mouseReleaseEvent(event);
    if (onLink)
        event->accept();
}

void HtmlContentView::setHtmlText(const QString& html) {
    html_ = html;
    rebuild();
}

// Takes the size from the caller's own body entry, not from the merged table. The fallback goes
// through QFontInfo because a font set in points reports no pixel size of its own.
int HtmlContentView::basePixelSize() const {
    const auto body = htmlStyleOf(styles_, QStringLiteral("body"));
    if (body && body->fontPixelSize > 0)
        return body->fontPixelSize;
    return QFontInfo(font()).pixelSize();
}

void HtmlContentView::rebuild() {
    const HtmlStyles styles = layHtmlStylesOver(defaultHtmlStyles(currentAppTheme()), styles_);
    const int base = basePixelSize();
    HtmlPrepassRules rules;
    rules.hiddenClasses = hiddenHtmlClasses(styles);
    rules.boxedClasses = boxedHtmlClasses(styles);
    rules.basePixelSize = base;
    // prepareHtml() calls this while writing, so a source that has failed loses its tag at the
    // next rebuild.
    rules.keepImage = [this](const QString& source) { return keepsImage(source); };
    rendered_ = prepareHtml(html_, rules);

    QFont documentFont = font();
    documentFont.setPixelSize(base);
    document()->setDefaultFont(documentFont);
    // Must come before setHtml(): the document applies its default style sheet while parsing and
    // does not restyle content already in it.
    document()->setDefaultStyleSheet(htmlStyleSheet(styles, base));
    const auto lists = htmlStyleOf(styles, QStringLiteral("ul, ol"));
    if (lists && lists->padding.left)
        document()->setIndentWidth(*lists->padding.left);
    setHtml(rendered_);
    // Comes after setHtml() because it edits the root frame and blocks that call has just created.
    applyBodyStyle(styles);
    heights_.clear();
    updateGeometry();
}

// The body's entry styles the whole document: the renderer keeps neither its spacing nor its
// line height and alignment for the blocks inside it.
void HtmlContentView::applyBodyStyle(const HtmlStyles& styles) {
    const auto body = htmlStyleOf(styles, QStringLiteral("body"));
    if (!body)
        return;
    if (body->colour.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Text, body->colour);
        setPalette(p);
    }
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setLeftMargin(sideOf(body->margin.left, body->padding.left));
    frame.setTopMargin(sideOf(body->margin.top, body->padding.top));
    frame.setRightMargin(sideOf(body->margin.right, body->padding.right));
    frame.setBottomMargin(sideOf(body->margin.bottom, body->padding.bottom));
    document()->rootFrame()->setFrameFormat(frame);
    // Without a line height or alignment there is nothing to set on the blocks, so the walk is
    // skipped.
    if (body->lineHeight <= 0 && !body->alignment)
        return;
    QTextCursor cursor(document());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        bool changed = false;
        // A factor of the text's size, as a minimum: a line holding a picture is as tall as
        // the picture, where a proportional height would stretch it too.
        if (body->lineHeight > 0 && !format.hasProperty(QTextFormat::LineHeight)) {
            // A factor of 1.5 on a block whose largest text is 20 pixels gives lines of at least
            // 30. A block with a line height of its own was excluded above and keeps it.
            format.setLineHeight(body->lineHeight * largestPixelSize(block, basePixelSize()),
                                 QTextBlockFormat::MinimumHeight);
            changed = true;
        }
        if (body->alignment && !format.hasProperty(QTextFormat::BlockAlignment)) {
            format.setAlignment(body->alignment);
            changed = true;
        }
        if (changed) {
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
    }
}

bool HtmlContentView::keepsImage(const QString& source) const {
    if (isDataImage(source))
        return true;
    return ImageCache::isNetworkImage(QUrl(source)) && !failed_.contains(source);
}

QVariant HtmlContentView::loadResource(int type, const QUrl& name) {
    // Anything else the content names (local files, bundled resources, style sheets) is answered
    // with nothing, which also keeps the document from looking for it on its own.
    if (type != QTextDocument::ImageResource)
        return QVariant::fromValue(QByteArray());
    const QString source = name.toString();
    // Inline pictures are decoded at once and never enter the download bookkeeping.
    if (isDataImage(source))
        return QVariant::fromValue(decodeDataImage(source));
    if (!ImageCache::isNetworkImage(name) || failed_.contains(source))
        return QVariant::fromValue(QImage());
    // A picture shown before is answered from here without the cache, which also serves the
    // document copies made for measuring.
    if (const auto known = shown_.constFind(name); known != shown_.cend())
        return QVariant::fromValue(*known);
    if (auto cache = registry().get<ImageCache>()) {
        const QImage image = cache->cachedImage(name);
        if (!image.isNull()) {
            shown_.insert(name, image);
            // Sized on the next turn: the document is in the middle of its layout now.
            QTimer::singleShot(0, this, &HtmlContentView::fitImages);
            return QVariant::fromValue(image);
        }
    }
    // Several places using one address share a single download. startImage() adds the entry at
    // once, so the lookup below finds it, with a total of -1 and therefore a spinning ring.
    if (!loading_.contains(name))
        startImage(name);
    return QVariant::fromValue(ringFor(loading_.value(name)));
}

void HtmlContentView::startImage(const QUrl& url) {
    loading_.insert(url, Download{});
    if (!spin_->isActive())
        spin_->start();
    auto cache = registry().get<ImageCache>();
    // The coroutine gets all it uses as parameters, which are copied into its frame; captures
    // would live in the lambda object, which is gone once this method returns. The QPointer turns
    // null if the view is destroyed during the download, hence the checks on it after each wait.
    QPointer<HtmlContentView> self(this);
    // Starts on a later turn of the event loop even when the image is at hand, so the document
    // is never rebuilt from inside its own layout.
    auto fetch = [](QPointer<HtmlContentView> view, std::shared_ptr<ImageCache> images,
                    QUrl address) -> QCoro::Task<> {
        co_await sleepFor(std::chrono::milliseconds(0));
        bool loaded = false;
        if (images && view) {
            auto progress = [view, address](qint64 received, qint64 total) {
                // A report arriving after the download has ended must not bring its entry back, as
                // operator[] would insert a new one and the ring timer would see a download under
                // way.
                if (view && view->loading_.contains(address))
                    view->loading_[address] = Download{received, total};
            };
            // An exception counts as a failed load, so imageEnded() still runs and the entry does
            // not stay in loading_.
            try {
                loaded = !(co_await images->load(address, progress)).isNull();
            } catch (...) {
                loaded = false;
            }
        }
        if (view)
            view->imageEnded(address, loaded);
    };
    detach(fetch(self, std::move(cache), url));
}

void HtmlContentView::imageEnded(const QUrl& url, bool loaded) {
    loading_.remove(url);
    // The document keeps what it was handed for an address; forgetting the ring makes it ask
    // again and get the picture (or nothing).
    document()->addResource(QTextDocument::ImageResource, url, QVariant());
    // Has to be recorded before rebuild(), whose pre-pass asks keepsImage(). Nothing in this class
    // removes an entry, so the view does not try a failed address again, even for new text.
    if (!loaded)
        failed_.insert(url.toString());
    if (loading_.isEmpty())
        spin_->stop();
    rebuild();
}

QImage HtmlContentView::ringFor(const Download& download) const {
    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels but drawn in logical ones: at a ratio of 2 the image is 48 pixels
    // wide and still takes 24 in the text.
    QImage ring(QSize(kRingSize, kRingSize) * ratio, QImage::Format_ARGB32_Premultiplied);
    ring.setDevicePixelRatio(ratio);
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(currentAppTheme().primary, kRingStroke);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // Half the stroke lies outside the arc's box. An inset of 2 and a box side of 20 put the outer
    // edge exactly on the 24 pixel image.
    const qreal inset = kRingStroke / 2.0;
    const QRectF box(inset, inset, kRingSize - kRingStroke, kRingSize - kRingStroke);
    // A missing total, or one below what has already arrived, cannot give a share and selects the
    // spinning ring.
    const bool known = download.total > 0 && download.total >= download.received;
    if (known) {
        // Angles are in sixteenths of a degree and negative ones run clockwise. With 25 of 100
        // bytes the span is -1440, a quarter turn from twelve o'clock.
        const int span = int(-360 * 16 * double(download.received) / double(download.total));
        painter.drawArc(box, 90 * 16, span);
    } else {
        // Dividing milliseconds by 3 gives degrees, so the quarter arc turns once in 1080 ms,
        // about 17 degrees per timer tick.
        const int start = int((QDateTime::currentMSecsSinceEpoch() / 3) % 360) * 16;
        painter.drawArc(box, -start, 90 * 16);
    }
    return ring;
}

// Each new ring has the size of the one it replaces, so swapping the resource and repainting is
// enough and no layout is needed.
void HtmlContentView::refreshRings() {
    for (auto it = loading_.cbegin(); it != loading_.cend(); ++it)
        document()->addResource(QTextDocument::ImageResource, it.key(),
                                QVariant::fromValue(ringFor(it.value())));
    viewport()->update();
}

int HtmlContentView::heightForWidth(int width) const {
    // A negative text width would mean no wrapping at all, so the width is held at 1 or more.
    width = std::max(1, width);
    const auto known = heights_.constFind(width);
    if (known != heights_.cend())
        return *known;
    // The copy asks this view for its images, so it measures what is shown.
    std::unique_ptr<QTextDocument> copy(document()->clone(const_cast<HtmlContentView*>(this)));
    copy->setTextWidth(width);
    const int height = int(std::ceil(copy->size().height())) + 2;
    heights_.insert(width, height);
    return height;
}

QSize HtmlContentView::sizeHint() const {
    if (sizing_ == HtmlSizing::ShrinkWrap) {
        std::unique_ptr<QTextDocument> copy(document()->clone(const_cast<HtmlContentView*>(this)));
        // A width of -1 turns wrapping off, so idealWidth() is that of the longest unbroken line;
        // 120.3 gives a hint of 123.
        copy->setTextWidth(-1);
        const int width = std::max(1, int(std::ceil(copy->idealWidth())) + 2);
        return {width, heightForWidth(width)};
    }
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize HtmlContentView::minimumSizeHint() const {
    return {0, 0};
}

// A picture the content gave no size keeps its own, but never more than the view is wide.
void HtmlContentView::fitImages() {
    const int room = viewport()->width();
    // Until the view has been given an explicit size its width is just a default and would fit
    // pictures to the wrong room. resizeEvent() calls again when the width changes.
    if (room <= 0 || !testAttribute(Qt::WA_Resized))
        return;
    struct Fit {
        int start;
        int length;
        QTextImageFormat format;
    };
    // Changes are collected first and applied after the walk, because setting a character format
    // can split or merge the fragments being iterated.
    std::vector<Fit> fits;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const auto image = shown_.constFind(QUrl(format.name()));
            // Tells a size set here from one the content asked for: the first may be fitted again,
            // the second is left alone.
            const bool fitted = format.boolProperty(kFittedImage);
            if (image == shown_.cend() || image->isNull() ||
                (!fitted && (format.hasProperty(QTextFormat::ImageWidth) ||
                             format.hasProperty(QTextFormat::ImageHeight))))
                continue;
            // An 800 by 400 picture in a room of 300 becomes 300 by 150. When the room grows to
            // 1000 it returns to 800 by 400, since the width is worked out from the picture, not
            // from the last fit.
            const int width = std::min(image->width(), room);
            if (fitted && qRound(format.width()) == width)
                continue;
            format.setWidth(width);
            format.setHeight(qreal(image->height()) * width / image->width());
            format.setProperty(kFittedImage, true);
            fits.push_back({fragment.position(), fragment.length(), format});
        }
    }
    if (fits.empty())
        return;
    QTextCursor cursor(document());
    for (const Fit& fit : fits) {
        cursor.setPosition(fit.start);
        // Identical pictures side by side can share one fragment, so the selection covers its
        // whole length.
        cursor.setPosition(fit.start + fit.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(fit.format);
    }
    heights_.clear();
    updateGeometry();
}

void HtmlContentView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        fitImages();
    // sizeHint() and the height depend on the current width, so the layout has to ask again.
    updateGeometry();
}

} // namespace tesk
