/*
 * Draws the home screen and turns presses into connect, sign-in, menu and link actions. The page
 * attaches itself to a shared state object, builds its widgets once, and then redraws from that
 * object through one refresh method whenever the state, the brand or the focus of the connect
 * button changes. The block of cards on top and the row of actions are emptied and filled again
 * instead, on configuration, menu or language changes. The footer is chosen anew on every refresh
 * and whenever another screen covers or uncovers the page. Dialogs and notices run as detached
 * tasks, so whatever outlives the page holds a guarded pointer.
 */
#include "connection/screens/home_page.h"

#include "account/screens/account_required_sheet.h"
#include "account/screens/plan_expired_dialog.h"
#include "account/screens/plan_status_card.h"
#include "account/user_model.h"
#include "api/remote_config.h"
#include "connection/connect_flow.h"
#include "connection/nodes_model.h"
#include "connection/screens/connect_button.h"
#include "connection/screens/glow_box.h"
#include "connection/screens/home_dialogs.h"
#include "connection/screens/home_location_card.h"
#include "connection/screens/web_search_box.h"
#include "content/remote_menus.h"
#include "content/screens/home_share_button.h"
#include "core/async.h"
#include "core/flags.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/home_content.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/layout_items.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"
#include "ui/retranslation.h"
#include "ui/ticker_text.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tesk {
namespace {

constexpr char32_t kPictureFallback = icons::kPowerButton;
const QColor kUnverifiedAmber = QColor::fromRgba(0xFFFBC02D);
// Picking an ad and asking whether the slot is still on screen must use the same name, so both
// take it from here.
const QString kFooterSlot = QStringLiteral("home_footer");

// One set for each brand. The state's routing mode decides between the first two colours; the ring
// background shows only while the connect button has no focus.
struct HomeColours {
    QColor globalMode;
    QColor splitMode;
    QColor ringBackground;
    QColor statusText;
};

HomeColours homeColours(bool secondBrand) {
    // The numbers read as alpha, red, green, blue: 0xFFF8B500 is opaque, with red F8, green B5 and
    // blue 00.
    if (secondBrand)
        return {QColor::fromRgba(0xFFF8B500), QColor::fromRgba(0xFFEB363A),
                QColor::fromRgba(0xFFE6E5E0), Qt::black};
    return {QColor::fromRgba(0xFFF76525), QColor::fromRgba(0xFF0EBA6C),
            QColor::fromRgba(0xFF122439), Qt::white};
}

// A footer ad with the behaviour word "anchor" sits in the band at the bottom.
bool isAnchoredAd(const Json& pick) {
    // A missing "ad" or "field_behavior" falls back to a value that is no array, so the answer is
    // false. The list ["anchor"] gives true, the plain string "anchor" gives false.
    const Json behaviour = pick.value("ad", Json::object()).value("field_behavior", Json());
    return behaviour.is_array() &&
           std::find(behaviour.begin(), behaviour.end(), Json("anchor")) != behaviour.end();
}

// Looked up afresh on each call and possibly null, so callers test the result before use.
std::shared_ptr<HomeContent> homeContent() {
    return registry().get<HomeContent>();
}

// The process's home state: the one the root registered, else one made now (a screen built
// without the root).
std::shared_ptr<HomeState> processHomeState() {
    registry().instance<HomeState>();
    return registry().get<HomeState>();
}

// The filled circle behind the ring; its colour follows the focus of the connect button.
class RingBackdrop : public QWidget {
public:
    explicit RingBackdrop(qreal diameter, QWidget* parent = nullptr)
        : QWidget(parent), diameter_(diameter) {
        setFixedSize(int(diameter), int(diameter));
        // The backdrop lies inside the glow button; letting the mouse through leaves the press to
        // that button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColour(const QColor& colour) {
        // Refreshes are frequent and mostly bring the same colour, so an unchanged one costs no
        // repaint.
        if (colour_ == colour)
            return;
        colour_ = colour;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(0, 0, diameter_, diameter_));
    }

private:
    qreal diameter_;
    QColor colour_;
};

// A band that runs its action when pressed.
class NoticeBand : public QWidget {
public:
    NoticeBand(std::function<void()> action, QWidget* parent = nullptr)
        : QWidget(parent), action_(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not paint a style sheet background without this attribute.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    // The action runs on release, and only for the left button with the pointer still inside, so
    // dragging off the band cancels the press.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            action_)
            action_();
    }

private:
    std::function<void()> action_;
};

// The arguments are taken by value because the task is detached: references would dangle once the
// caller's handler has returned. The guarded context becomes null if the page goes before the link
// is opened.
QCoro::Task<> openLinkNamedBy(QString link, QPointer<QWidget> context, QString eventName) {
    OpenLinkOptions options;
    options.linkContext = context;
    options.eventName = std::move(eventName);
    co_await openLinkOrRoute(std::move(link), std::move(options));
}

// Returns null when the configuration holds no text, and the caller then adds no bar. The new band
// has no parent yet; the layout that receives it takes it over.
QWidget* buildNoticeBar(const QString& configKey, const QString& linkKey, const QString& event,
                        QWidget* context) {
    const QString text = remoteConfigValue(configKey.toLatin1().constData()).value_or(QString());
    if (text.isEmpty())
        return nullptr;
    QPointer<QWidget> guard(context);
    auto* band = new NoticeBand([linkKey, event, guard] {
        // The link is read at the moment of the press, so a configuration value that arrived after
        // the bar was built is the one used.
        const QString link = remoteConfigValue(linkKey.toLatin1().constData()).value_or(QString());
        detach(openLinkNamedBy(link, guard, event));
    });
    band->setObjectName(QStringLiteral("homeNoticeBar"));
    band->setFixedHeight(42);
    band->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 61);"));
    auto* layout = new QHBoxLayout(band);
    layout->setContentsMargins(20, 10, 20, 10);
    auto* ticker = new TickerText(text);
    QFont font = ticker->font();
    font.setPixelSize(16);
    ticker->setFont(font);
    // The text covers most of the band, so it must let presses through for the band to see them.
    ticker->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(ticker);
    return band;
}

} // namespace

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homePage"));
    // The state has to be there before anything is built: the status text and the mode colour both
    // read from it.
    state_ = processHomeState();
    state_->attachView(*this);

    PageScaffoldFields fields;
    fields.leading = buildLeading();
    fields.leadingWidth = 112;
    // Created before the signals are connected, because rebuildActions uses this row without
    // testing it for null.
    actionsRow_ = new QWidget;
    actionsRow_->setObjectName(QStringLiteral("homeActions"));
    auto* actionsLayout = new QHBoxLayout(actionsRow_);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(0);
    fields.actions = {actionsRow_};
    fields.pageBody = buildBody();
    fields.automaticallyImplyLeading = false;
    page_ = new PageScaffold(std::move(fields));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);

    connect(state_.get(), &HomeState::changed, this, &HomePage::refresh);
    // The state reacts first, so that the refresh at the end reads its updated values. The top
    // block is rebuilt in between because the brand decides whether it may hold a notice bar or a
    // search box.
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this, [this] {
        state_->onThemeChanged();
        rebuildTopBlock();
        refresh();
    });
    // Without a user model there is nothing to listen to, and refreshSignIn treats the visitor as
    // signed out.
    if (UserModel* users = userModelOf()) {
        connect(users, &UserModel::changed, this, [this] {
            state_->onHomeUserChanged();
            refreshSignIn();
        });
    }
    // The notice bar and the search box are the configuration's.
    connect(&remoteConfigNotifier(), &RemoteConfigNotifier::applied, this,
            &HomePage::rebuildTopBlock);
    // The menus are rebuilt after the configuration and the user type change, a moment later.
    if (auto menus = remoteMenus())
        connect(menus.get(), &RemoteMenus::changed, this, &HomePage::rebuildActions);

    // These calls come last on purpose: the widgets exist and the signals are connected, so a
    // change announced during them can already be drawn. The closing refresh gives the ring, the
    // picture and the status their first look.
    state_->initHomePage();
    state_->onHomeUserChanged();
    rebuildActions();
    refresh();
}

HomePage::~HomePage() {
    // From here on isMounted answers false, even though the object still exists while it is being
    // torn down.
    closing_ = true;
    if (Navigator* nav = navigator())
        nav->routeObserver().unsubscribe(this);
    // The state stops talking to this screen before the widgets it touches go.
    state_->detachView(*this);
}

// --- Building --------------------------------------------------------------------------------

QWidget* HomePage::buildLeading() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QColor iconColour = currentAppTheme().text;
    // The route's own icon wins; the general menu symbol stands in when the brand has none for it.
    menu_ = new IconButton(
        menuIconForRoute(QStringLiteral("menu"), usesSecondBrandTheme()).value_or(icons::kMenu), 24,
        iconColour);
    menu_->setObjectName(QStringLiteral("homeMenuButton"));
    connect(menu_, &IconButton::clicked, this,
            [this] { navigateTo(QStringLiteral("menu"), this); });
    layout->addWidget(menu_);
    signIn_ = new IconButton(icons::kPersonOutline, 24, iconColour);
    signIn_->setObjectName(QStringLiteral("homeSignInButton"));
    showTranslated(signIn_,
                   [button = signIn_] { button->setToolTip(translate(QStringLiteral("login"))); });
    connect(signIn_, &IconButton::clicked, this, &HomePage::onSignInPressed);
    layout->addWidget(signIn_);
    layout->addStretch(1);
    return row;
}

// Stacks a scroll area over the band for anchored ads. Only the scroll area stretches, so the band
// stays at the bottom edge while the cards, the connect button and the location scroll above it.
QWidget* HomePage::buildBody() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("homeBody"));
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("homeColumn"));
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // This container keeps its place in the column for the life of the page; rebuildTopBlock
    // replaces only what is inside.
    topBlock_ = new QWidget;
    topLayout_ = new QVBoxLayout(topBlock_);
    topLayout_->setContentsMargins(0, 0, 0, 0);
    topLayout_->setSpacing(0);
    column_->addWidget(topBlock_);

    auto* main = new QWidget;
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(20, 20, 20, 20);
    mainLayout->setSpacing(0);
    mainLayout->addSpacing(30);
    // Has to run before the lines below, since it is what creates the glow button they move to the
    // column.
    mainLayout->addWidget(buildConnectArea(), 0, Qt::AlignHCenter);
    // Under the column's views, so the glow spreads over the cards above as well.
    glow_->setParent(content);
    glow_->lower();
    mainBlock_ = main;
    // The place holder's position is relative to this block. If a notice bar of 42 pixels appears
    // above, the block moves down by 42 but the place holder gets no move event, and without this
    // filter the glow button would stay behind.
    main->installEventFilter(this);
    mainLayout->addSpacing(20);
    mainLayout->addWidget(buildStatusBlock());
    mainLayout->addSpacing(30);
    location_ = new HomeLocationCard;
    mainLayout->addWidget(location_);
    inlineFooter_ = new QWidget;
    inlineFooter_->setObjectName(QStringLiteral("homeInlineFooter"));
    inlineFooter_->setLayout(new QVBoxLayout);
    inlineFooter_->layout()->setContentsMargins(0, 30, 0, 0);
    inlineFooter_->hide();
    mainLayout->addWidget(inlineFooter_);
    // Has no height until refreshFooter shows an anchored ad and copies the band's height to it.
    footerSpacer_ = new QWidget;
    footerSpacer_->setFixedHeight(0);
    mainLayout->addWidget(footerSpacer_);
    column_->addWidget(main);
    column_->addStretch(1);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("homeScroll"));
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll_, 1);

    anchoredFooter_ = new QWidget;
    anchoredFooter_->setObjectName(QStringLiteral("homeAnchoredFooter"));
    anchoredFooter_->setAttribute(Qt::WA_StyledBackground);
    // Naming the object in the selector keeps the black background from spreading to the widgets
    // inside the band.
    anchoredFooter_->setStyleSheet(QStringLiteral("#homeAnchoredFooter { background: black; }"));
    anchoredFooter_->setLayout(new QVBoxLayout);
    anchoredFooter_->layout()->setContentsMargins(0, 0, 0, 0);
    anchoredFooter_->hide();
    stack->addWidget(anchoredFooter_);

    // Needs the layout created above; without it the call would return at once and leave the top
    // empty.
    rebuildTopBlock();
    return body;
}

// Builds a fresh row and points planCard_ at the card in it. The cards share the width with equal
// stretch; the check-in card is optional, and the others widen when it is absent.
QWidget* HomePage::buildCardsRow() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("homeCardsRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(20);
    planCard_ = new PlanStatusCard;
    layout->addWidget(planCard_, 1);
    if (auto cards = registry().get<HomeCards>()) {
        if (QWidget* checkIn = cards->buildCheckInCard())
            layout->addWidget(checkIn, 1);
    }
    layout->addWidget(new HomeShareButton, 1);
    return row;
}

// Empties the top block and fills it for the current brand, configuration and language. It may be
// called again at any time; before the body is built it does nothing.
void HomePage::rebuildTopBlock() {
    if (!topLayout_)
        return;
    deleteLayoutItemsLater(topLayout_);
    // The old card is among the items just discarded, so the pointer is cleared until
    // buildCardsRow sets the new one.
    planCard_ = nullptr;
    const bool second = currentBrandTheme().isSecondBrand();
    if (!second) {
        if (QWidget* notice = buildNoticeBar(QStringLiteral("home_notice_bar"),
                                             QStringLiteral("home_notice_bar_link"),
                                             QStringLiteral("launch_url_home_notice_bar"), this))
            topLayout_->addWidget(notice);
    }
    topLayout_->addWidget(buildCardsRow());
    // The search box belongs to the second brand alone and needs its switch turned on; a missing
    // value is parsed as an empty string.
    if (second && parseFlag(remoteConfigValue("search_bar_status").value_or(QString()))) {
        auto* search = new WebSearchBox;
        topLayout_->addSpacing(10);
        topLayout_->addWidget(search);
    }
}

// Nests the ring in the backdrop and the backdrop in the glow button, but returns only the place
// holder. The caller puts that in the layout and gives the glow button its parent separately.
QWidget* HomePage::buildConnectArea() {
    glow_ = new RoundGlowButton(150);
    glow_->setObjectName(QStringLiteral("connectGlowButton"));
    // Half of the 150 pixel side, which turns the square into a circle.
    glow_->setCornerRadius(75);
    // The connect task is detached and may still run after the state has gone, hence the guarded
    // pointer.
    connect(glow_, &RoundGlowButton::tapped, this,
            [this] { detach(onConnectPressed(QPointer<HomeState>(state_.get()))); });
    // Focus is shown through the backdrop's colour, which refresh picks.
    connect(glow_, &RoundGlowButton::focusChanged, this, &HomePage::refresh);

    ringBackground_ = new RingBackdrop(150);
    auto* backdropLayout = new QVBoxLayout(ringBackground_);
    backdropLayout->setContentsMargins(0, 0, 0, 0);
    ring_ = new ConnectButton;
    ring_->setObjectName(QStringLiteral("connectRing"));
    // Presses pass through the ring to the glow button around it.
    ring_->setAttribute(Qt::WA_TransparentForMouseEvents);
    backdropLayout->addWidget(ring_, 0, Qt::AlignCenter);
    glow_->setChild(ringBackground_);

    // The glow reaches beyond the button: the button lies under the column's other views, over
    // this place holder, so the glow spreads over the space around instead of pushing it away.
    // The column's views cover the button there, so the place holder is what a press hits: it
    // hands its presses on to the button.
    connectArea_ = new QWidget;
    connectArea_->setObjectName(QStringLiteral("connectArea"));
    connectArea_->setFixedSize(150, 150);
    connectArea_->setCursor(Qt::PointingHandCursor);
    connectArea_->installEventFilter(this);
    return connectArea_;
}

// Lays the glow button over the place holder, enlarged by the glow's margin on each side. With a
// margin of 100, the 150 by 150 area becomes a button of 350 by 350 that starts 100 pixels further
// up and left. While the two are not yet in one widget tree the method returns, because mapTo
// needs a common ancestor.
void HomePage::placeGlowButton() {
    if (!glow_ || !connectArea_ || !glow_->parentWidget() ||
        !glow_->parentWidget()->isAncestorOf(connectArea_))
        return;
    const int margin = int(glow_->glowMargin());
    const QRect area(connectArea_->mapTo(glow_->parentWidget(), QPoint(0, 0)),
                     connectArea_->size());
    glow_->setGeometry(area.adjusted(-margin, -margin, margin, margin));
}

void HomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tooltips of the actions are set once, when the buttons are made, so a new language needs
    // new buttons.
    if (isLanguageChange(event)) {
        rebuildTopBlock();
        rebuildActions();
    }
}

// Watches the place holder and the block around it. Moves and resizes reposition the glow button
// and then continue as usual; mouse events on the place holder are handed over and stop here only
// if the button accepts them.
bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == connectArea_ || watched == mainBlock_) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeGlowButton();
    // The second press of a quick pair arrives as a double click, so it is forwarded too;
    // otherwise the button would miss it.
    if (watched == connectArea_ && glow_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::MouseButtonDblClick))
        return forwardToGlowButton(static_cast<QMouseEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool HomePage::forwardToGlowButton(QMouseEvent* event) {
    // The button is no ancestor of the place holder: the point goes through the screen.
    const QPointF at = glow_->mapFromGlobal(event->globalPosition());
    // Only the local position is recalculated; the buttons, modifiers, device and global position
    // stay those of the real event.
    QMouseEvent forwarded(event->type(), at, event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    // A press outside the round area (the place holder's corners) goes on to the views behind.
    forwarded.setAccepted(false);
    // sendEvent delivers before it returns, so the event can live on the stack and its accepted
    // flag can be read right after.
    QCoreApplication::sendEvent(glow_, &forwarded);
    event->setAccepted(forwarded.isAccepted());
    return forwarded.isAccepted();
}

QWidget* HomePage::buildStatusBlock() {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The label gets its colour and font in refresh, since both follow the brand.
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("homeStatusText"));
    status_->setAlignment(Qt::AlignCenter);
    // The status changes with the state and with the language.
    showTranslated(status_, [this] {
        if (state_)
            status_->setText(translate(state_->statusKey));
    });
    layout->addWidget(status_);

    unverified_ = new QWidget;
    unverified_->setObjectName(QStringLiteral("internetUnverifiedRow"));
    auto* row = new QHBoxLayout(unverified_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // Amber on the connected glow (amber or red, green or orange) cannot be read: the row sits
    // on a dark band of its own.
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("internetUnverifiedBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral(
        "#internetUnverifiedBand { background: rgba(0, 0, 0, 170); border-radius: 11px; }"));
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(10, 3, 10, 3);
    bandRow->setSpacing(5);
    bandRow->addWidget(new MaterialIconView(icons::kWifiNoInternet, 16, kUnverifiedAmber));
    auto* text = new QLabel;
    text->setObjectName(QStringLiteral("internetUnverifiedText"));
    // name() yields the form "#fbc02d", which the style sheet understands.
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: bold;")
                            .arg(kUnverifiedAmber.name()));
    showTranslation(text, QStringLiteral("internet_unverified"));
    bandRow->addWidget(text);
    row->addWidget(band);
    row->addStretch(1);
    layout->addWidget(unverified_);
    // Stays hidden until refresh asks the state whether the warning applies.
    unverified_->hide();
    return block;
}

// Clears the row before looking for the menus, so a missing menu model leaves it empty rather than
// outdated. The cast relies on the constructor having given the row a horizontal layout.
void HomePage::rebuildActions() {
    auto* layout = static_cast<QHBoxLayout*>(actionsRow_->layout());
    deleteLayoutItemsLater(layout);
    auto menus = remoteMenus();
    if (!menus)
        return;
    const QColor colour = currentAppTheme().text;
    for (const MenuEntry& action : menus->appBarActions()) {
        auto* button = new IconButton(action.icon.value_or(kExternalLinkIcon), 24, colour);
        button->setObjectName(QStringLiteral("homeAction_") + action.route);
        button->setToolTip(menuEntryDisplayTitle(action));
        // The handler keeps its own copy of the route, because the button outlives this loop's
        // entry.
        const QString route = action.route;
        connect(button, &IconButton::clicked, this, [this, route] { navigateTo(route, this); });
        layout->addWidget(button);
    }
}

// --- What is shown ----------------------------------------------------------------------------

QColor HomePage::modeColour() const {
    // Depends on brand and routing mode only. The opacity is applied later, to the ring's copy of
    // the colour.
    const HomeColours colours = homeColours(usesSecondBrandTheme());
    return state_->globalMode ? colours.globalMode : colours.splitMode;
}

// Redraws everything that depends on the state, without remembering what changed. Running it again
// with the same state is harmless: the picture and the footer are replaced only when they differ.
// It needs all widgets to be built.
void HomePage::refresh() {
    if (!state_)
        return;
    const bool second = usesSecondBrandTheme();
    const HomeColours colours = homeColours(second);
    const QString& key = state_->statusKey;
    const bool connected = key == home_status::connected;
    const bool moving = key == home_status::connecting || key == home_status::disconnecting;
    // Full strength when connected, or when connecting with lastTunneled set. Connecting without
    // it, disconnecting and the remaining states give 0.5.
    const qreal opacity =
        (connected || (key == home_status::connecting && state_->lastTunneled)) ? 1.0 : 0.5;
    const QColor mode = modeColour();

    Glow glow;
    // Outside the connected state the glow is transparent and has no spread, so nothing shines
    // around the ring.
    glow.colour = connected ? mode : QColor(Qt::transparent);
    glow.blur = 30;
    glow.spread = connected ? 70 : 0;
    glow_->setGlow(glow);
    glow_->setFillColour(Qt::transparent);
    // The member is declared as a plain QWidget because the backdrop class is local to this
    // source. Only buildConnectArea assigns it, which is what makes the cast valid.
    static_cast<RingBackdrop*>(ringBackground_)
        ->setColour(glow_->hasFocus() ? currentAppTheme().dialogBackground
                                      : colours.ringBackground);

    ConnectRingLook look;
    look.colour = mode;
    // Only the ring's copy gets the alpha; the glow and the fallback icon use the plain mode
    // colour, and the picture fades through its own effect further down.
    look.colour.setAlphaF(opacity);
    look.size = second ? 144 : 140;
    look.ringWidth = second ? 6 : 10;
    // The bottom inset equals the ring width: 6 pixels for the second brand, 10 for the first.
    look.pictureInset = QMargins(0, 0, 0, int(look.ringWidth));
    look.segmentCount = connected ? 30 : 12;
    look.spinning = moving;
    // Disconnecting spins as connecting does, but the other way round.
    look.reverse = key == home_status::disconnecting;
    ring_->setLook(look);

    // The picture: the connection asset of the brand and mode, else the power icon.
    const std::optional<QString>& path = state_->connectionPicture();
    // Builds a new picture only when the path changed, so an ordinary refresh does not load it
    // again. The null test covers the first run, when an absent path equals the initial value of
    // pictureShown_ and would look unchanged.
    if (!picture_ || pictureShown_ != path) {
        pictureShown_ = path;
        AsyncAssetImageOptions options;
        options.width = 80;
        options.height = 80;
        options.fallback = new MaterialIconView(kPictureFallback, 80, mode);
        // The builder expects a task, so the known path is wrapped in one. It goes in as a
        // parameter, which the coroutine copies into its frame; a capture would die with the
        // temporary lambda.
        QCoro::Task<std::optional<QString>> known =
            [](std::optional<QString> value) -> QCoro::Task<std::optional<QString>> {
            co_return value;
        }(path);
        picture_ = buildAsyncAssetImage(std::move(known), options);
        picture_->setObjectName(QStringLiteral("connectionPicture"));
        ring_->setPicture(picture_);
    }
    // The mode can change while the path stays the same, so a fallback icon that is already there
    // is recoloured here.
    if (auto* fallback = picture_->findChild<MaterialIconView*>())
        fallback->setColour(mode);
    // Full opacity draws the picture as it is: an effect that changes nothing still re-renders
    // it through an offscreen pass on every ring step.
    if (opacity < 1.0) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(picture_->graphicsEffect());
        // A picture made just above has no effect yet, while one kept from earlier reuses its own.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(picture_);
            picture_->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    } else if (picture_->graphicsEffect()) {
        // Passing null makes Qt delete the effect, so none is left over.
        picture_->setGraphicsEffect(nullptr);
    }

    status_->setText(translate(key));
    status_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 16px;")
                               .arg(colours.statusText.name()));
    unverified_->setVisible(state_->showsInternetUnverified());

    refreshSignIn();
    refreshFooter();
}

// The button is hidden only from signed-in users. Someone with a user record who is not signed in
// still sees it, with the filled person icon; with no record or no user model it is the outline.
void HomePage::refreshSignIn() {
    UserModel* users = userModelOf();
    const bool signedIn = users && users->isSignedIn();
    signIn_->setVisible(!signedIn);
    const bool hasRecord = users && users->user().has_value();
    signIn_->setCodePoint(hasRecord ? icons::kPerson : icons::kPersonOutline);
}

// Chooses the footer ad, then keeps, replaces or removes its view. With no new pick there are
// three outcomes: the slot is not on screen and the ad is dropped; it is on screen and the present
// ad stays; it is on screen but this page holds no ad, so it tries again later.
void HomePage::refreshFooter() {
    auto content = homeContent();
    std::optional<Json> picked = content ? content->pickAdForSlot(kFooterSlot) : std::nullopt;
    if (!picked) {
        if (!content || !content->isAdSlotOnScreen(kFooterSlot)) {
            footerAd_.reset();
        } else if (!footerAd_) {
            // Half a second later the slot may be free. The page is the timer's context, so the
            // call is dropped if the page is destroyed first.
            QTimer::singleShot(500, this, &HomePage::refreshFooter);
            return;
        }
    } else {
        // While another screen covers the page a pick is discarded, which leads to the clearing
        // below. The subscription made in showEvent refreshes again once the page is back on top.
        footerAd_ = routeOnTop_ ? picked : std::nullopt;
    }
    // A view can be kept only if the new ad belongs in the same place; a change between inline and
    // anchored needs a new view, even if the ad is otherwise the same.
    const bool anchored = footerAd_ && isAnchoredAd(*footerAd_);
    // The view that shows the footer now takes the new build's pick, so its countdown and its
    // hold on the slot go on while the ad stays the same.
    if (footerAd_ && content && footerView_ && anchored == footerAnchored_ &&
        content->updateAdView(footerView_, *footerAd_))
        return;
    auto clear = [](QWidget* holder) {
        deleteLayoutItemsLater(holder->layout());
        holder->hide();
    };
    // Both holders are emptied, since the next ad may go into the other one.
    clear(inlineFooter_);
    clear(anchoredFooter_);
    footerView_ = nullptr;
    footerSpacer_->setFixedHeight(0);
    if (!footerAd_ || !content)
        return;
    QPointer<HomePage> self(this);
    // The ad view can call back into the page, and the guarded pointer turns that into nothing
    // once the page is gone.
    QWidget* view = content->buildAdView(*footerAd_, [self] {
        if (self)
            self->refresh();
    });
    if (!view)
        return;
    footerView_ = view;
    footerAnchored_ = anchored;
    if (anchored) {
        const QScreen* screen = this->screen();
        // At most 15 percent of the screen height and never above 90 pixels: a height of 500 gives
        // 75, a height of 1080 gives 162 and is cut to 90. Without a screen the limit is 90.
        const int limit = screen ? std::min(int(screen->size().height() * 0.15), 90) : 90;
        view->setMaximumHeight(limit);
        anchoredFooter_->layout()->addWidget(view);
        anchoredFooter_->show();
        // The band gets its height from the layout, which has not run yet at this point. The zero
        // timer waits for the event loop before copying that height to the spacer.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->footerSpacer_->setFixedHeight(self->anchoredFooter_->height());
        });
    } else {
        inlineFooter_->layout()->addWidget(view);
        inlineFooter_->show();
    }
}

// --- Reactions --------------------------------------------------------------------------------

void HomePage::onSignInPressed() {
    UserModel* users = userModelOf();
    const bool hasRecord = users && users->user().has_value();
    // The order of the tests matters: a missing user model also means no record, so the model is
    // read only when it exists. No time left leads to the guest offer, 90 seconds left to the
    // guest status.
    if (!hasRecord || users->remainingPlanTime() < std::chrono::seconds(1))
        detach(tesk::offerGuestMode(this, false));
    else
        detach(showGuestStatus(this));
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the page reappears, but the subscription, the tour and the
    // start-up notices belong to the first one only.
    if (firstFrameDone_)
        return;
    firstFrameDone_ = true;
    if (Navigator* nav = navigator()) {
        QPointer<HomePage> self(this);
        nav->routeObserver().subscribe(
            this,
            [self] {
                if (self) {
                    self->routeOnTop_ = false;
                    self->refreshFooter();
                }
            },
            [self] {
                if (self) {
                    self->routeOnTop_ = true;
                    self->refreshFooter();
                    // Back on top, for instance after the guided tours were reset.
                    if (auto content = homeContent())
                        content->showTourForPage(QStringLiteral("home"));
                }
            });
    }
    if (auto content = homeContent())
        content->showTourForPage(QStringLiteral("home"));
    // Lets the show event finish first, so the notices do not open from inside it.
    QTimer::singleShot(0, this, &HomePage::afterFirstFrame);
}

namespace {

// Awaits the notices and the update check one after another, so each starts only when the one
// before has finished. If the page goes during a notice, the rest is dropped, the update check
// included. Without a notice service the update check comes at once.
QCoro::Task<> runAfterFirstFrame(QPointer<HomePage> page) {
    if (auto notices = registry().get<HomeNotices>()) {
        co_await notices->showPlanExpiryNotice();
        if (!page)
            co_return;
        co_await notices->showHomeNotice(false);
        if (!page)
            co_return;
    }
    if (auto update = registry().get<UpdateCheck>())
        co_await update->checkForUpdate(false, false);
}

} // namespace

void HomePage::afterFirstFrame() {
    detach(runAfterFirstFrame(QPointer<HomePage>(this)));
}

// --- HomeView -------------------------------------------------------------------------------

bool HomePage::isMounted() const {
    // The flag covers the time inside the destructor. The tesk:: prefix reaches the free function,
    // which this member would otherwise hide.
    return !closing_ && tesk::isMounted(this);
}

bool HomePage::isHomeRouteCurrent() const {
    Navigator* nav = navigator();
    if (!nav || !isMounted())
        return false;
    const std::vector<QWidget*> screens = nav->screens();
    // The last entry is the screen on top. The page may be that screen itself or sit somewhere
    // inside it.
    return !screens.empty() && (screens.back() == this || screens.back()->isAncestorOf(this));
}

bool HomePage::usesSecondBrandTheme() const {
    return currentBrandTheme().isSecondBrand();
}

void HomePage::showConnectionFailedDialog() {
    const AppContext* context = state_ ? state_->appContext() : nullptr;
    tesk::showConnectionFailedDialog(this, context && context->localProxyPortTaken());
}

void HomePage::showNodeFailedDialog() {
    // Stays empty when there is no node model or nothing is selected, and the dialog is then told
    // of no tier.
    std::optional<QString> tier;
    if (auto nodes = registry().get<NodesModel>(); nodes && nodes->selection())
        tier = nodes->selection()->type;
    detach(tesk::showNodeFailedDialog(this, std::move(tier)));
}

QCoro::Task<> HomePage::showPlanExpiredDialog(bool signedIn) {
    // The page may be destroyed while the dialog waits for an answer; the guard is taken before
    // the wait and tested after it.
    QPointer<HomePage> self(this);
    const DialogResult answer = co_await showDialog(buildPlanExpiredDialog(signedIn));
    if (self)
        openStoreOrShare(self, answer);
}

QCoro::Task<> HomePage::showNoLocationDialog(std::optional<QString> accessType) {
    // Hands on the dialog's own task without awaiting it here, so the caller's await covers the
    // dialog directly.
    return tesk::showNoLocationDialog(this, std::move(accessType));
}

void HomePage::offerGuestMode(bool connectAfter) {
    detach(tesk::offerGuestMode(this, connectAfter));
}

void HomePage::showAccountRequiredSheet() {
    detach(tesk::showAccountRequiredSheet(this));
}

void HomePage::openTopSitesAfterConnect() {
    // The service is optional: if none is registered, connecting opens nothing further.
    if (auto sites = registry().get<TopSitesAfterConnect>())
        sites->showTopSites();
}

void HomePage::showHomeNotice(bool changedText) {
    if (auto notices = registry().get<HomeNotices>())
        detach(notices->showHomeNotice(changedText));
}

// --- GuestOfferHome ----------------------------------------------------------------------------

bool HomePage::guestBusy() const {
    return guestBusy_;
}

void HomePage::setGuestBusy(bool busy) {
    guestBusy_ = busy;
}

// Runs the inherited reload first and then picks a region from the reloaded nodes. The shared
// pointer is held across both waits, so the model outlives them; without a model neither step
// runs.
QCoro::Task<> HomePage::reloadNodesForGuest() {
    auto nodes = registry().get<NodesModel>();
    if (!nodes)
        co_return;
    // The class name in front selects the inherited version; a plain call would enter this
    // override again without end.
    co_await GuestOfferHome::reloadNodesForGuest();
    co_await pickFreeRegionAfterGuestSignIn(nodes.get());
}

} // namespace tesk
