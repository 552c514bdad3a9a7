/*
 * Builds the side menu as a page scaffold around two containers: a scrolling list of entry rows
 * and a lower part holding a divider and the sign-in or sign-out row. The constructor makes what
 * lasts as long as the page; rebuild() empties both containers and fills them again from the
 * remote menus, the theme and the user. setUpMenuScreen() decides when rebuild() runs, so it is
 * called last, once both containers exist. Each row carries its route, and a click passes that
 * route to open(), which puts the new screen in the menu's place.
 */
#include "content/screens/menu_page.h"

#include "account/user_model.h"
#include "content/remote_menus.h"
#include "core/asset_lookup.h"
#include "core/localisation.h"
#include "ui/app_theme.h"
#include "ui/arrow_scroll_view.h"
#include "ui/brand_theme.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/layout_items.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tesk {
namespace {

const QString kBackgroundPicture =
    QStringLiteral("assets/images/themes/velmora/background_plain.jpg");
// Still a pattern here: the constructor passes it through resolveAppIconAsset() before asking for
// the file's path.
const QString kBrandPicture = QStringLiteral("assets/images/alias/{{source}}/brand{{lang}}.png");

// A dense list row: visual density -4 takes 8 off the standard 40 of a one-line row.
constexpr int kDenseRowHeight = 32;
constexpr int kRowSidePadding = 16;
constexpr int kLeadingWidth = 40;
constexpr int kTitleGap = 16;

// Rounds to the nearest whole pixel and never goes below 0: 24 at a scale of 1.25 gives 30, and a
// negative scale gives 0. MenuRow raises a 0 to 1 before using it as an icon or font size.
int scaled(double size, double scale) {
    return std::max(0, int(std::lround(size * scale)));
}

} // namespace

// --- MenuRow ----------------------------------------------------------------------------------

MenuRow::MenuRow(QString route, Look look, QWidget* parent)
    : MenuButton(parent), route_(std::move(route)), look_(std::move(look)) {
    // Both parameters have been moved from by now, so the body reads only the members.
    setObjectName(QStringLiteral("menuRow_") + route_);
    setFocusPolicy(Qt::StrongFocus);
    setEnabled(look_.opens);
    if (look_.opens)
        setCursor(Qt::PointingHandCursor);
    setAccessibleName(look_.title);
    // One colour serves both the icon and the title. look_ keeps the colour it was given, so
    // look() does not report the greyed one.
    const QColor colour = look_.opens ? look_.colour : disabledMenuColour(look_.colour);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowSidePadding, look_.verticalPadding, kRowSidePadding,
                               look_.verticalPadding);
    layout->setSpacing(0);
    if (look_.icon) {
        iconView_ = new MaterialIconView(*look_.icon, std::max(1, look_.iconSize), colour);
        // The row's children let the mouse through, so that the row itself is the widget that is
        // hovered, pressed and clicked.
        iconView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* leading = new QWidget;
        leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Titles line up for icons up to 40 wide: with an icon of 24 the title starts at 16 + 40 +
        // 16 = 72. A wider icon widens its column, and a row without an icon starts its title at
        // 16.
        leading->setMinimumWidth(std::max(kLeadingWidth, look_.iconSize));
        auto* leadingLayout = new QHBoxLayout(leading);
        leadingLayout->setContentsMargins(0, 0, 0, 0);
        leadingLayout->addWidget(iconView_, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(leading);
        layout->addSpacing(kTitleGap);
    }
    title_ = new QLabel(look_.title);
    title_->setObjectName(QStringLiteral("menuRowTitle"));
    // Remote titles are text: one that starts with a tag must not turn into markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setWordWrap(true);
    QFont font = title_->font();
    font.setPixelSize(std::max(1, look_.titleSize));
    title_->setFont(font);
    // A label inside a button takes the button's roles and would draw in ButtonText.
    title_->setForegroundRole(QPalette::WindowText);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, colour);
    title_->setPalette(palette);
    layout->addWidget(title_, 1, Qt::AlignVCenter);
    setMinimumHeight(kDenseRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Paints only the ink behind the row. The icon and the title are child widgets that draw
// themselves on top of it, so nothing else is needed here.
void MenuRow::paintEvent(QPaintEvent*) {
    if (!showsInk())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(menuInk());
    const int radius = currentAppTheme().listTileRadius;
    painter.drawRoundedRect(rect(), radius, radius);
}

// --- MenuPage ---------------------------------------------------------------------------------

MenuPage::MenuPage(QWidget* parent)
    : QWidget(parent), scale_(menuScreenSize("menu_font_scale", 1)),
      rowPadding_(int(menuScreenSize("menu_vertical_padding", 6))),
      brandPicture_(assetPathFuture(resolveAppIconAsset(kBrandPicture))) {
    setObjectName(QStringLiteral("menuPage"));
    const bool second = currentBrandTheme().isSecondBrand();

    auto* close = new IconButton(icons::kClose, 24, currentAppTheme().text);
    close->setObjectName(QStringLiteral("menuCloseButton"));
    connect(close, &IconButton::clicked, this, [this] { closeScreen(this); });

    AsyncAssetImageOptions pictureOptions;
    pictureOptions.height = 30;
    pictureOptions.width = 160;
    auto* brand = new AsyncAssetImage(brandPicture_, pictureOptions);
    brand->setObjectName(QStringLiteral("menuBrandPicture"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(0);
    entries_ = new QWidget;
    entries_->setObjectName(QStringLiteral("menuEntries"));
    auto* entriesLayout = new QVBoxLayout(entries_);
    entriesLayout->setContentsMargins(0, 0, 0, 0);
    entriesLayout->setSpacing(0);
    scroll_ = new ArrowScrollView(QMargins(), entries_);
    // The list takes all the spare height, which keeps the lower part at the bottom edge while the
    // entries scroll above it.
    column->addWidget(scroll_, 1);
    lower_ = new QWidget;
    lower_->setObjectName(QStringLiteral("menuLowerPart"));
    auto* lowerLayout = new QVBoxLayout(lower_);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    column->addWidget(lower_);

    PageScaffoldFields fields;
    fields.pageBody = body;
    fields.leading = close;
    fields.titleView = brand;
    // The second brand gets no background picture from this page.
    if (!second)
        fields.background = BackgroundPicture{kBackgroundPicture, true, Qt::AlignCenter, false};
    // Needs entries_ and lower_ with their layouts in place, because rebuild() casts and fills
    // those layouts.
    scaffold_ = setUpMenuScreen(this, std::move(fields), [this] { rebuild(); });
}

// Works because rows are direct items of the layout. Gaps are plain widgets and the stretch has no
// widget, so the cast drops both.
QList<MenuRow*> MenuPage::entryRows() const {
    return viewsOf<MenuRow>(entries_->layout());
}

// Reads the minimum height, which setFixedHeight() sets at once, so the answer is right even
// before the page has been laid out.
QList<int> MenuPage::regionGaps() const {
    QList<int> gaps;
    auto* layout = entries_->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget();
            widget && widget->objectName() == QLatin1String("menuRegionGap"))
            gaps.push_back(widget->minimumHeight());
    }
    return gaps;
}

// The click handler keeps its own copy of the route, so it does not depend on the caller's string.
// The layout's widget becomes the row's parent and owns it.
MenuRow* MenuPage::addRow(QVBoxLayout* layout, const QString& route, MenuRow::Look look) {
    auto* row = new MenuRow(route, std::move(look));
    connect(row, &MenuRow::clicked, this, [this, route] { open(route); });
    layout->addWidget(row);
    return row;
}

void MenuPage::open(const QString& route) {
    NavigateOptions options;
    options.replace = true;
    navigateTo(route, this, std::move(options));
}

// Starts from empty layouts each time, so no row of an earlier build is mixed with the new ones.
// signIn_ is reset because its row leaves with the lower part's items.
void MenuPage::rebuild() {
    auto* entriesLayout = static_cast<QVBoxLayout*>(entries_->layout());
    auto* lowerLayout = static_cast<QVBoxLayout*>(lower_->layout());
    deleteLayoutItemsLater(entriesLayout);
    deleteLayoutItemsLater(lowerLayout);
    signIn_ = nullptr;

    const bool second = currentBrandTheme().isSecondBrand();
    const QColor primary = currentAppTheme().primary;
    const int iconSize = scaled(24, scale_);
    const int titleSize = scaled(20, scale_);
    // Without remote menus the list holds only its stretch; the divider and the sign-in row are
    // still built.
    auto menus = remoteMenus();
    if (menus) {
        // Read at every build, unlike the scale and the row padding.
        const int regionGap = int(menuScreenSize("menu_region_margin", 16));
        const int entryPadding = int(menuScreenSize("menu_vertical_padding", 6));
        bool added = false;
        for (const MenuRegion& region : menus->menuRegions()) {
            if (region.empty())
                continue;
            // The gap goes in front of a region, and only after some entry has been added, so
            // empty regions leave no gap of their own: regions of 2, 0 and 3 entries get a single
            // gap.
            if (added) {
                auto* gap = new QWidget;
                gap->setObjectName(QStringLiteral("menuRegionGap"));
                gap->setFixedHeight(regionGap);
                entriesLayout->addWidget(gap);
            }
            for (const MenuEntry& entry : region) {
                MenuRow::Look look;
                look.icon = entry.icon;
                look.title = menuEntryDisplayTitle(entry);
                look.colour = entry.colour.value_or(primary);
                look.iconSize = iconSize;
                // An entry's own font size is rounded but not multiplied by the menu scale: 18.6
                // becomes 19 whatever the scale is. Only the default of 20 is scaled.
                look.titleSize = entry.fontSize ? int(std::lround(*entry.fontSize)) : titleSize;
                look.verticalPadding = entryPadding;
                // Only a route marked false disables its row.
                look.opens = entry.validRoute != false;
                addRow(entriesLayout, entry.route, std::move(look));
                added = true;
            }
        }
    }
    // Takes the height left under the last entry, so that a short list stays at the top.
    entriesLayout->addStretch(1);

    auto* divider = new QWidget;
    divider->setObjectName(QStringLiteral("menuDivider"));
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(second ? QStringLiteral("black") : QStringLiteral("white")));
    lowerLayout->addWidget(divider);

    UserModel* users = userModelOf(this);
    // A missing user model counts as signed out and gives the "login" row.
    const QString route =
        users && users->isSignedIn() ? QStringLiteral("logout") : QStringLiteral("login");
    MenuRow::Look look;
    look.icon = menuIconForRoute(route, second);
    look.title = translate(menuTitleKeyForRoute(route));
    look.colour = primary;
    look.iconSize = iconSize;
    look.titleSize = titleSize;
    look.verticalPadding = rowPadding_;
    signIn_ = addRow(lowerLayout, route, std::move(look));
    // Replaces the name made from the route, so the row is found under one name whether it signs
    // in or out.
    signIn_->setObjectName(QStringLiteral("menuSignInRow"));
}

} // namespace tesk
