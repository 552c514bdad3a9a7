#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tesk {

class HtmlContentView;
class CachedPicture;

// The featured grid's geometry for an available width: at least five columns, else one fewer
// than the 50-wide columns that fit; the tiles share what the 8-wide gaps leave.
int featuredGridColumns(qreal availableWidth);
qreal featuredTileWidth(qreal availableWidth);

// The category names of the top-sites screen in a right-aligned, vertically scrolling column with
// a grey line along its right edge. Until the column has been laid out once its labels are
// right-aligned; after that they follow the remote "top_sites_categories_align".
class TopSiteCategoryList : public QWidget {
    Q_OBJECT
public:
    TopSiteCategoryList(const QStringList& names, const QString& selected,
                        QWidget* parent = nullptr);

    bool isMeasured() const { return measured_; }
    QList<QPushButton*> buttons() const { return buttons_; }
    // The text alignment the labels have now (right while not measured).
    Qt::Alignment labelAlignment() const { return alignment_; }

signals:
    void categoryChosen(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyAlignment(Qt::Alignment alignment);

    QList<QPushButton*> buttons_;
    QString selected_;
    bool measured_ = false;
    Qt::Alignment alignment_ = Qt::AlignRight;
};

// The text alignment a "top_sites_categories_align" value names; none for an unknown value (the
// label keeps its default).
std::optional<Qt::Alignment> categoryAlignmentOf(const QString& value);

// One site of the screen: tappable (and opened by Enter or Space) when it has a link.
class TopSiteEntryView : public QWidget {
    Q_OBJECT
public:
    explicit TopSiteEntryView(const Json& entry, QWidget* parent = nullptr);

    const QString& link() const { return link_; }
    const QString& title() const { return title_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString link_;
    QString title_;
};

// One entry of an ordinary category: the logo, the title and the HTML body, with a divider under
// it.
class TopSiteCard : public TopSiteEntryView {
    Q_OBJECT
public:
    explicit TopSiteCard(const Json& entry, QWidget* parent = nullptr);

    HtmlContentView* body() const { return body_; }

private:
    HtmlContentView* body_ = nullptr;
};

// One "featured" entry: the logo over its centred title, sized by the grid.
class TopSiteTile : public TopSiteEntryView {
    Q_OBJECT
public:
    explicit TopSiteTile(const Json& entry, QWidget* parent = nullptr);

    // Lays the tile out for `width`; its height follows.
    void setTileWidth(qreal width);
    int heightForTileWidth(qreal width) const;

private:
    CachedPicture* image_ = nullptr;
    QLabel* label_ = nullptr;
};

// The "featured" entries as a wrap of tiles (spacing 8, run spacing 16), as many columns as
// featuredGridColumns gives for its width.
class FeaturedSitesGrid : public QWidget {
    Q_OBJECT
public:
    explicit FeaturedSitesGrid(const Json& entries, QWidget* parent = nullptr);

    QList<TopSiteTile*> tiles() const { return tiles_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<TopSiteTile*> tiles_;
};

} // namespace tesk
