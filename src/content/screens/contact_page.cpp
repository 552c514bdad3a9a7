/*
 * Shows the contact menu as a wrapping grid of tiles, each a painted icon button above a title.
 * The page constructor prepares an empty grid and hands rebuild to the menu screen set-up as its
 * refresh callback. A rebuild discards the old tiles, reads the remote menu again and makes new
 * ones, so nothing may keep a tile pointer across it. The page's tour is requested separately, on
 * the first show.
 */
#include "content/screens/contact_page.h"

#include "content/remote_menus.h"
#include "core/service_registry.h"
#include "ui/app_theme.h"
#include "ui/arrow_scroll_view.h"
#include "ui/brand_theme.h"
#include "ui/flow_layout.h"
#include "ui/home_content.h"
#include "ui/icons.h"
#include "ui/layout_items.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"
#include "ui/wrapping_label.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tesk {
namespace {

constexpr int kButtonSize = 75;
constexpr int kBorderWidth = 5;
constexpr int kIconSize = 40;
constexpr int kTilePadding = 15;
// Enough to complete a last row that is up to three tiles short.
constexpr int kFillerCount = 3;

} // namespace

// --- ContactTileButton ------------------------------------------------------------------------

ContactTileButton::ContactTileButton(std::optional<char32_t> icon, QColor colour, QWidget* parent)
    : MenuButton(parent), icon_(icon), colour_(colour) {
    setFixedSize(kButtonSize, kButtonSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ContactTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool second = currentBrandTheme().isSecondBrand();
    // The pen is centred on the outline, so the box moves in by half the border, 2.5, to keep the
    // stroke inside the widget. The 75 pixel button leaves a 70 pixel box, whose radius becomes
    // min(50, 35) = 35, a full circle.
    const QRectF box = QRectF(rect()).adjusted(kBorderWidth / 2.0, kBorderWidth / 2.0,
                                               -kBorderWidth / 2.0, -kBorderWidth / 2.0);
    // A radius beyond half the side rounds the box into a circle.
    const qreal radius = second ? 12 : std::min(50.0, box.width() / 2);
    painter.setPen(QPen(colour_, kBorderWidth));
    // The second brand has no fill, so whatever lies behind the button shows through; otherwise
    // the disc is opaque white.
    painter.setBrush(second ? QBrush(Qt::NoBrush) : QBrush(QColor::fromRgba(0xFFFFFFFF)));
    painter.drawRoundedRect(box, radius, radius);
    // The ink covers the whole button, border included, and is painted before the icon so that the
    // glyph stays on top.
    if (showsInk()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(menuInk());
        if (second)
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        else
            painter.drawEllipse(QRectF(rect()));
    }
    if (icon_) {
        // The glyph is requested for the screen's pixel ratio to stay sharp, while its position is
        // in logical pixels: (75 - 40) / 2 = 17.5 from each edge.
        const qreal ratio = devicePixelRatioF();
        const QPixmap glyph = materialIconPixmap(*icon_, kIconSize, colour_, ratio);
        const QPointF at((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0);
        painter.drawPixmap(at, glyph);
    }
}

// --- ContactTile ------------------------------------------------------------------------------

ContactTile::ContactTile(const MenuEntry& entry, int contentWidth, QWidget* parent)
    : QWidget(parent), route_(entry.route) {
    setObjectName(QStringLiteral("contactTile_") + entry.route);
    // The configured width counts the content alone, so padding is added on both sides: 120
    // becomes 150. A negative setting counts as zero.
    const int width = std::max(0, contentWidth) + 2 * kTilePadding;
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kTilePadding, kTilePadding, kTilePadding, kTilePadding);
    column->setSpacing(0);
    const QColor colour = entry.colour.value_or(currentAppTheme().primary);
    button_ = new ContactTileButton(entry.icon, colour);
    button_->setObjectName(QStringLiteral("contactTileButton"));
    button_->setAccessibleName(menuEntryDisplayTitle(entry));
    // Only a route marked as not valid disables the button.
    button_->setEnabled(entry.validRoute != false);
    const QString route = entry.route;
    // The route is copied into the handler because `entry` is a reference that need not outlive
    // the constructor.
    connect(button_, &ContactTileButton::clicked, this, [this, route] { navigateTo(route, this); });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addSpacing(5);
    // Remote titles are plain text (one that starts with a tag must not turn into markup), and a
    // long word breaks inside the tile instead of pushing it wider.
    title_ = new WrappingLabel(menuEntryDisplayTitle(entry));
    title_->setObjectName(QStringLiteral("contactTileTitle"));
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = title_->font();
    // Rounds to whole pixels, so 15.6 becomes 16, and keeps at least 1 because QFont rejects a
    // pixel size of zero or less.
    font.setPixelSize(entry.fontSize ? std::max(1, int(std::lround(*entry.fontSize))) : 16);
    font.setWeight(QFont::Bold);
    title_->setFont(font);
    // A label inside a button takes the button's roles and would draw in ButtonText.
    title_->setForegroundRole(QPalette::WindowText);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, currentAppTheme().text);
    title_->setPalette(palette);
    column->addWidget(title_);
    // Takes up spare height below the title, so buttons and titles stay at the top of a tile
    // stretched by its row.
    column->addStretch(1);
}

// --- ContactPage ------------------------------------------------------------------------------

ContactPage::ContactPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("contactPage"));
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("contactGrid"));
    flow_ = new FlowLayout(int(menuScreenSize("contact_menu_vertical_padding", 30)), grid_);

    PageScaffoldFields fields;
    fields.titleKey = QStringLiteral("contact_title");
    fields.pageBody = new ArrowScrollView(QMargins(20, 20, 20, 20), grid_);
    scaffold_ = setUpMenuScreen(this, std::move(fields), [this] { rebuild(); });
}

QList<ContactTile*> ContactPage::tiles() const {
    return viewsOf<ContactTile>(flow_);
}

void ContactPage::rebuild() {
    deleteLayoutItemsLater(flow_);
    const int contentWidth = int(menuScreenSize("contact_menu_width", 120));
    if (auto menus = remoteMenus()) {
        for (const MenuEntry& entry : menus->contactMenu()) {
            if (entry.usable())
                flow_->addWidget(new ContactTile(entry, contentWidth));
        }
    }
    // A short last row keeps the spacing of the full rows above it.
    for (int i = 0; i < kFillerCount; ++i) {
        // Each filler is as wide as a tile but has no height, so it holds a column open without
        // drawing anything.
        auto* filler = new QWidget;
        filler->setObjectName(QStringLiteral("contactFiller"));
        filler->setFixedSize(contentWidth + 2 * kTilePadding, 0);
        flow_->addWidget(filler);
    }
    grid_->updateGeometry();
}

void ContactPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (tourShown_)
        return;
    // Set before the request, so coming back to the screen does not ask for the tour again, even
    // when no content service was registered the first time.
    tourShown_ = true;
    if (auto content = registry().get<HomeContent>())
        content->showTourForPage(QStringLiteral("contact"));
}

} // namespace tesk
