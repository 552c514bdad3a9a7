/*
 * Shows the top-sites screen, as a page on the navigator or as a sheet in a dialog after a
 * connect. The state lives in fields, and rebuild() throws the rows away and makes them anew from
 * it; loading, new remote contents, ad changes, the check boxes and a chosen category all lead
 * there. The ad's view sits outside the rebuilt part. In the sheet a one-second timer counts down
 * and closes it unless the user has asked it to stay open.
 */
#include "content/screens/top_sites_page.h"

#include "content/ad_registry.h"
#include "content/locale_contents.h"
#include "content/screens/top_site_views.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/preference_store.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "core/stored_keys.h"
#include "ui/app_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/home_content.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/layout_items.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/painters.h"
#include "ui/retranslation.h"
#include "ui/wrapped_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr int kButtonMinimumHeight = 35;
constexpr int kCountdownSeconds = 30;
constexpr char kHeaderSlot[] = "top_sites_header";
constexpr auto kAdRetry = std::chrono::milliseconds(500);

PageScaffoldFields topSitesFields(QWidget* body, bool sheet) {
    PageScaffoldFields fields;
    fields.pageBody = body;
    fields.titleKey = QStringLiteral("top_sites");
    // A sheet is no screen of the stack: going back from it would leave the home screen. It has
    // a close button of its own, in sight at once (a click above it or Escape close it too, but
    // nothing on screen tells so), so that nothing stands between the user and the home screen.
    fields.automaticallyImplyLeading = !sheet;
    if (sheet) {
        auto* close = new IconButton(icons::kClose, 24, currentAppTheme().text);
        close->setObjectName(QStringLiteral("topSitesClose"));
        close->setCursor(Qt::PointingHandCursor);
        fields.leading = close;
    }
    return fields;
}

// Without a registered analytics service the change just goes unlogged. The call is detached, so
// the switch does not wait for it.
void logSwitch(const char* name, bool value) {
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(QString::fromLatin1(name), Json{{"value", value}}));
}

// With no preference store the choice lasts only as long as the page.
void store(const StoredKey& key, bool value) {
    if (auto preferences = currentPreferences())
        detach(preferences->setPreference(key, value));
}

// Outlined in the accent; a long label wraps inside the button.
QPushButton* outlinedButton(const QString& name, const QString& text) {
    const QColor accent = currentAppTheme().primary;
    ButtonStyle style;
    style.background = Qt::transparent;
    style.foreground = accent;
    style.focusedBackground = QColor(accent.red(), accent.green(), accent.blue(), 0x1F);
    style.focusedForeground = accent;
    // The border is given for the focused and disabled states as well, so the outline looks the
    // same in all three.
    style.border = {accent, 1};
    style.focusedBorder = {accent, 1};
    style.disabledBorder = {accent, 1};
    style.shape = ButtonShape::rounded(4);
    style.padding = QMargins(12, 0, 12, 0);
    style.minimumHeight = kButtonMinimumHeight;
    auto* button = new StyledButton(literalButtonText(text), style);
    button->setObjectName(name);
    return button;
}

// A check box whose label wraps within the row instead of widening the screen.
class WrappingCheckBox : public QCheckBox {
public:
    explicit WrappingCheckBox(const QString& text) : QCheckBox(text) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // QCheckBox itself would ask for the whole label's width. Asking for the indicator and about
    // four characters lets a layout narrow the box, and heightForWidth then supplies the extra
    // lines.
    QSize minimumSizeHint() const override {
        return {indicatorRoom() + fontMetrics().averageCharWidth() * 4,
                QCheckBox::minimumSizeHint().height()};
    }
    bool hasHeightForWidth() const override { return true; }
    // Keeps the one-line height while the label fits beside the indicator. Otherwise the wrapped
    // text's height grows by whatever the one-line form has beyond its font height: with a hint of
    // 20, a font height of 15 and 30 for two lines that is 30 + 20 - 15 = 35.
    int heightForWidth(int width) const override {
        const int oneLine = QCheckBox::sizeHint().height();
        const int room = width - indicatorRoom();
        if (fontMetrics().horizontalAdvance(shownButtonText(text())) <= room)
            return oneLine;
        return std::max(oneLine, wrappedTextHeight(font(), shownButtonText(text()), room) +
                                     oneLine - fontMetrics().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style would draw the label on one line, so it is given none and paints just the
        // indicator; the text is drawn wrapped into the contents rectangle below.
        option.text.clear();
        painter.drawControl(QStyle::CE_CheckBox, option);
        const QRect room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        painter.setPen(palette().color(QPalette::WindowText));
        drawWrappedText(painter, room.adjusted(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        shownButtonText(text()));
    }
    // The wrapped lines take taps like the first one.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    int indicatorRoom() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
               style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    }
};

QCheckBox* switchBox(const QString& name, const QString& text, bool checked) {
    auto* box = new WrappingCheckBox(literalButtonText(text));
    box->setObjectName(name);
    box->setChecked(checked);
    box->setCursor(Qt::PointingHandCursor);
    // The box is drawn in the text colour so it stands out on both brands' backgrounds; a ticked
    // one is filled with the accent.
    const AppTheme& theme = currentAppTheme();
    box->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border-radius: 3px;"
                       " border: 2px solid %1; background: transparent; }"
                       " QCheckBox::indicator:checked { background: %2; border-color: %2; }")
            .arg(cssColour(theme.text), cssColour(theme.primary)));
    return box;
}

// A row of the body with the margins the screen gives its rows.
QHBoxLayout* bodyRow(QVBoxLayout* into, QMargins margins) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margins);
    into->addLayout(row);
    return row;
}

} // namespace

// The order matters: layouts and preferences first, then the countdown, the connections, and
// load() last. QCoro tasks start at once, so load() already runs rebuild() inside this constructor
// and needs layout_, adHolder_ and the switch values in place.
TopSitesPage::TopSitesPage(TopSitesRouteArgs args, QWidget* parent)
    : PageScaffold(topSitesFields(new QWidget, args.openedAfterConnect), parent), args_(args) {
    setObjectName(QStringLiteral("topSitesPage"));
    column_ = pageBody();
    column_->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(column_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    outer->addWidget(content, 1);
    // The ad stays out of the rebuilt part, so a rebuild that keeps the ad keeps its view (and
    // its countdown).
    adHolder_ = new QWidget;
    adHolder_->setObjectName(QStringLiteral("topSitesAd"));
    adHolder_->setAttribute(Qt::WA_TranslucentBackground);
    auto* margin = new QVBoxLayout(adHolder_);
    margin->setContentsMargins(8, 8, 8, 8);
    adHolder_->hide();
    outer->addWidget(adHolder_);

    if (auto preferences = currentPreferences()) {
        // A preference that was never stored counts as showing on connect, and as not staying
        // open. Staying open is read for the sheet only, since the page does not offer that box.
        showOnConnect_ = preferences->getBoolPreference(keys::showSitesOnConnect).value_or(true);
        if (args_.openedAfterConnect) {
            stayOpen_ = preferences->getBoolPreference(keys::sitesStayOpen).value_or(false);
        }
    }
    if (args_.openedAfterConnect && !stayOpen_)
        startCountdown();
    if (auto* close = findChild<IconButton*>(QStringLiteral("topSitesClose"))) {
        connect(close, &IconButton::clicked, this, &TopSitesPage::closeSelf);
        showTranslated(close, [close] { close->setToolTip(translate(QStringLiteral("close"))); });
    }

    connect(&localeContentsNotifier(), &LocaleContentsNotifier::loaded, this,
            [this] { rebuild(); });
    connect(&adRegistry(), &AdRegistry::changed, this, [this] { rebuild(); });
    showTranslated(this, [this] { rebuild(); });
    detach(resolveMoreLink(QPointer<TopSitesPage>(this)));
    detach(load(QPointer<TopSitesPage>(this), false));
}

// The timer, not count_, tells whether a countdown runs, because count_ keeps its last value after
// a stop.
std::optional<int> TopSitesPage::countdown() const {
    if (!countdownTimer_)
        return std::nullopt;
    return count_;
}

// Works through a guarded pointer instead of this, because the page can be destroyed while the
// coroutine waits; the pointer is then null and nothing more is touched. rebuild() runs twice,
// once to show the progress line and once to show what has arrived.
QCoro::Task<> TopSitesPage::load(QPointer<TopSitesPage> self, bool force) {
    if (!self)
        co_return;
    self->loading_ = true;
    self->rebuild();
    co_await localeModelOf(self)->loadTopSites(force);
    if (!self)
        co_return;
    self->loading_ = false;
    self->rebuild();
}

QCoro::Task<> TopSitesPage::resolveMoreLink(QPointer<TopSitesPage> self) {
    // The button for more sites appears only after this check says the link can be opened;
    // otherwise nothing changes and no rebuild is needed.
    const bool openable = co_await canOpenConfiguredLink("top_sites");
    if (!self || !openable)
        co_return;
    self->moreAvailable_ = true;
    self->rebuild();
}

// None counts as false. The timer is switched before the rebuild, so that the new seconds label is
// filled from the right state: empty when staying open, 30 after unticking, since the countdown
// starts afresh.
void TopSitesPage::setSitesStayOpen(std::optional<bool> value) {
    stayOpen_ = value.value_or(false);
    if (stayOpen_)
        stopCountdown();
    else
        startCountdown();
    rebuild();
    store(keys::sitesStayOpen, stayOpen_);
    logSwitch("sites_stay_open", stayOpen_);
}

// Stores the opposite of what it is given, so callers pass the present value to flip it: true
// turns showing off, false turns it on, and none counts as true.
void TopSitesPage::setShowSitesOnConnect(std::optional<bool> value) {
    showOnConnect_ = !value.value_or(true);
    rebuild();
    store(keys::showSitesOnConnect, showOnConnect_);
    logSwitch("show_sites_on_connect", showOnConnect_);
}

void TopSitesPage::startCountdown() {
    count_ = kCountdownSeconds;
    // A countdown already running is ended first, so that two timers do not share one counter.
    stopCountdown();
    countdownTimer_ = new QTimer(this);
    countdownTimer_->setInterval(std::chrono::seconds(1));
    connect(countdownTimer_, &QTimer::timeout, this, &TopSitesPage::tick);
    countdownTimer_->start();
}

void TopSitesPage::stopCountdown() {
    if (!countdownTimer_)
        return;
    countdownTimer_->stop();
    // deleteLater, because tick() gets here from the timer's own timeout signal. The pointer is
    // cleared before the text is updated, as updateCountdownText empties the label only when it
    // finds no timer.
    countdownTimer_->deleteLater();
    countdownTimer_ = nullptr;
    updateCountdownText();
}

// Closes one tick after the count has reached 0, so 0 stays in sight for a second: from 30, thirty
// ticks lead to 0 and the thirty-first closes. The timer is stopped first, so no later tick tries
// to close again.
void TopSitesPage::tick() {
    if (!countdownTimer_)
        return;
    if (count_ > 0) {
        --count_;
        updateCountdownText();
        return;
    }
    stopCountdown();
    closeSelf();
}

void TopSitesPage::updateCountdownText() {
    if (!secondsLabel_)
        return;
    if (!countdownTimer_) {
        secondsLabel_->clear();
        return;
    }
    secondsLabel_->setText(
        translate(QStringLiteral("seconds_till_dismiss"), std::nullopt,
                  {{QStringLiteral("seconds"), QString::number(count_)},
                   {QStringLiteral("second_unit"), translate(QStringLiteral("second_unit"))}}));
}

// Tries the dialog first, as the sheet is no screen of the navigator. As a screen the page leaves
// only when it is on top; without that check pop() would take away the screen lying over it.
void TopSitesPage::closeSelf() {
    if (closeDialogOf(this))
        return;
    Navigator* nav = navigator();
    if (!nav || !nav->canPop())
        return;
    const std::vector<QWidget*> screens = nav->screens();
    if (!screens.empty() && screens.back() == this)
        nav->pop();
}

void TopSitesPage::rebuild() {
    // Old views go after the current event: a tap on one of them may be what brought us here.
    deleteLayoutItemsLater(layout_);
    auto* progress = new LinearProgressIndicator(currentAppTheme().primary);
    progress->setObjectName(QStringLiteral("topSitesProgress"));
    progress->setFixedHeight(4);
    // The line keeps its place while hidden, so the rows do not jump when a load ends.
    QSizePolicy keep = progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(keep);
    layout_->addWidget(progress);
    // Shown only once the layout has given it a parent; a widget shown without one would open as a
    // window of its own.
    progress->setVisible(loading_);

    addSwitchRows();
    const Json categories = localeModelOf(this)->currentTopSiteCategories();
    if (categories.empty()) {
        // While a load runs, an empty result is not yet an answer, so the text and the refresh
        // button wait for its end.
        if (!loading_) {
            auto* label = new QLabel(translate(QStringLiteral("empty_content")));
            label->setObjectName(QStringLiteral("topSitesEmpty"));
            // Translations come with the remote texts too.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            layout_->addSpacing(20);
            layout_->addWidget(label);
            layout_->addSpacing(20);
            QPushButton* refresh = outlinedButton(QStringLiteral("topSitesRefresh"),
                                                  translate(QStringLiteral("refresh")));
            connect(refresh, &QPushButton::clicked, this,
                    [this] { detach(load(QPointer<TopSitesPage>(this), true)); });
            layout_->addWidget(refresh, 0, Qt::AlignHCenter);
        }
        layout_->addStretch(1);
    } else {
        addSites(categories);
    }
    addHeaderAd();
}

void TopSitesPage::addSwitchRows() {
    QHBoxLayout* first = bodyRow(layout_, QMargins(8, 8, 8, 8));
    const QString labelKey = args_.openedAfterConnect
                                 ? QStringLiteral("not_show_sites_again")
                                 : QStringLiteral("not_show_sites_again_on_connect");
    // Ticked means "do not open after a connect"; a tick hands on the current value, which
    // toggles it.
    QCheckBox* showBox =
        switchBox(QStringLiteral("topSitesShowOnConnect"), translate(labelKey), !showOnConnect_);
    // Unlike toggled, clicked is not emitted by setChecked, so only an actual click changes the
    // stored choice.
    connect(showBox, &QCheckBox::clicked, this, [this] { setShowSitesOnConnect(showOnConnect_); });
    first->addWidget(showBox);
    first->addStretch(1);
    const QString more = translate(QStringLiteral("top_sites_more"));
    if (moreAvailable_ && !more.isEmpty()) {
        QPushButton* button = outlinedButton(QStringLiteral("topSitesMore"), more);
        connect(button, &QPushButton::clicked, this, [] {
            OpenLinkOptions options;
            options.eventName = QStringLiteral("launch_url_top_site_more");
            // The link is read at the click, so a remote value that changed since the build
            // counts.
            detach(openLinkOrRoute(remoteConfigValue("top_sites").value_or(QString()),
                                   std::move(options)));
        });
        first->addWidget(button);
    }
    // The page form ends here: it starts with no countdown, so it needs neither a box to hold it
    // nor a seconds label.
    if (!args_.openedAfterConnect)
        return;
    QHBoxLayout* second = bodyRow(layout_, QMargins(8, 0, 8, 8));
    QCheckBox* stayBox = switchBox(QStringLiteral("topSitesStayOpen"),
                                   translate(QStringLiteral("stay_open")), stayOpen_);
    connect(stayBox, &QCheckBox::clicked, this, [this] { setSitesStayOpen(!stayOpen_); });
    second->addWidget(stayBox);
    second->addStretch(1);
    auto* seconds = new QLabel;
    seconds->setObjectName(QStringLiteral("topSitesSeconds"));
    seconds->setTextFormat(Qt::PlainText);
    second->addWidget(seconds);
    // The previous build's label is on its way out, so ticks must write to this one. The call
    // below fills it without waiting for the next tick.
    secondsLabel_ = seconds;
    updateCountdownText();
}

void TopSitesPage::addSites(const Json& categories) {
    auto* split = new QWidget;
    split->setObjectName(QStringLiteral("topSitesSplit"));
    split->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(split);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(0);

    QStringList names;
    // The iterator is needed for key(); a range-based loop over the JSON object would yield only
    // the values.
    for (auto it = categories.begin(); it != categories.end(); ++it)
        names << fromStd(it.key());
    auto* list = new TopSiteCategoryList(names, selected_);
    connect(list, &TopSiteCategoryList::categoryChosen, this, [this](const QString& name) {
        selected_ = name;
        rebuild();
    });
    categoryList_ = list;
    row->addWidget(list);

    QScrollArea* area = transparentPageScroll();
    area->setObjectName(QStringLiteral("topSitesScroll"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("topSitesCategory"));
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(0);
    // A selected category that the data lacks, or one that is no array, leaves the right side
    // blank, with the list still there to choose from.
    const auto found = categories.find(toStd(selected_));
    if (found != categories.end() && found->is_array()) {
        if (selected_ == QLatin1String("featured")) {
            column->setContentsMargins(8, 0, 8, 16);
            column->addWidget(new FeaturedSitesGrid(*found));
        } else {
            column->setContentsMargins(5, 0, 5, 0);
            for (const Json& entry : *found)
                column->addWidget(new TopSiteCard(entry));
        }
    }
    column->addStretch(1);
    area->setWidget(content);
    content->setAutoFillBackground(false);
    row->addWidget(area, 1);
    layout_->addWidget(split, 1);
    rescanScrollAreas();
    // The new list has no width limit yet, and a rebuild alone does not resize the page, which
    // would otherwise set one.
    fitCategoryList();
}

void TopSitesPage::addHeaderAd() {
    auto content = registry().get<HomeContent>();
    const QString slot = QString::fromLatin1(kHeaderSlot);
    std::optional<Json> picked = content ? content->pickAdForSlot(slot) : std::nullopt;
    // A fresh pick replaces the held ad. Without one the ad is dropped if the slot is not on
    // screen, and kept if it is. With the slot on screen and nothing held, a rebuild after 500 ms
    // asks again, until one of the other cases applies.
    if (picked) {
        headerAd_ = std::move(picked);
    } else if (!content || !content->isAdSlotOnScreen(slot)) {
        headerAd_.reset();
    } else if (!headerAd_) {
        QTimer::singleShot(kAdRetry, this, [this] { rebuild(); });
    }
    // A view that can take the ad in place is left alone. content is not null when headerAd_ is
    // set, because the branch above clears the ad if there is no content.
    if (headerAd_ && adView_ && content->updateAdView(adView_, *headerAd_))
        return;
    if (adView_) {
        adView_->hide();
        adView_->deleteLater();
        adView_ = nullptr;
    }
    // Hidden until there is a view again, so that the holder's margins take no room without an ad.
    adHolder_->hide();
    if (!headerAd_)
        return;
    // The callback could run after the page is gone, hence the guarded pointer instead of this.
    QPointer<TopSitesPage> self(this);
    QWidget* view = content->buildAdView(*headerAd_, [self] {
        if (self)
            self->rebuild();
    });
    if (!view)
        return;
    adView_ = view;
    adHolder_->layout()->addWidget(view);
    adHolder_->show();
}

// For a body 400 wide the limit is 100; for 200 a quarter would be 50, so 67 holds. That is also
// the list's own minimum width, which the limit must not undercut.
void TopSitesPage::fitCategoryList() {
    // A quarter of the width the list is given, but never narrower than its shortest form.
    if (categoryList_)
        categoryList_->setMaximumWidth(std::max(67, column_->width() / 4));
}

void TopSitesPage::resizeEvent(QResizeEvent* event) {
    PageScaffold::resizeEvent(event);
    fitCategoryList();
}

namespace {

// The sheet takes all the height the dialog layer gives it.
class SheetFrame : public QWidget {
public:
    SheetFrame() {
        setObjectName(QStringLiteral("topSitesSheet"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TopSitesPage(TopSitesRouteArgs{true}));
    }
    bool hasHeightForWidth() const override { return true; }
    // QWIDGETSIZE_MAX is the largest height Qt gives a widget, so the room on offer is what sets
    // the limit.
    int heightForWidth(int) const override { return QWIDGETSIZE_MAX; }
};

} // namespace

// Finishes when showDialog does. The page inside closes itself through closeDialogOf, by its
// button or when the countdown runs out.
QCoro::Task<> showTopSitesSheet() {
    DialogOptions options;
    options.alignment = Qt::AlignBottom;
    // The home screen's bar stays in sight above the sheet.
    options.insets = QMargins(0, 60, 0, 0);
    co_await showDialog(new SheetFrame, options);
}

} // namespace tesk
