/*
 * Builds the widgets of the top-sites screen from JSON entries: a column of category buttons, text
 * cards and a grid of logo tiles. Clicking a category only emits categoryChosen; the highlight is
 * fixed at construction, so the owner makes a new list to show another choice. Cards and tiles
 * share a base that holds link and title and turns a mouse release or a key press into openSite.
 * The grid has no layout: heightForWidth and resizeEvent both work from the same two column and
 * width functions and have to stay in step.
 */
#include "content/screens/top_site_views.h"

#include "core/async.h"
#include "core/json.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "ui/app_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/cached_picture.h"
#include "ui/html_content_view.h"
#include "ui/link_opening.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tesk {
namespace {

constexpr int kLogoWidth = 50;
constexpr int kLogoHeight = 40;
constexpr int kGridSpacing = 8;
constexpr int kGridRunSpacing = 16;
constexpr int kMinimumColumns = 5;
const QColor kGreyLine = QColor(0x9E, 0x9E, 0x9E, 102); // grey at 40 %

bool secondBrand() {
    return currentBrandTheme().isSecondBrand();
}

// An entry without a link ends here quietly; the mouse handler relies on that, since it does not
// look at the link itself. The opening runs detached, so the caller does not wait for it.
void openSite(const QString& link, const QString& title) {
    if (link.isEmpty())
        return;
    OpenLinkOptions options;
    options.eventName = QStringLiteral("launch_url_top_site");
    options.eventParams = Json{{"title", toStd(title)}};
    detach(openLinkOrRoute(link, std::move(options)));
}

// A site's logo: contained in its box, a spinner while it loads, faded in.
CachedPicture* logoPicture(const QString& address) {
    CachedPictureOptions options;
    options.fit = QStringLiteral("contain");
    options.spinner = true;
    options.fadeIn = true;
    return new CachedPicture(address, std::move(options));
}

bool isActivationKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
           event->key() == Qt::Key_Space;
}

// A category's button: its name wraps within the column (a long one must not widen the column
// and push the other names out of sight), over a 2-wide line in the accent while it is selected.
class CategoryButton : public StyledButton {
public:
    CategoryButton(const QString& text, const QColor& colour, bool selected)
        : StyledButton(text, styleFor(colour, Qt::AlignRight)), selected_(selected) {}

    // Builds the whole style anew with only the alignment changed. The colour is read back from
    // the current style, so a selected button keeps its accent.
    void align(Qt::Alignment alignment) {
        setButtonStyle(styleFor(buttonStyle().foreground, alignment));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        StyledButton::paintEvent(event);
        if (!selected_)
            return;
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 2, width(), 2), currentAppTheme().primary);
    }

private:
    static ButtonStyle styleFor(const QColor& colour, Qt::Alignment alignment) {
        ButtonStyle style;
        style.background = Qt::transparent;
        style.foreground = colour;
        style.focusedBackground = QColor(colour.red(), colour.green(), colour.blue(), 0x1F);
        style.focusedForeground = colour;
        style.fontPixelSize = 12;
        // Ten above and below and eight at the sides, the line below the lower ten.
        style.padding = QMargins(8, 10, 8, 12);
        style.labelAlignment = alignment | Qt::AlignVCenter;
        return style;
    }

    bool selected_;
};

} // namespace

// Five columns hold for widths below 350, where the formula first gives six: 350 / 50 is 7, less
// one. A width of 400 gives 8 - 1 = 7.
int featuredGridColumns(qreal availableWidth) {
    const int fitting = int(std::floor(availableWidth / 50)) - 1;
    return std::max(kMinimumColumns, fitting);
}

// There is one gap fewer than there are columns. At 400 there are 7 columns and 6 gaps: (400 - 48)
// / 7, about 50.3. The result stays fractional, and the callers round it.
qreal featuredTileWidth(qreal availableWidth) {
    const int columns = featuredGridColumns(availableWidth);
    return (availableWidth - (columns - 1) * kGridSpacing) / columns;
}

std::optional<Qt::Alignment> categoryAlignmentOf(const QString& value) {
    // Labels run left to right, so "start" is left and "end" right; a single-line label that is
    // justified sits at its start.
    if (value == QLatin1String("left") || value == QLatin1String("start") ||
        value == QLatin1String("justify"))
        return Qt::AlignLeft;
    if (value == QLatin1String("right") || value == QLatin1String("end"))
        return Qt::AlignRight;
    if (value == QLatin1String("center"))
        return Qt::AlignHCenter;
    return std::nullopt;
}

// --- TopSiteCategoryList -----------------------------------------------------------------------

TopSiteCategoryList::TopSiteCategoryList(const QStringList& names, const QString& selected,
                                         QWidget* parent)
    : QWidget(parent), selected_(selected) {
    setObjectName(QStringLiteral("topSiteCategories"));
    setMinimumWidth(67);
    auto* outer = new QVBoxLayout(this);
    // Two pixels at the right stay free of the scroll area, because paintEvent draws the grey line
    // there and a child would cover it.
    outer->setContentsMargins(0, 0, 2, 0);
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("topSiteCategoryScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* column = new QWidget;
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const AppTheme& theme = currentAppTheme();
    const QColor idle = secondBrand() ? QColor(Qt::black) : QColor(Qt::white);
    for (const QString& name : names) {
        const bool isSelected = name == selected;
        auto* button = new CategoryButton(
            literalButtonText(translate(QStringLiteral("category_") + name, name)),
            isSelected ? theme.primary : idle, isSelected);
        button->setObjectName(QStringLiteral("topSiteCategory"));
        button->setProperty("category", name);
        button->setProperty("selected", isSelected);
        // A click on the category already shown is dropped, which spares the owner a rebuild with
        // the same result. The name is captured by value because the lambda runs long after the
        // loop.
        connect(button, &QPushButton::clicked, this, [this, name] {
            if (name != selected_)
                emit categoryChosen(name);
        });
        buttons_ << button;
        layout->addWidget(button);
    }
    layout->addStretch(1);
    area->setWidget(column);
    // QScrollArea::setWidget turns on background filling for the widget it takes, so it has to be
    // switched off after that call, not before.
    column->setAutoFillBackground(false);
    outer->addWidget(area);
    applyAlignment(Qt::AlignRight);
}

// The cast holds because the constructor puts nothing but CategoryButton objects into buttons_.
void TopSiteCategoryList::applyAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    for (QPushButton* button : std::as_const(buttons_))
        static_cast<CategoryButton*>(button)->align(alignment);
}

// The remote alignment is read once per list, at the first resize that brings a real width;
// measured_ blocks later rounds. A value that changes afterwards reaches only a newly built list.
void TopSiteCategoryList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (measured_ || width() <= 0)
        return;
    measured_ = true;
    const QString setting =
        remoteConfigValue("top_sites_categories_align").value_or(QStringLiteral("right"));
    // An unknown value leaves the labels as a button lays its text out by default.
    applyAlignment(categoryAlignmentOf(setting).value_or(Qt::AlignHCenter));
}

void TopSiteCategoryList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(width() - 2, 0, 2, height()), kGreyLine);
}

// --- TopSiteEntryView --------------------------------------------------------------------------

TopSiteEntryView::TopSiteEntryView(const Json& entry, QWidget* parent)
    : QWidget(parent), link_(jsonTextOrEmpty(entry, "field_links")),
      title_(jsonTextOrEmpty(entry, "title")) {
    // Without a link the entry takes no focus, so the Tab key does not stop at something that
    // would do nothing.
    setFocusPolicy(link_.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    if (!link_.isEmpty())
        setCursor(Qt::PointingHandCursor);
}

// Counts only if the button is let go inside the widget, so dragging off it cancels. The event's
// position is relative to the widget, as rect() is.
void TopSiteEntryView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (rect().contains(event->position().toPoint()))
        openSite(link_, title_);
}

void TopSiteEntryView::keyPressEvent(QKeyEvent* event) {
    if (isActivationKey(event))
        openSite(link_, title_);
    else
        QWidget::keyPressEvent(event);
}

// --- TopSiteCard -------------------------------------------------------------------------------

TopSiteCard::TopSiteCard(const Json& entry, QWidget* parent) : TopSiteEntryView(entry, parent) {
    setObjectName(QStringLiteral("topSiteCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(5);
    auto* logo = logoPicture(jsonTextOrEmpty(entry, "field_logo"));
    logo->setFixedSize(kLogoWidth, kLogoHeight);
    logo->setObjectName(QStringLiteral("topSiteLogo"));
    row->addWidget(logo, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // The local variable hides the accessor of the same name even in its own initialiser, so
    // this-> is needed.
    auto* title = new QLabel(this->title());
    title->setObjectName(QStringLiteral("topSiteTitle"));
    // Remote titles are text: one that starts with a tag must not turn into markup.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold;"));
    texts->addWidget(title);

    HtmlTextStyle body;
    body.fontPixelSize = 10;
    body.margin = HtmlSides::all(0);
    QColor colour = secondBrand() ? QColor(Qt::black) : QColor(Qt::white);
    colour.setAlphaF(0.75);
    body.colour = colour;
    HtmlTextStyle paragraph;
    paragraph.margin = HtmlSides::all(0);
    body_ = new HtmlContentView(jsonTextOrEmpty(entry, "body"),
                                {{QStringLiteral("body"), body}, {QStringLiteral("p"), paragraph}});
    body_->setObjectName(QStringLiteral("topSiteBody"));
    // Taps on the body open the site like the rest of the card.
    body_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(body_);
    row->addLayout(texts, 1);
    outer->addLayout(row);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("topSiteDivider"));
    divider->setFixedHeight(2);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColour(kGreyLine)));
    auto* line = new QHBoxLayout;
    // The 58 on the left is the row's margin 3, the logo's 50 and the spacing 5, so the divider
    // starts where the texts do. A change to one of the three needs a change here.
    line->setContentsMargins(58, 0, 3, 3);
    line->addWidget(divider);
    outer->addLayout(line);
}

// --- TopSiteTile -------------------------------------------------------------------------------

TopSiteTile::TopSiteTile(const Json& entry, QWidget* parent) : TopSiteEntryView(entry, parent) {
    setObjectName(QStringLiteral("topSiteTile"));
    image_ = logoPicture(jsonTextOrEmpty(entry, "field_logo"));
    // The tile has no layout: both children are placed by hand in setTileWidth, in the tile's
    // coordinates, so the tile must be their parent.
    image_->setParent(this);
    image_->setObjectName(QStringLiteral("topSiteLogo"));
    label_ = new QLabel(title(), this);
    label_->setObjectName(QStringLiteral("topSiteTitle"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setWordWrap(true);
    setTileWidth(kLogoWidth);
}

// Measures without touching the label, so the grid can ask about widths it has not settled on. The
// font is 18 % of the width, so 50 gives 9 pixels, and at least 1, as QFont needs a size above
// zero. The 10000-high box lets the text wrap freely; the total is the logo's 40, a gap of 5 and
// the text.
int TopSiteTile::heightForTileWidth(qreal width) const {
    QFont font = label_->font();
    font.setPixelSize(std::max(1, int(std::lround(width * 0.18))));
    const QFontMetrics metrics(font);
    const int text =
        metrics.boundingRect(QRect(0, 0, int(width), 10000), Qt::TextWordWrap, title()).height();
    return kLogoHeight + 5 + text;
}

// Uses the same font formula as heightForTileWidth; if the two differed, the title would no longer
// fit the height worked out for it. The geometry takes whole pixels, 50 for 50.3, and the label
// gets what is left below the first 45.
void TopSiteTile::setTileWidth(qreal width) {
    const int pixels = int(width);
    image_->setFixedSize(pixels, kLogoHeight);
    image_->move(0, 0);
    QFont font = label_->font();
    font.setPixelSize(std::max(1, int(std::lround(width * 0.18))));
    label_->setFont(font);
    const int height = heightForTileWidth(width);
    label_->setGeometry(0, kLogoHeight + 5, pixels, height - kLogoHeight - 5);
    setFixedSize(pixels, height);
}

// --- FeaturedSitesGrid -------------------------------------------------------------------------

FeaturedSitesGrid::FeaturedSitesGrid(const Json& entries, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("featuredSites"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Anything but an array leaves the grid without tiles, and its height is then 0.
    if (entries.is_array()) {
        for (const Json& entry : entries)
            tiles_ << new TopSiteTile(entry, this);
    }
}

// Adds up the rows, each as high as its tallest tile, with a gap of 16 before each one but the
// first. Nine tiles at width 400 make rows of 7 and 2, so the total is both heights plus 16.
int FeaturedSitesGrid::heightForWidth(int width) const {
    if (tiles_.isEmpty() || width <= 0)
        return 0;
    const int columns = featuredGridColumns(width);
    const qreal tileWidth = featuredTileWidth(width);
    int total = 0;
    for (int start = 0; start < tiles_.size(); start += columns) {
        int row = 0;
        for (int i = start; i < std::min<int>(start + columns, tiles_.size()); ++i)
            row = std::max(row, tiles_[i]->heightForTileWidth(tileWidth));
        total += row + (start > 0 ? kGridRunSpacing : 0);
    }
    return total;
}

QSize FeaturedSitesGrid::sizeHint() const {
    return {400, heightForWidth(400)};
}

void FeaturedSitesGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = featuredGridColumns(width());
    const qreal tileWidth = featuredTileWidth(width());
    int y = 0;
    for (int start = 0; start < tiles_.size(); start += columns) {
        int row = 0;
        for (int i = start; i < std::min<int>(start + columns, tiles_.size()); ++i) {
            TopSiteTile* tile = tiles_[i];
            tile->setTileWidth(tileWidth);
            // The left edge is worked out from the row's start and rounded once, so rounding
            // errors do not add up: with tiles of 50.3 and gaps of 8 the first three are at 0, 58
            // and 117.
            tile->move(int(std::lround((i - start) * (tileWidth + kGridSpacing))), y);
            row = std::max(row, tile->height());
        }
        y += row + kGridRunSpacing;
    }
}

} // namespace tesk
