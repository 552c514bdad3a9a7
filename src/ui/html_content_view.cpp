#include "ui/html_content_view.h"

#include "core/async.h"
#include "ui/link_opening.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>

namespace tesk {
namespace {

QString cssColour(const QColor& colour) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

QString cssOf(const QString& selector, const HtmlTextStyle& style) {
    QStringList rules;
    if (style.fontPixelSize > 0)
        rules << QStringLiteral("font-size: %1px").arg(style.fontPixelSize);
    if (style.lineHeight > 0)
        rules << QStringLiteral("line-height: %1%").arg(qRound(style.lineHeight * 100));
    if (style.noMargin)
        rules << QStringLiteral("margin: 0");
    if (style.colour.isValid())
        rules << QStringLiteral("color: %1").arg(cssColour(style.colour));
    if (style.alignment & Qt::AlignHCenter)
        rules << QStringLiteral("text-align: center");
    return selector + QStringLiteral(" { ") + rules.join(QStringLiteral("; ")) +
           QStringLiteral(" }\n");
}

} // namespace

HtmlContentView::HtmlContentView(const QString& html, QHash<QString, HtmlTextStyle> styles,
                                 QWidget* parent)
    : QTextBrowser(parent), styles_(std::move(styles)) {
    setObjectName(QStringLiteral("htmlContentView"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QString link = url.toString();
        emit linkActivated(link);
        OpenLinkOptions options;
        options.linkContext = this;
        detach(openLinkOrRoute(link, std::move(options)));
    });
    setHtmlText(html);
}

void HtmlContentView::applyStyles() {
    QString css;
    for (auto it = styles_.cbegin(); it != styles_.cend(); ++it)
        css += cssOf(it.key(), it.value());
    document()->setDefaultStyleSheet(css);
    const auto body = styles_.constFind(QStringLiteral("body"));
    if (body != styles_.cend()) {
        QFont f = font();
        if (body->fontPixelSize > 0)
            f.setPixelSize(body->fontPixelSize);
        document()->setDefaultFont(f);
        if (body->colour.isValid()) {
            QPalette p = palette();
            p.setColor(QPalette::Text, body->colour);
            setPalette(p);
        }
    }
}

void HtmlContentView::setHtmlText(const QString& html) {
    html_ = html;
    applyStyles();
    setHtml(html);
    updateGeometry();
}

int HtmlContentView::heightForWidth(int width) const {
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(std::max(1, width));
    return int(std::ceil(copy->size().height())) + 2;
}

QSize HtmlContentView::sizeHint() const {
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize HtmlContentView::minimumSizeHint() const {
    return {0, 0};
}

void HtmlContentView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    updateGeometry();
}

} // namespace tesk
