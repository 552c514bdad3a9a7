/*
 * Shows one tier's regions, and for admins its nodes, as a scrolling list, and starts an automatic
 * selection from a tap. Each rebuild throws the widget tree away and builds a new one from
 * NodesModel, so what has to survive, the scroll position and the groups the user toggled, is
 * carried by NodeTierList and not by the rows. Rows and groups know nothing of the selection
 * process: they emit signals, and the list passes a tap through selectLater and select to
 * autoSelectNode. Keyboard focus moves over rows and group headers alike through one shared
 * helper.
 */
#include "connection/screens/node_tier_list.h"

#include "account/user_model.h"
#include "connection/nodes_model.h"
#include "connection/region_display.h"
#include "connection/region_order.h"
#include "connection/screens/region_flag.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"
#include "ui/icons.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr int kFlagWidth = 30;
constexpr int kRowHeight = 52;

const QColor kDividerGrey = QColor::fromRgba(0xFF9E9E9E);
const QColor kDisabledSelected = QColor::fromRgba(0xFFFFD740);
const QColor kDisabledPlain = QColor::fromRgba(0xFFFF5252);
// White at alpha 26 of 255, about 10%. A group nested in another paints it a second time, so inner
// groups look lighter.
const QColor kGroupTint = QColor(255, 255, 255, 0x1A);

QColor plainTextColour() {
    return currentBrandTheme().textColour();
}

QLabel* buildTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("title"));
    // Region and node names come from the service: shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    // Rows set only a minimum height, so a long name wraps and makes its row taller.
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// Works on a copy of the label's palette and replaces only WindowText, the role a QLabel draws its
// text with.
void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

bool isActivationKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
           event->key() == Qt::Key_Space || event->key() == Qt::Key_Select;
}

// Up and down move the focus through the rows as remote controls do; true when handled.
bool moveFocus(QWidget* from, const QKeyEvent* event) {
    if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up)
        return false;
    // The focus chain is a ring through the whole window and also holds labels and the hidden rows
    // of closed groups, which the condition skips. Coming back to the start means nothing else can
    // take the focus; the key is then reported as unhandled.
    QWidget* next = from;
    do {
        next =
            event->key() == Qt::Key_Down ? next->nextInFocusChain() : next->previousInFocusChain();
    } while (next != from &&
             !(next->focusPolicy() & Qt::TabFocus && next->isVisible() && next->isEnabled()));
    if (next == from)
        return false;
    next->setFocus(event->key() == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Falls back from name to id to ip, then adds the suffixes. A disabled node without a name, with
// id "n7" and provider "acme", reads "n7 (acme) (disabled)".
QString nodeTitle(const Node& node) {
    QString title = node.name.value_or(QString());
    if (title.isEmpty())
        title = node.id.value_or(QString());
    if (title.isEmpty())
        title = node.ip.value_or(QString());
    if (node.provider && !node.provider->isEmpty())
        title += QStringLiteral(" (") + *node.provider + u')';
    if (node.disable)
        title += QStringLiteral(" (disabled)");
    return title;
}

} // namespace

// --- NodeListRow ------------------------------------------------------------------------------

NodeListRow::NodeListRow(NodesModel* nodes, const QString& region, const QString& title,
                         bool selected, std::optional<QColor> titleColour, QWidget* parent)
    : QWidget(parent), region_(region), selected_(selected), titleColour_(titleColour) {
    // Tab focus excludes focus by click, so the white highlight follows the keyboard and a mouse
    // tap does not leave it behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kRowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(16);
    flag_ = new RegionFlag(nodes, region, kFlagWidth, RegionFlag::Shape::Contained, this);
    layout->addWidget(flag_, 0, Qt::AlignVCenter);
    title_ = buildTitle(title, this);
    layout->addWidget(title_, 1);
    mark_ = new MaterialIconView(icons::kCheck, 22, currentBrandTheme().accent(), this);
    mark_->setObjectName(QStringLiteral("selectedMark"));
    // A hidden widget takes no room in the layout, so the title of an unselected row gets that
    // width.
    mark_->setVisible(selected);
    layout->addWidget(mark_, 0, Qt::AlignVCenter);
    // Must come after the title and the mark are created, because it uses both.
    updateColours();
}

QString NodeListRow::title() const {
    return title_->text();
}

// Focus wins over everything, since the text then stands on white and has to be black. Next comes
// an explicit titleColour_, then the accent for a selected row, then the plain text colour.
void NodeListRow::updateColours() {
    QColor colour =
        titleColour_.value_or(selected_ ? currentBrandTheme().accent() : plainTextColour());
    if (hasFocus())
        colour = Qt::black;
    setTextColour(title_, colour);
    mark_->setColour(hasFocus() ? QColor(Qt::black) : currentBrandTheme().accent());
    update();
}

// The labels and icons are child widgets and are painted after this, so the highlight lies behind
// them.
void NodeListRow::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(rect().adjusted(4, 1, -4, -1), 6, 6);
}

void NodeListRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // The pressed widget also receives a release that happens elsewhere, so dragging off the row
    // before letting go cancels the tap.
    if (rect().contains(event->position().toPoint()))
        emit tapped();
}

void NodeListRow::keyPressEvent(QKeyEvent* event) {
    if (isActivationKey(event)) {
        emit tapped();
        return;
    }
    if (moveFocus(this, event))
        return;
    // Keys not used here go to the base class, which ignores them, so a parent such as the scroll
    // area can still react.
    QWidget::keyPressEvent(event);
}

// hasFocus() already tells the new state when a focus event arrives, so both focus handlers can
// share updateColours.
void NodeListRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    updateColours();
}

void NodeListRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    updateColours();
}

// --- ExpandableGroup --------------------------------------------------------------------------

ExpandableGroup::ExpandableGroup(NodesModel* nodes, const QString& flagRegion, const QString& title,
                                 bool expanded, QWidget* parent)
    : QWidget(parent), expanded_(expanded) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("groupHeader"));
    header_->setFocusPolicy(Qt::TabFocus);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setMinimumHeight(kRowHeight);
    // The header is a plain QWidget; its clicks, keys and focus changes are handled in
    // eventFilter.
    header_->installEventFilter(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(16);
    row->addWidget(
        new RegionFlag(nodes, flagRegion, kFlagWidth, RegionFlag::Shape::Contained, header_), 0,
        Qt::AlignVCenter);
    title_ = buildTitle(title, header_);
    setTextColour(title_, plainTextColour());
    row->addWidget(title_, 1);
    chevron_ = new MaterialIconView(expanded_ ? icons::kExpandLess : icons::kExpandMore, 24,
                                    plainTextColour(), header_);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    layout->addWidget(header_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    // The indent adds up with nesting: a node row inside a region group inside a country group is
    // shifted by 32 pixels.
    bodyLayout_->setContentsMargins(16, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    layout->addWidget(body_);
    // The initial state is applied without emitting toggled, so it is not recorded as a choice of
    // the user.
    body_->setVisible(expanded_);
}

QString ExpandableGroup::title() const {
    return title_->text();
}

// The signal goes out last, when the state and the widgets agree, and not at all when nothing
// changes. A call from code emits it just as a tap does, so the list remembers both.
void ExpandableGroup::setExpanded(bool expanded) {
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    body_->setVisible(expanded_);
    chevron_->setCodePoint(expanded_ ? icons::kExpandLess : icons::kExpandMore);
    update();
    emit toggled(expanded_);
}

// Moves the widget under body_, which then owns it and hides it when the group closes. children_
// only keeps the order of adding.
void ExpandableGroup::addChild(QWidget* child) {
    child->setParent(body_);
    bodyLayout_->addWidget(child);
    children_.append(child);
}

bool ExpandableGroup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_) {
        const auto type = event->type();
        if (type == QEvent::MouseButtonRelease) {
            setExpanded(!expanded_);
            return true;
        }
        if (type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (isActivationKey(key)) {
                setExpanded(!expanded_);
                // Returning true ends the handling of the event. Focus events below are only
                // observed and still reach the header.
                return true;
            }
            if (moveFocus(header_, key))
                return true;
        }
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            const bool focused = type == QEvent::FocusIn;
            setTextColour(title_, focused ? QColor(Qt::black) : plainTextColour());
            chevron_->setColour(focused ? QColor(Qt::black) : plainTextColour());
            // The group itself paints the header's highlight, so the group is what needs
            // repainting.
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExpandableGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kGroupTint);
    if (header_->hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // The header's geometry is in the group's coordinates, so it can be used here directly.
        painter.drawRoundedRect(header_->geometry().adjusted(4, 1, -4, -1), 6, 6);
    }
}

// --- NodeTierList -----------------------------------------------------------------------------

NodeTierList::NodeTierList(const QString& tier, NodesModel* nodes, UserModel* users,
                           QWidget* screen, QWidget* parent)
    : QScrollArea(parent), tier_(tier), nodes_(nodes), users_(users), screen_(screen) {
    setObjectName(QStringLiteral("tierList_") + tier);
    // Lets the content follow the viewport's width, so titles wrap instead of needing the
    // horizontal bar that is switched off below.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // A thin bar in the text colour, over the brand background.
    QColor handle = plainTextColour();
    // 0x55 is 85 of 255, so the handle is one third opaque; the same number becomes the fourth
    // value of rgba() below.
    handle.setAlpha(0x55);
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 4px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, %4);"
                       " border-radius: 2px;"
                       " min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(handle.red())
            .arg(handle.green())
            .arg(handle.blue())
            .arg(handle.alpha()));
    rebuild();
}

void NodeTierList::setTier(const QString& tier) {
    if (tier == tier_)
        return;
    tier_ = tier;
    setObjectName(QStringLiteral("tierList_") + tier);
    // The keys hold country and region codes but no tier, so without this a group opened in one
    // tier would also be open in the next.
    expandedByUser_.clear();
    rebuild();
}

void NodeTierList::rebuild() {
    // Has to be read before setWidget replaces the content. Restoring it later is limited by the
    // scroll bar's range, so an offset beyond a shorter list is clamped.
    const int scrolled = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    QWidget* content = buildContent();
    setWidget(content); // deletes the previous content
    // QScrollArea::setWidget turns background filling on for its widget, so switching it off only
    // works after that call.
    content->setAutoFillBackground(false);
    if (verticalScrollBar())
        verticalScrollBar()->setValue(scrolled);
}

// True only if a selection exists, which is why the other methods test this first and dereference
// the selection behind the &&.
bool NodeTierList::selectedTier() const {
    const auto& selection = nodes_->selection();
    return selection && selection->type == tier_;
}

// An unknown tier or region gives an empty list, because value() returns a default for a missing
// key.
QList<Node> NodeTierList::nodesOf(const QString& region) const {
    return nodes_->enabledNodes().value(tier_).value(region);
}

QWidget* NodeTierList::buildContent() {
    // Created without a parent; setWidget in rebuild takes ownership.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("tierListContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    if (!nodes_) {
        layout->addStretch(1);
        return content;
    }
    const bool admin = users_ && users_->isAdmin();
    QStringList codes = nodes_->enabledNodes().value(tier_).keys();
    if (admin) {
        // Admins also get regions that have only disabled nodes. The set keeps a region with both
        // kinds from being listed twice.
        const QSet<QString> known(codes.begin(), codes.end());
        for (const QString& code : nodes_->disabledNodes().value(tier_).keys()) {
            if (!known.contains(code))
                codes.append(code);
        }
    }
    const QList<CountryRegions> groups =
        groupRegionsByCountry(sortRegions(codes, nodes_->regionWeights()));
    const auto& selection = nodes_->selection();
    const QString selectedCountry =
        selectedTier() ? countryCodeOfRegion(selection->region) : QString();

    for (const CountryRegions& country : groups) {
        QStringList enabled;
        for (const QString& code : country.codes) {
            if (!nodesOf(code).isEmpty())
                enabled.append(code);
        }
        // A country without enabled nodes is left out here; for admins it still appears below the
        // divider.
        if (enabled.isEmpty())
            continue;
        // Counts all regions of the country, not only the enabled ones. With codes A and B and
        // enabled nodes only in A, the country is still shown as a group, holding the single row
        // for A.
        if (country.codes.size() == 1) {
            layout->addWidget(regionRow(enabled.first(), content));
            continue;
        }
        auto* countryGroup =
            group(QStringLiteral("country:") + country.country, country.codes.first(),
                  countryGroupTitle(nodes_->regionNames(), country.country),
                  selectedTier() && selectedCountry == country.country,
                  QStringLiteral("countryGroup"), content);
        for (const QString& code : enabled)
            countryGroup->addChild(regionRow(code, countryGroup));
        layout->addWidget(countryGroup);
    }

    if (admin) {
        auto* divider = new QFrame(content);
        divider->setObjectName(QStringLiteral("adminDivider"));
        divider->setFixedHeight(1);
        // A frameless QFrame draws nothing by itself; the line is its filled background in the
        // Window colour.
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, kDividerGrey);
        divider->setPalette(palette);
        layout->addSpacing(8);
        layout->addWidget(divider);
        layout->addSpacing(8);
        for (const CountryRegions& country : groups)
            addAdminGroups(layout, country.country, country.codes);
    }
    layout->addStretch(1);
    return content;
}

// Adds one country to the admin part. A country of several regions gets a group of region groups,
// while a single region stands alone without the country level.
void NodeTierList::addAdminGroups(QVBoxLayout* layout, const QString& country,
                                  const QStringList& codes) {
    const auto& selection = nodes_->selection();
    const bool countryRule = selectedTier() && countryCodeOfRegion(selection->region) == country;
    QWidget* parent = layout->parentWidget();
    auto regionGroup = [&](const QString& code, bool expanded, QWidget* owner) {
        auto* regionNodes = group(QStringLiteral("admin:") + code, code,
                                  regionDisplayName(nodes_->regionNames(), code), expanded,
                                  QStringLiteral("adminGroup"), owner);
        // Enabled nodes come first, disabled ones after them.
        QList<Node> all = nodesOf(code);
        all += nodes_->disabledNodes().value(tier_).value(code);
        for (const Node& node : all)
            regionNodes->addChild(nodeRow(code, node, regionNodes));
        return regionNodes;
    };
    if (codes.size() == 1) {
        // With no country level above it, the region group takes over the country's rule and
        // starts open when the selection is in it.
        layout->addWidget(regionGroup(codes.first(), countryRule, parent));
        return;
    }
    auto* countryGroup = group(QStringLiteral("adminCountry:") + country, codes.first(),
                               countryGroupTitle(nodes_->regionNames(), country), countryRule,
                               QStringLiteral("adminGroup"), parent);
    // For regions A and B with the selection in B, the country and B start open and A starts
    // closed.
    for (const QString& code : codes)
        countryGroup->addChild(
            regionGroup(code, countryRule && selection->region == code, countryGroup));
    layout->addWidget(countryGroup);
}

// The prefix in the key separates the places where one country can appear: "country:" for the
// upper list and "adminCountry:" for the admin part each remember their own state. startsExpanded
// counts only until the user toggles the group; after that the stored choice wins, even if the
// selection moves.
ExpandableGroup* NodeTierList::group(const QString& key, const QString& flagRegion,
                                     const QString& title, bool startsExpanded,
                                     const QString& objectName, QWidget* parent) {
    auto* view = new ExpandableGroup(nodes_, flagRegion, title,
                                     expandedByUser_.value(key, startsExpanded), parent);
    view->setObjectName(objectName);
    // Connected after construction and with its own copy of the key. Deleting the view in a
    // rebuild drops the connection but not the stored entry.
    connect(view, &ExpandableGroup::toggled, this,
            [this, key](bool expanded) { expandedByUser_.insert(key, expanded); });
    return view;
}

NodeListRow* NodeTierList::regionRow(const QString& region, QWidget* parent) {
    const auto& selection = nodes_->selection();
    // Compares the region only, so the row is also marked when one particular node of the region
    // was selected.
    const bool selected = selectedTier() && selection->region == region;
    auto* row = new NodeListRow(nodes_, region, regionDisplayName(nodes_->regionNames(), region),
                                selected, std::nullopt, parent);
    row->setObjectName(QStringLiteral("regionRow"));
    connect(row, &NodeListRow::tapped, this, [this, region] { selectLater(region, {}); });
    return row;
}

NodeListRow* NodeTierList::nodeRow(const QString& region, const Node& node, QWidget* parent) {
    const auto& selection = nodes_->selection();
    // The order guards the dereferences: the tier check proves there is a selection, and
    // selection->selected is tested before its id is read.
    const bool selected = selectedTier() && selection->region == region && selection->selected &&
                          selection->selected->id == node.id;
    std::optional<QColor> colour;
    // A disabled node keeps a warning colour of its own even when selected, because a given colour
    // takes precedence over the accent in the row.
    if (node.disable)
        colour = selected ? kDisabledSelected : kDisabledPlain;
    auto* row = new NodeListRow(nodes_, region, nodeTitle(node), selected, colour, parent);
    row->setObjectName(QStringLiteral("nodeRow"));
    row->node = node;
    // The handler holds its own copies of region and node, since tapped() carries no arguments.
    connect(row, &NodeListRow::tapped, this, [this, region, node] { selectLater(region, node); });
    return row;
}

// Region and node are captured by value because the row may be gone when the timer fires. With the
// list as context, the call is dropped if the list is destroyed first.
void NodeTierList::selectLater(const QString& region, std::optional<Node> node) {
    // After the event: the selection rebuilds the list, and with it the row that was tapped.
    QTimer::singleShot(0, this, [this, region, node] {
        // A region's nodes are looked up when the timer fires, not at the tap, so the selection
        // gets the list as it stands then. A tapped node is passed alone, as a list of one.
        select(region, node ? QList<Node>{*node} : nodesOf(region));
    });
}

void NodeTierList::select(const QString& region, const QList<Node>& nodes) {
    if (!nodes_)
        return;
    // Detached, so the event below is logged without waiting for the outcome: it counts attempts,
    // not successful selections.
    detach(nodes_->autoSelectNode(tier_, region, nodes, QPointer<QObject>(screen_.data()), false));
    // Without an analytics service the selection goes ahead and only the logging is skipped.
    if (auto analytics = registry().get<AnalyticsService>()) {
        detach(analytics->logEvent(QStringLiteral("node_select"),
                                   Json{{"type", toStd(tier_)}, {"region", toStd(region)}}));
    }
}

// Finds rows by object name at any depth, so those inside country groups are included. Renaming
// "regionRow" where rows are built would leave this empty; the lookups below depend on their names
// in the same way.
QList<NodeListRow*> NodeTierList::regionRows() const {
    return widget() ? widget()->findChildren<NodeListRow*>(QStringLiteral("regionRow"))
                    : QList<NodeListRow*>();
}

QList<NodeListRow*> NodeTierList::nodeRows() const {
    return widget() ? widget()->findChildren<NodeListRow*>(QStringLiteral("nodeRow"))
                    : QList<NodeListRow*>();
}

QList<ExpandableGroup*> NodeTierList::countryGroups() const {
    return widget() ? widget()->findChildren<ExpandableGroup*>(QStringLiteral("countryGroup"))
                    : QList<ExpandableGroup*>();
}

// Country and region groups of the admin part share one object name, so both levels are returned.
QList<ExpandableGroup*> NodeTierList::adminGroups() const {
    return widget() ? widget()->findChildren<ExpandableGroup*>(QStringLiteral("adminGroup"))
                    : QList<ExpandableGroup*>();
}

// Visibility plays no part in the lookup, so regions inside a closed group are listed as well.
QStringList NodeTierList::shownRegions() const {
    QStringList codes;
    for (NodeListRow* row : regionRows())
        codes.append(row->region());
    return codes;
}

} // namespace tesk
