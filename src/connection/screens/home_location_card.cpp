/*
 * Draws the home screen's location button and keeps it in step with the nodes model, the user
 * model, the brand, the language and the keyboard focus. A change in one of these leads to
 * rebuild(), which throws the button's content away and builds it again from the models, so the
 * widgets inside hold no state worth keeping. On the way rebuild() may also queue the removal of a
 * signup selection or start the first-run pick. What lasts between rebuilds is the accesses read
 * at the start, the selecting and clean-up flags, and the badge lookups. A click opens the nodes
 * screen.
 */
#include "connection/screens/home_location_card.h"

#include "account/account_peers.h"
#include "account/user_model.h"
#include "account/user_tier.h"
#include "connection/nodes_model.h"
#include "connection/region_display.h"
#include "connection/screens/region_flag.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/painters.h"
#include "ui/retranslation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

// Side of the flag, the progress ring and the circles, so both ends of the button stay equally
// wide whatever they show.
constexpr int kCircle = 40;
const QColor kCircleGrey = QColor::fromRgba(0xFFE6E5E0);
const QColor kProductAccent = QColor::fromRgba(0xFF0EBA6C);
const QColor kSecondAccent = QColor::fromRgba(0xFFF8B500);
const QColor kVipOrange = QColor::fromRgba(0xFFF6814C);

// The tier words under which the nodes model's maps are looked up in startFirstRunPick().
const QString kFree = userTierText(UserTier::Free);
const QString kFreeSignup = userTierText(UserTier::FreeSignup);

bool secondBrand() {
    return currentBrandTheme().isSecondBrand();
}

QColor brandTierColour() {
    return secondBrand() ? kSecondAccent : kProductAccent;
}

// A filled circle of the card's size, holding one child centred.
class Circle : public QWidget {
public:
    Circle(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) {
        setFixedSize(kCircle, kCircle);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(Qt::AlignCenter);
    }
    void hold(QWidget* child) { layout()->addWidget(child); }

protected:
    void paintEvent(QPaintEvent*) override {
        // A transparent circle paints nothing but still takes up its fixed size; buildTrailing()
        // uses one as a spacer.
        if (fill_.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawEllipse(rect());
    }

private:
    QColor fill_;
};

QLabel* centredLabel(const QString& text, int pixelSize, bool bold, const QColor& colour,
                     QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Region, node and provider names come from the service: shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // Long region names may take several lines; rebuild() then raises the button's height to fit.
    // buildTierRow() turns wrapping off for its short label.
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // Inside the button a label would take the button's text role; it keeps its own colour.
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

ButtonStyle locationButtonStyle() {
    const BrandTheme& brand = currentBrandTheme();
    const MinimumButtonSize size{false, 0, 56};
    const QMargins padding(5, 5, 5, 5);
    if (brand.isSecondBrand())
        return buildButtonStyle(brand, Qt::white, Qt::black, BorderSide{kSecondAccent, 1.7}, size,
                                ButtonShape::rounded(8), padding);
    return buildButtonStyle(brand, QColor::fromRgba(0xFF1F3044), Qt::white,
                            BorderSide{kProductAccent, 1.7}, size, ButtonShape::stadium(), padding);
}

// Lets clicks on the flag, texts and icons reach the button underneath. findChildren() sees just
// the widgets that exist now, so call this once the content is complete.
void passClicksThrough(QWidget* root) {
    root->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

HomeLocationCard::HomeLocationCard(HomeLocationCardParts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("homeLocationCard"));
    if (!parts_.nodes)
        parts_.nodes = registry().get<NodesModel>().get();
    if (!parts_.users)
        parts_.users = userModelOf(this);
    // Read once: accesses that change later do not affect the first-run pick of this card.
    if (parts_.firstAccesses) {
        firstAccesses_ = *parts_.firstAccesses;
    } else if (auto store = registry().get<StoreAccounts>()) {
        if (AccessListModel* accesses = store->accessModel())
            firstAccesses_ = accesses->accessesInOrder();
    }

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    button_ = new StyledButton(QString(), locationButtonStyle(), this);
    button_->setObjectName(QStringLiteral("locationButton"));
    // The button's focus changes are seen through eventFilter(), as the content's colours depend
    // on them.
    button_->installEventFilter(this);
    auto* buttonLayout = new QHBoxLayout(button_);
    buttonLayout->setContentsMargins(5, 5, 5, 5);
    layout_->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { openNodes(); });

    if (parts_.nodes)
        connect(parts_.nodes, &NodesModel::changed, this, [this] { rebuild(); });
    if (parts_.users)
        connect(parts_.users, &UserModel::changed, this, [this] { rebuild(); });
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this, [this] {
        button_->setButtonStyle(locationButtonStyle());
        rebuild();
    });
    // The region names and the texts follow the language.
    showTranslated(this, [this] { rebuild(); });
}

HomeLocationCard::~HomeLocationCard() = default;

// The order matters: startFirstRunPick() sets selecting_, which buildContent() reads to choose
// between the progress ring and the "not selected" look. A clean-up is merely queued here, so this
// pass still shows the old selection.
void HomeLocationCard::rebuild() {
    cleanUpSignupSelection();
    startFirstRunPick();
    rebuildAdminRow();
    delete content_;
    content_ = buildContent(button_->hasFocus());
    button_->layout()->addWidget(content_);
    // The 10 is the button layout's top and bottom margin of 5 each. Content 40 high needs 50, so
    // the button stays at 56; content 60 high makes it 70.
    button_->setMinimumHeight(std::max(56, content_->sizeHint().height() + 10));
    updateGeometry();
}

// Drops a selected FreeSignup region once the user is known, is no longer new and is not an admin.
// A selection whose type does not parse is left alone, because an empty optional differs from
// FreeSignup.
void HomeLocationCard::cleanUpSignupSelection() {
    if (!parts_.nodes || !parts_.users || cleanUpPending_)
        return;
    const auto& selection = parts_.nodes->selection();
    if (!selection || parseUserTier(selection->type) != UserTier::FreeSignup ||
        parts_.users->isNewUser() || !parts_.users->user() || parts_.users->isAdmin())
        return;
    // The clearing waits for the next event loop turn, so it does not change the selection in the
    // middle of a rebuild. The flag keeps further rebuilds from queuing a second one, and the
    // model is checked again because it may be gone by then.
    cleanUpPending_ = true;
    QTimer::singleShot(0, this, [this] {
        cleanUpPending_ = false;
        if (parts_.nodes)
            detach(parts_.nodes->clearNodeSelection());
    });
}

// Picks a region for a new user who has none. Enabled accesses come first in firstAccesses_, so
// looking at the first one tells whether there is an enabled one. `selecting_` is tested here for
// having a value, not for being true: unset means not tried yet, true running, false finished. The
// pick therefore starts at most once per card.
void HomeLocationCard::startFirstRunPick() {
    NodesModel* nodes = parts_.nodes;
    if (!nodes || !parts_.users || !parts_.users->isNewUser() || firstAccesses_.isEmpty() ||
        firstAccesses_.first().state != QLatin1String("enable") || selecting_ ||
        nodes->selection() || nodes->isAutoSelecting())
        return;
    // Set before the pick starts, so a rebuild that the pick itself sets off does not start
    // another.
    selecting_ = true;
    const bool admin = parts_.users->isAdmin();
    // Signup nodes are preferred, and for an admin disabled ones count too. With nothing but
    // disabled signup nodes, an admin gets the FreeSignup tier and another user gets Free.
    const bool signup = !nodes->enabledNodes().value(kFreeSignup).isEmpty() ||
                        (admin && !nodes->disabledNodes().value(kFreeSignup).isEmpty());
    const QString tier = signup ? kFreeSignup : kFree;
    // A copy, so merging the disabled nodes below leaves the model's own map as it is. A region
    // with two enabled nodes and one disabled ends up with three, the enabled ones first.
    RegionNodes regions = nodes->enabledNodes().value(tier);
    if (admin) {
        const RegionNodes disabled = nodes->disabledNodes().value(tier);
        for (auto it = disabled.cbegin(); it != disabled.cend(); ++it)
            regions[it.key()] += it.value();
    }
    if (regions.isEmpty())
        return; // stays selecting: nothing to pick from
    // The coroutine captures nothing and takes all it needs as parameters: those are copied into
    // its frame, while captures would die with `pick` when this function returns.
    auto pick = [](QPointer<HomeLocationCard> card, QPointer<NodesModel> model, QString inTier,
                   QString region, QList<Node> list) -> QCoro::Task<> {
        co_await model->autoSelectNode(inTier, region, list, QPointer<QObject>(card.data()),
                                       /*silent=*/true);
        // The card may have been deleted during the wait; the QPointer is null then.
        if (!card)
            co_return;
        // Set to false, not reset: a reset would let the rebuild on the next line start a new pick
        // if none was selected.
        card->selecting_ = false;
        card->rebuild();
    };
    // The model decides which region comes first, not the order in which the map runs through its
    // keys.
    const QString first = nodes->firstInAnswerOrder(tier, regions);
    detach(pick(QPointer<HomeLocationCard>(this), QPointer<NodesModel>(nodes), tier, first,
                regions.value(first)));
}

void HomeLocationCard::rebuildAdminRow() {
    // The pointer is cleared at once because the returns below may leave no row, and
    // adminNodeRow() must give null then.
    delete adminRow_;
    adminRow_ = nullptr;
    if (!parts_.users || !parts_.users->isAdmin() || !parts_.nodes)
        return;
    const auto& selection = parts_.nodes->selection();
    // A region can be selected without a particular node; there is nothing to tell the admin then.
    if (!selection || !selection->selected)
        return;
    const Node& node = *selection->selected;
    const QColor colour = node.disable ? failureRed() : currentBrandTheme().textColour();
    adminRow_ = new QWidget(this);
    adminRow_->setObjectName(QStringLiteral("adminNodeRow"));
    auto* row = new QHBoxLayout(adminRow_);
    row->setContentsMargins(0, 5, 0, 15);
    QStringList texts{node.name.value_or(QString())};
    if (node.disable)
        texts << QStringLiteral("disabled");
    texts << node.provider.value_or(QString());
    // A stretch before each text and one after the last spread them evenly: three texts get four
    // equal gaps. A missing name or provider is an empty label that keeps its place.
    for (const QString& text : texts) {
        row->addStretch(1);
        row->addWidget(centredLabel(text, 12, false, colour, adminRow_));
    }
    row->addStretch(1);
    layout_->insertWidget(0, adminRow_);
}

// Builds the row of left circle, middle texts and right circle. A selection wins over a running
// pick, and a running pick over "not selected"; buildLeading() follows the same order, so circle
// and text agree.
QWidget* HomeLocationCard::buildContent(bool focused) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("locationContent"));
    content->setMinimumWidth(200);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Points into the model's own selection, so it must not be kept beyond this call.
    const auto* selection =
        parts_.nodes && parts_.nodes->selection() ? &*parts_.nodes->selection() : nullptr;
    // The model may be selecting for someone other than this card, which shows the same progress
    // look.
    const bool selecting = isSelecting() || (parts_.nodes && parts_.nodes->isAutoSelecting());
    // Black suits the second brand's white button and white the other brand's dark one; with the
    // focus the text is black for both.
    const QColor textColour = focused || secondBrand() ? QColor(Qt::black) : QColor(Qt::white);

    row->addWidget(buildLeading(focused, selecting, content), 0, Qt::AlignVCenter);

    auto* middle = new QWidget(content);
    middle->setMinimumWidth(150);
    auto* column = new QVBoxLayout(middle);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(2);
    if (selection) {
        auto* name = centredLabel(regionDisplayName(parts_.nodes->regionNames(), selection->region),
                                  15, true, textColour, middle);
        name->setObjectName(QStringLiteral("locationName"));
        column->addWidget(name);
        if (!selection->type.isEmpty())
            column->addWidget(buildTierRow(selection->type, focused, middle), 0, Qt::AlignHCenter);
    } else if (!selecting) {
        auto* label =
            centredLabel(translate(QStringLiteral("not_selected")), 16, true, textColour, middle);
        label->setObjectName(QStringLiteral("notSelected"));
        column->addWidget(label);
    } else {
        auto* label =
            centredLabel(translate(QStringLiteral("region_select")), 12, true, textColour, middle);
        label->setObjectName(QStringLiteral("regionSelect"));
        // At most four lines.
        label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 4);
        column->addWidget(label);
    }
    // The middle takes all spare width, while the two sides keep their own.
    row->addWidget(middle, 1, Qt::AlignVCenter);
    row->addWidget(buildTrailing(selection != nullptr, content), 0, Qt::AlignVCenter);
    passClicksThrough(content);
    return content;
}

QWidget* HomeLocationCard::buildLeading(bool focused, bool selecting, QWidget* parent) {
    // Mixing the selection with std::nullopt makes this a copy, not a reference into the model;
    // the const reference keeps the copy alive to the end of the function.
    const auto& selection = parts_.nodes ? parts_.nodes->selection() : std::nullopt;
    if (selection) {
        auto* flag = new RegionFlag(parts_.nodes, selection->region, kCircle,
                                    RegionFlag::Shape::Circle, parent);
        flag->setObjectName(QStringLiteral("locationFlag"));
        return flag;
    }
    if (selecting) {
        auto* progress = new CircularProgressIndicator(4, currentBrandTheme().accent(), parent);
        progress->setObjectName(QStringLiteral("locationProgress"));
        progress->setFixedSize(kCircle, kCircle);
        return progress;
    }
    auto* circle = new Circle(kCircleGrey, parent);
    circle->setObjectName(QStringLiteral("locationIcon"));
    circle->hold(new MaterialIconView(icons::kLocationOn, 24,
                                      focused ? QColor(Qt::black) : currentBrandTheme().accent(),
                                      circle));
    return circle;
}

// Gives the badge picture's path for a tier. The first request for a kind of badge starts the
// lookup and stores it in its slot; later rebuilds get the stored one. FreeSignup and types that
// do not parse share the free badge.
AssetPathFuture HomeLocationCard::badgeFuture(const QString& type) {
    const QString folder =
        QStringLiteral("assets/images/themes/") + currentBrandTheme().folderWord() + u'/';
    auto made = [&folder](std::optional<AssetPathFuture>& slot, const char* file) {
        if (!slot)
            slot = assetPathFuture(resolveAliasedAssetPath(folder + QLatin1String(file)));
        return *slot;
    };
    const std::optional<UserTier> tier = parseUserTier(type);
    if (tier == UserTier::Vip)
        return made(vipBadge_, "vip_badge.png");
    if (tier == UserTier::Regular)
        return made(regularBadge_, "regular_badge.png");
    return made(freeBadge_, "free_badge.png");
}

QWidget* HomeLocationCard::buildTierRow(const QString& type, bool focused, QWidget* parent) {
    auto* tierRow = new QWidget(parent);
    tierRow->setObjectName(QStringLiteral("tierRow"));
    auto* row = new QHBoxLayout(tierRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The free look is the starting point, so FreeSignup and unknown types need no branch of their
    // own.
    char32_t fallbackIcon = icons::kBadgeFree;
    QColor fallbackColour = brandTierColour();
    QString labelKey = QStringLiteral("node_free");
    const std::optional<UserTier> tier = parseUserTier(type);
    if (tier == UserTier::Vip) {
        fallbackIcon = icons::kBadgeVip;
        fallbackColour = kVipOrange;
        // The text keys do not follow the tier names: Vip uses "node_svip", and "node_vip" belongs
        // to Regular.
        labelKey = QStringLiteral("node_svip");
    } else if (tier == UserTier::Regular) {
        fallbackIcon = icons::kBadgeRegular;
        labelKey = QStringLiteral("node_vip");
    }
    AsyncAssetImageOptions options;
    // As high as the picture, so the row keeps its height whichever of the two is shown.
    options.fallback = new MaterialIconView(fallbackIcon, 28, fallbackColour);
    options.height = 28;
    auto* badge = buildAsyncAssetImage(badgeFuture(type), options);
    badge->setObjectName(QStringLiteral("tierBadge"));
    badge->setParent(tierRow);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto* label = centredLabel(translate(labelKey), 11, false,
                               focused ? QColor(Qt::black) : currentBrandTheme().accent(), tierRow);
    label->setObjectName(QStringLiteral("tierLabel"));
    label->setWordWrap(false);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return tierRow;
}

QWidget* HomeLocationCard::buildTrailing(bool hasRegion, QWidget* parent) {
    // Without a region there is no arrow, but the empty circle balances the left one and keeps the
    // middle text centred.
    if (!hasRegion)
        return new Circle(Qt::transparent, parent);
    auto* circle = new Circle(secondBrand() ? kCircleGrey : kProductAccent, parent);
    circle->setObjectName(QStringLiteral("locationArrow"));
    circle->hold(new MaterialIconView(icons::kArrowForwardIos, 20,
                                      secondBrand() ? QColor(Qt::black) : QColor(Qt::white),
                                      circle));
    return circle;
}

// Opens the nodes screen at the selected region's tier, or else at the user's own. With a Vip
// region selected, a Regular user lands on the Vip nodes. With neither known, no "type" is passed.
void HomeLocationCard::openNodes() {
    QVariantMap params;
    const auto& selection = parts_.nodes ? parts_.nodes->selection() : std::nullopt;
    if (selection)
        params.insert(QStringLiteral("type"), selection->type);
    else if (parts_.users && parts_.users->user() && parts_.users->user()->type)
        params.insert(QStringLiteral("type"), *parts_.users->user()->type);
    NavigateOptions options;
    options.routeParams = params;
    navigateTo(QStringLiteral("nodes"), this, options);
}

// Reads the labels inside the button's content; the admin's line lies outside it and is not
// included.
QStringList HomeLocationCard::shownTexts() const {
    QStringList texts;
    if (content_) {
        for (QLabel* label : content_->findChildren<QLabel*>())
            texts << label->text();
    }
    return texts;
}

// Finds out by the object names that buildLeading() gives, so a name changed there must change
// here too. The text is empty before the first rebuild.
QString HomeLocationCard::leadingKind() const {
    if (!content_)
        return {};
    if (content_->findChild<QWidget*>(QStringLiteral("locationFlag")))
        return QStringLiteral("flag");
    if (content_->findChild<QWidget*>(QStringLiteral("locationProgress")))
        return QStringLiteral("progress");
    return QStringLiteral("icon");
}

bool HomeLocationCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QTimer::singleShot(0, this, [this] { rebuild(); });
    return QWidget::eventFilter(watched, event);
}

} // namespace tesk
