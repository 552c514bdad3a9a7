#pragma once

#include "ui/html_styles.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

class QTimer;

namespace tesk {

class ImageCache;

// How the view takes its width: the width it is given, or as wide as its content.
enum class HtmlSizing { FillWidth, ShrinkWrap };

// Remote HTML shown inside the client, styled by the content's style table with the caller's
// entries laid over it. Network images come through the image cache (a ring shows the download
// until it is there; an image that fails takes no space); no local file or bundled resource is
// ever loaded on the content's behalf. A tapped link only ever leaves the client, through the
// link opener. The view grows to its content's height.
class HtmlContentView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlContentView(const QString& html, HtmlStyles extraStyles = {},
                             HtmlSizing sizing = HtmlSizing::FillWidth, QWidget* parent = nullptr);
    HtmlContentView(const QString& html, HtmlStyles extraStyles, QWidget* parent)
        : HtmlContentView(html, std::move(extraStyles), HtmlSizing::FillWidth, parent) {}

    void setHtmlText(const QString& html);
    QString htmlText() const { return html_; }
    // The HTML the renderer was given last.
    QString renderedHtml() const { return rendered_; }
    // Network images whose download is under way.
    int loadingImageCount() const { return int(loading_.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    Q_INVOKABLE QVariant loadResource(int type, const QUrl& name) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A release on a link is the link's alone: it opens the link and goes no further, so the
    // views around the text (an ad with a link of its own) do not take it as their tap.
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Download {
        qint64 received = 0;
        qint64 total = -1;
    };

    void rebuild();
    void applyBodyStyle(const HtmlStyles& styles);
    bool keepsImage(const QString& source) const;
    void startImage(const QUrl& url);
    void imageEnded(const QUrl& url, bool loaded);
    QImage ringFor(const Download& download) const;
    void refreshRings();
    void fitImages();
    int basePixelSize() const;

    QString html_;
    QString rendered_;
    HtmlStyles styles_;
    HtmlSizing sizing_;
    QHash<QUrl, Download> loading_;
    // The pictures this view has shown, as shown: measuring copies of the document ask again.
    QHash<QUrl, QImage> shown_;
    QSet<QString> failed_;
    QTimer* spin_ = nullptr;
    mutable QHash<int, int> heights_;
};

} // namespace tesk
