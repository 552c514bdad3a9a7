/*
 * Shows the nodes by tier: a row of tabs drives a stack of NodeTierLists, with a notice band above
 * and a country button among the actions. The constructor builds the fixed widgets and connects
 * the change signals, while rebuildTabs() makes the tabs and lists. Changes of the nodes, the
 * user, the country or the remote configuration all reach onDependenciesChanged(), which reloads
 * the nodes if the country moved and then redraws through rebuild(). The entries of tabs_ and
 * lists_ and the pages of stack_ run in parallel, so current_ names the same tier in all three.
 * Work that waits holds the page by QPointer, since the page can close meanwhile.
 */
#include "connection/screens/nodes_page.h"

#include "account/user_model.h"
#include "account/user_tier.h"
#include "api/api_client.h"
#include "api/refresh_bookkeeping.h"
#include "api/remote_config.h"
#include "connection/country_state.h"
#include "connection/nodes_model.h"
#include "connection/screens/node_tier_list.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"
#include "ui/button_text.h"
#include "ui/country_names.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/home_content.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/link_opening.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"
#include "ui/painters.h"
#include "ui/retranslation.h"
#include "ui/ticker_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// One limit for the configuration refresh and for both places that load the nodes.
constexpr auto kMaxAge = 60s;
const QColor kLoadingBlue = QColor::fromRgba(0xFF40C4FF);
const QColor kNoticeBackground = QColor(255, 255, 255, 0x3D);

// The tier texts double as keys of the model's node maps and as the tier handed to a NodeTierList,
// so they come from userTierText() rather than from literals.
const QString kFree = userTierText(UserTier::Free);
const QString kFreeSignup = userTierText(UserTier::FreeSignup);
// Looked up in the client's loading flags and compared with the key the loading notifier sends, so
// all of them must use this spelling.
const QString kNodeListKey = QStringLiteral("node_list");

// The notice band: taps open its link.
class NoticeBar : public QWidget {
public:
    NoticeBar(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("noticeBar"));
        setFixedHeight(42);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kNoticeBackground);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the band does nothing, so a press can be called off by dragging away.
        if (rect().contains(event->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// Gives an empty code when no country state is registered; the page still opens, and the country
// dialog has its own wording for that case.
QString defaultCountryCode() {
    if (auto country = registry().get<CountryState>())
        return country->countryCode();
    return {};
}

} // namespace

// --- NodesPage --------------------------------------------------------------------------------

NodesPage::NodesPage(NodesRouteArgs args, NodesPageParts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), initialTab_(args.tier) {
    setObjectName(QStringLiteral("nodesPage"));
    // The page does not own the two models: the QPointers turn null if a model is destroyed, and
    // either may be missing from the start, which is why later code tests them. The client is
    // shared and lives at least as long as the page holds it.
    if (!parts_.nodes)
        parts_.nodes = registry().get<NodesModel>().get();
    if (!parts_.users)
        parts_.users = userModelOf(this);
    if (!parts_.countryCode)
        parts_.countryCode = defaultCountryCode;
    if (!parts_.client)
        parts_.client = registry().get<ApiClient>();

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    noticeBar_ = new NoticeBar([this] { openNoticeLink(); }, body);
    auto* noticeLayout = new QHBoxLayout(noticeBar_);
    noticeLayout->setContentsMargins(20, 10, 20, 10);
    noticeText_ = new TickerText(QString(), noticeBar_);
    noticeText_->setObjectName(QStringLiteral("noticeText"));
    noticeLayout->addWidget(noticeText_);
    column->addWidget(noticeBar_);

    tabRow_ = new QWidget(body);
    tabRow_->setObjectName(QStringLiteral("tierTabs"));
    auto* tabLayout = new QHBoxLayout(tabRow_);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    column->addWidget(tabRow_);
    column->addSpacing(10);

    auto* listArea = new QWidget(body);
    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // Left out of listLayout, so it takes no room from the lists; updateLoadingBar() places it by
    // hand.
    loadingBar_ = new LinearProgressIndicator(kLoadingBlue, listArea);
    loadingBar_->setObjectName(QStringLiteral("nodeListLoading"));
    stack_ = new QStackedWidget(listArea);
    listLayout->addWidget(stack_);
    column->addWidget(listArea, 1);
    // Behind the lists, along the top edge of their area.
    loadingBar_->lower();
    loadingBar_->hide();

    countryButton_ = new IconButton(icons::kLocationOn, 24, currentBrandTheme().textColour());
    countryButton_->setObjectName(QStringLiteral("countryButton"));
    connect(countryButton_, &QAbstractButton::clicked, this, [this] { showCountryDialog(); });

    PageScaffoldFields fields;
    fields.pageBody = body;
    fields.titleKey = QStringLiteral("nodes_title");
    fields.actions = {countryButton_};
    scaffold_ = new PageScaffold(std::move(fields), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    connect(&loadingNotifier(), &LoadingNotifier::changed, this, [this](const QString& key) {
        if (key == kNodeListKey)
            updateLoadingBar();
    });
    // eventFilter() reads loadingBar_, so the filter goes in only once the bar exists.
    listArea->installEventFilter(this);

    if (parts_.nodes)
        connect(parts_.nodes, &NodesModel::changed, this, [this] { onDependenciesChanged(); });
    if (parts_.users)
        connect(parts_.users, &UserModel::changed, this, [this] { onDependenciesChanged(); });
    if (auto country = registry().get<CountryState>())
        connect(country.get(), &CountryState::changed, this, [this] { onDependenciesChanged(); });
    // The country button and the notice bar are the configuration's.
    connect(&remoteConfigNotifier(), &RemoteConfigNotifier::applied, this,
            [this] { onDependenciesChanged(); });

    // Both are set ahead of the first rebuild. The recorded country keeps that pass from looking
    // like a change of country and loading the nodes, and rebuildTabs() clamps current_ to the
    // tabs it has made.
    lastCountry_ = currentCountry();
    current_ = initialTab_;
    // The tier names and the region names follow the language.
    showTranslated(this, [this] { onDependenciesChanged(); });
    if (parts_.loadOnStart)
        start();
}

NodesPage::~NodesPage() = default;

void NodesPage::start() {
    // The pointers are parameters, not captures: a coroutine copies its parameters into its frame,
    // while this lambda object is gone as soon as start() returns.
    auto run = [](QPointer<NodesPage> page, QPointer<NodesModel> nodes) -> QCoro::Task<> {
        ConfigRefreshOptions options;
        options.maxAge = kMaxAge;
        co_await refreshRemoteConfig(options);
        // Either object may have been destroyed during the wait, so the pointers are tested again
        // after each co_await. The nodes load only after the configuration refresh has ended, and
        // the tour comes last, once the load is over.
        if (!page || !nodes)
            co_return;
        co_await nodes->loadNodes(kMaxAge);
        if (!page)
            co_return;
        if (auto content = registry().get<HomeContent>())
            content->showTourForPage(QStringLiteral("nodes"));
    };
    detach(run(QPointer<NodesPage>(this), parts_.nodes));
}

QString NodesPage::currentCountry() const {
    return parts_.countryCode ? parts_.countryCode() : QString();
}

void NodesPage::onDependenciesChanged() {
    const QString country = currentCountry();
    // Reloads only on a real move, for example from "US" to "DE"; other notifications just redraw.
    // The redraw does not wait for the load, whose result arrives through the model's changed
    // signal.
    if (lastCountry_ && *lastCountry_ != country && parts_.nodes)
        detach(parts_.nodes->loadNodes(kMaxAge));
    lastCountry_ = country;
    rebuild();
}

// True for a new user when the signup tier has enabled nodes. For an admin, disabled nodes in that
// tier are enough. Without a user or nodes model the plain free tier is used.
bool NodesPage::signupTierApplies() const {
    if (!parts_.users || !parts_.nodes || !parts_.users->isNewUser())
        return false;
    if (!parts_.nodes->enabledNodes().value(kFreeSignup).isEmpty())
        return true;
    return parts_.users->isAdmin() && !parts_.nodes->disabledNodes().value(kFreeSignup).isEmpty();
}

// Safe to repeat: existing tabs and lists are reused, and each part reads its current values
// again.
void NodesPage::rebuild() {
    rebuildTabs();
    updateCountryButton();
    updateNoticeBar();
    updateLoadingBar();
}

// Works out the wanted tabs first, then trims or extends the existing ones to that number, and
// last gives each its label and tier. A change of tier therefore needs no new widgets.
void NodesPage::rebuildTabs() {
    const bool signup = signupTierApplies();
    const bool admin = parts_.users && parts_.users->isAdmin();
    struct TabSpec {
        QString tier;
        QStringList labelKeys;
    };
    // The first tab holds whichever free tier applies to the user, and an admin's extra tab holds
    // the other one. With signup true an admin gets FreeSignup, Regular, Vip, Free; with signup
    // false, Free and FreeSignup trade places. Several label keys are alternatives for
    // translateFirst(), in order of preference.
    QList<TabSpec> specs = {
        {signup ? kFreeSignup : kFree,
         signup ? QStringList{QStringLiteral("node_free_signup"), QStringLiteral("node_free")}
                : QStringList{QStringLiteral("node_free")}},
        {userTierText(UserTier::Regular), {QStringLiteral("node_vip")}},
        {userTierText(UserTier::Vip), {QStringLiteral("node_svip")}},
    };
    if (admin) {
        specs.append(
            {signup ? kFree : kFreeSignup,
             signup
                 ? QStringList{QStringLiteral("node_admin_free"), QStringLiteral("node_free")}
                 : QStringList{QStringLiteral("node_admin_free_signup"),
                               QStringLiteral("node_admin_free"),
                               QStringLiteral("node_free_signup"), QStringLiteral("node_free")}});
    }

    auto* tabLayout = static_cast<QHBoxLayout*>(tabRow_->layout());
    // Trimming from the end keeps the indexes caught by the remaining click handlers right. When a
    // user stops being an admin, four tabs become three and only index 3 goes. Tab, list and stack
    // page must go together, or the shared index would point at different tiers.
    while (tabs_.size() > specs.size()) {
        delete tabs_.takeLast();
        NodeTierList* list = lists_.takeLast();
        stack_->removeWidget(list);
        delete list;
    }
    while (tabs_.size() < specs.size()) {
        // The size before appending is the new tab's index, and the list added below gets the same
        // place in stack_.
        const int index = int(tabs_.size());
        auto* tab = new TierTab(tabRow_);
        tab->setObjectName(QStringLiteral("tierTab%1").arg(index));
        connect(tab, &QAbstractButton::clicked, this, [this, index] { setCurrentTab(index); });
        tabLayout->addWidget(tab, 1);
        tabs_.append(tab);
        auto* list = new NodeTierList(specs[index].tier, parts_.nodes, parts_.users, this, stack_);
        stack_->addWidget(list);
        lists_.append(list);
        // The line under the bar follows the new list's scrolling too.
        if (scaffold_)
            scaffold_->rescanScrollAreas();
    }
    const LocaleModel* locale = localeModelOf();
    for (int i = 0; i < specs.size(); ++i) {
        tabs_[i]->setText(literalButtonText(locale->translateFirst(specs[i].labelKeys)));
        // A list already on the right tier is refreshed, since the nodes or the user may have
        // changed; otherwise it is switched over. When signup starts to apply for a non-admin,
        // only list 0 goes through setTier().
        if (lists_[i]->tier() == specs[i].tier)
            lists_[i]->rebuild();
        else
            lists_[i]->setTier(specs[i].tier);
    }
    // Selects again after every rebuild, because the number of tabs may have dropped: with
    // current_ at 3 and three tabs left, the result is 2. A route argument out of range is brought
    // in the same way.
    setCurrentTab(std::clamp(current_, 0, int(specs.size()) - 1));
}

int NodesPage::tabCount() const {
    return int(tabs_.size());
}

int NodesPage::currentTab() const {
    return current_;
}

// An index without a tab is ignored and leaves the selection as it was. Button, stack and current_
// change together here.
void NodesPage::setCurrentTab(int index) {
    if (index < 0 || index >= tabs_.size())
        return;
    current_ = index;
    tabs_[index]->setChecked(true);
    stack_->setCurrentIndex(index);
    for (TierTab* tab : tabs_)
        tab->update();
}

// Null for an index out of range, as value() returns a default pointer; tierList() does the same.
TierTab* NodesPage::tab(int index) const {
    return tabs_.value(index);
}

QStringList NodesPage::tabLabels() const {
    QStringList labels;
    for (TierTab* tab : tabs_)
        labels << tab->text();
    return labels;
}

QStringList NodesPage::tabTiers() const {
    QStringList tiers;
    for (NodeTierList* list : lists_)
        tiers << list->tier();
    return tiers;
}

NodeTierList* NodesPage::tierList(int index) const {
    return lists_.value(index);
}

void NodesPage::updateCountryButton() {
    const QString country = currentCountry().toUpper();
    bool hidden = false;
    // Both sides are upper-cased and entries trimmed, so "us| de" hides the button for a country
    // given as "de". A missing setting hides nothing.
    const QStringList listed =
        remoteConfigValue("country_icon_hidden").value_or(QString()).toUpper().split(u'|');
    for (const QString& entry : listed) {
        const QString code = entry.trimmed();
        // An empty entry names no country, so it hides the button for nobody.
        if (!code.isEmpty() && (code == QLatin1String("ALL") || code == country))
            hidden = true;
    }
    countryButton_->setVisible(!hidden);
}

void NodesPage::updateNoticeBar() {
    const QString notice = remoteConfigValue("nodes_notice_bar").value_or(QString());
    noticeText_->setText(notice);
    // The colour is taken from the theme on each pass, so the next rebuild picks up a changed
    // brand theme.
    QPalette palette = noticeText_->palette();
    palette.setColor(QPalette::WindowText, currentBrandTheme().textColour());
    noticeText_->setPalette(palette);
    noticeBar_->setVisible(!notice.isEmpty());
}

void NodesPage::updateLoadingBar() {
    // With no client the bar stays hidden. The geometry is set even then, so the bar has the right
    // width when it next appears.
    const bool loading = parts_.client && parts_.client->loadingFlags.value(kNodeListKey);
    if (QWidget* area = loadingBar_->parentWidget())
        loadingBar_->setGeometry(0, 0, area->width(), loadingBar_->height());
    loadingBar_->setVisible(loading);
}

void NodesPage::openNoticeLink() {
    OpenLinkOptions options;
    options.eventName = QStringLiteral("launch_url_nodes_notice_bar");
    options.linkContext = this;
    // The link is read at the tap, so it is the one from the configuration now in force, not from
    // when the band was filled.
    detach(
        openLinkOrRoute(remoteConfigValue("nodes_notice_bar_link").value_or(QString()), options));
}

void NodesPage::showCountryDialog() {
    const QString country = currentCountry();
    auto* message = new QLabel;
    message->setObjectName(QStringLiteral("countryMessage"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::RichText);
    QFont font = message->font();
    font.setPixelSize(16);
    message->setFont(font);
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    message->setPalette(palette);
    // Runs again on a language change while the dialog is open. The country is the one read when
    // the dialog was opened.
    showTranslated(message, [message, country] {
        const LocaleModel* locale = localeModelOf();
        const QString text =
            country.isEmpty()
                ? locale->translateFirst({QStringLiteral("country_location_empty_msg"),
                                          QStringLiteral("country_location_msg")})
                : locale->translate(QStringLiteral("country_location_msg"));
        const QString name = QStringLiteral("<b>") + countryDisplayName(country).toHtmlEscaped() +
                             QStringLiteral("</b>");
        // The message is rich text, so the pieces around the placeholder are escaped before the
        // bold name is joined in. Escaping the finished text instead would show the bold tags as
        // characters. A text without the placeholder stays one piece and appears without the name.
        QStringList parts = text.split(QStringLiteral("{{country}}"));
        for (QString& part : parts)
            part = part.toHtmlEscaped();
        message->setText(parts.join(name));
    });

    ConfirmDialogFields fields;
    fields.content = {message};
    fields.showCancel = true;
    fields.confirmLabelColour = currentBrandTheme().accent();
    setTranslatedTexts(fields, [](ConfirmDialogFields& texts) {
        texts.title = translate(QStringLiteral("country_title"));
        texts.confirmLabel = translate(QStringLiteral("country_settings"));
    });
    auto ask = [](QPointer<NodesPage> page, ConfirmDialog* dialog) -> QCoro::Task<> {
        const DialogResult answer = co_await showDialog(dialog);
        // The answer may come after the page has closed; then there is nothing to navigate from.
        if (page && isConfirmed(answer))
            navigateTo(QStringLiteral("country"), page);
    };
    detach(ask(QPointer<NodesPage>(this), new ConfirmDialog(std::move(fields))));
}

bool NodesPage::eventFilter(QObject* watched, QEvent* event) {
    // The bar is in no layout, so its width has to follow the list area here. The event itself is
    // passed on.
    if (watched == loadingBar_->parentWidget() && event->type() == QEvent::Resize)
        updateLoadingBar();
    return QWidget::eventFilter(watched, event);
}

void NodesPage::changeEvent(QEvent* event) {
    // The base class handles the event first; then the tab labels are fetched in the new language.
    QWidget::changeEvent(event);
    if (isLanguageChange(event))
        rebuildTabs();
}

} // namespace tesk
