/*
 * Lets a signed-in user trade the current order in for another plan and pay the difference.
 * startUpgradePage() starts runContext(), which hands the shared state_ to the load; answers and
 * errors come back through Screen. A new plan or device count is written to state_, drawn by
 * refresh() and, with a dynamic price, priced again by the service. Payment runs from
 * openUpgradePayment() through the method list to onUpgradePayPressed() and runCheckout(), and is
 * refused while discountReady_ is false. refresh() derives texts and visibility from these fields,
 * so changing them calls for a refresh.
 */
#include "store/screens/plan_upgrade_page.h"

#include "account/screens/account_required_sheet.h"
#include "account/user_model.h"
#include "api/remote_config.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/flags.h"
#include "core/format.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/service_registry.h"
#include "store/access_model.h"
#include "store/checkout.h"
#include "store/payment_records.h"
#include "store/plan_texts.h"
#include "store/prices.h"
#include "store/screens/checkout_result.h"
#include "store/screens/device_stepper.h"
#include "store/screens/payment_method_list.h"
#include "store/screens/store_button_styles.h"
#include "store/screens/store_failure_dialog.h"
#include "store/store_failure.h"
#include "store/store_model.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"
#include "ui/painters.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// Hundredths: 10.00 in the currency.
constexpr qint64 kDefaultMinimumHundredths = 1000;
constexpr int kBadgeWidth = 30;
// The menu's icon size, the delegate's layout and the pixmaps made in loadBadges() share this size
// and the width above, so they stay in step when either changes.
constexpr int kBadgeIconSize = 28;
// How often a "buy" plan load already under way is looked at while the screen waits for it.
constexpr auto kPlansWaitStep = 50ms;
const QColor kVipOrange = QColor::fromRgba(0xFFF6814C);
// The one currency this page calculates in. total() and amountOf() both read it, so that
// difference() subtracts like from like.
const QString kRmb = QStringLiteral("rmb");

// Gives the form with alpha first that Qt style sheets read: kVipOrange becomes "#fff6814c".
QString hexOf(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// The size is in pixels. The colour is written into the style sheet when the label is made, so a
// later change of the brand colours does not reach it.
QLabel* styledLabel(int size, bool bold, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(hexOf(colour))
                             .arg(size)
                             .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    return label;
}

QColor brandColour() {
    return storeBrandColour(currentBrandTheme());
}

// Exactly 1 takes the singular key; 0 and 2 both take the plural one.
QString deviceText(qint64 link) {
    return translate(link == 1 ? QStringLiteral("plan_device")
                               : QStringLiteral("plan_device_plural"),
                     std::nullopt, {{QStringLiteral("count"), QString::number(link)}});
}

// A negative flow means unlimited data, while 0 is formatted as a size like other amounts.
QString dataText(qint64 flow) {
    const QString data =
        flow < 0 ? translate(QStringLiteral("unlimited")) : formatByteSize(double(flow));
    return translate(QStringLiteral("plan_data"), std::nullopt, {{QStringLiteral("data"), data}});
}

// A discount answer's price map, also when it travels as JSON text.
std::optional<double> amountOf(const Json& answer, const char* key) {
    // An answer that is no object or lacks the key gives no amount rather than zero, so the
    // trade-in line can show its not-applicable text.
    if (!answer.is_object() || !answer.contains(key))
        return std::nullopt;
    Json map = answer.at(key);
    // Text that does not parse becomes a null value, which fails the object test below and so ends
    // as no amount too.
    if (map.is_string()) {
        const std::optional<Json> parsed = parseJson(fromStd(map.get<std::string>()));
        map = parsed.value_or(Json());
    }
    return map.is_object() ? priceFromMap(map, kRmb) : std::nullopt;
}

// The shortest decimal form with at least one decimal place: 10 gives "10.0", 9.5 "9.5".
QString minimumText(qint64 hundredths) {
    // 1000 gives "10.00", which loses one zero and stops at "10.0" because the point now stands
    // before the last digit; 950 gives "9.50" and then "9.5".
    QString text = QString::number(double(hundredths) / 100, 'f', 2);
    while (text.endsWith(QLatin1Char('0')) && text.at(text.size() - 2) != QLatin1Char('.'))
        text.chop(1);
    return text;
}

// Plans are compared by id alone, so a plan fetched again with another price still counts as the
// chosen one. With no plan selected the answer is false.
bool samePlanId(const std::optional<Plan>& a, const Plan& b) {
    return a && a->id == b.id;
}

// The entries of the plan menu: the badge at the left, the text in at most two lines.
class PlanEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws both the entries of the open list and, called from UpgradePlanMenu::paintEvent(), the
    // closed menu. Text, badge and colour therefore come from the item's roles, which setPlans()
    // fills.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        // Only hovering gets a background; the chosen entry is told apart by the text colour that
        // setPlans() gives it.
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, QColor(128, 128, 128, 40));
        const QRect box = option.rect.adjusted(8, 4, -8, -4);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect badge(box.left(), box.center().y() - kBadgeIconSize / 2, kBadgeWidth,
                          kBadgeIconSize);
        icon.paint(painter, badge);
        const QRect textBox = box.adjusted(kBadgeWidth + 8, 0, 0, 0);
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->setFont(option.font);
        painter->drawText(
            textBox, Qt::AlignVCenter | Qt::TextWordWrap,
            twoLines(index.data(Qt::DisplayRole).toString(), option.fontMetrics, textBox.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Room for two lines or the badge, whichever is taller, plus the 4 pixels that paint()
        // takes off above and below. A line height of 18 gives 36 + 8 = 44; one of 12 gives 28 + 8
        // = 36.
        return {option.rect.width(), std::max(kBadgeIconSize, option.fontMetrics.height() * 2) + 8};
    }

    // The text broken into at most two lines, the second cut with an ellipsis.
    static QString twoLines(const QString& text, const QFontMetrics& metrics, int width) {
        // Text that fits stays on one line. Without any width there is nothing to measure against,
        // so the text is returned unbroken.
        if (width <= 0 || metrics.horizontalAdvance(text) <= width)
            return text;
        int cut = int(text.size());
        while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > width)
            --cut;
        // The search starts at the cut itself, so a space right after the last fitting character
        // counts. If "VIP Annual Plan" fits up to 10 characters, the space at index 10 gives "VIP
        // Annual" and "Plan". Without a usable space the word is broken where the room ends.
        const int space = int(text.lastIndexOf(QLatin1Char(' '), cut));
        if (space > 0)
            cut = space;
        return text.left(cut).trimmed() + QLatin1Char('\n') +
               metrics.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width);
    }
};

} // namespace

// Best plan first: VIP before regular, then the longer time_display, then the higher rmb. A VIP
// plan of 30 thus comes before a regular one of 365. Two plans equal in all three give false both
// ways round, which std::stable_sort needs.
bool compareUpgradePlans(const Plan& a, const Plan& b) {
    if (a.isVip() == b.isVip()) {
        if (a.time_display != b.time_display)
            return a.time_display > b.time_display;
        return a.rmb > b.rmb;
    }
    return a.isVip();
}

// Sorts the caller's list in place as a side effect, and the picks below rely on that order. An
// empty list gives no plan.
std::optional<Plan> pickDefaultUpgradePlan(QList<Plan>& plans, const std::optional<QString>& pid) {
    if (plans.isEmpty())
        return std::nullopt;
    std::stable_sort(plans.begin(), plans.end(), compareUpgradePlans);
    // Index 0 also stands for a pid that is missing or not in the list, so such a user is offered
    // the first plan of the sorted list.
    qsizetype current = 0;
    for (qsizetype index = 0; pid && index < plans.size(); ++index) {
        if (plans[index].pid == pid) {
            current = index;
            break;
        }
    }
    if (current > 0 && !plans[current].isVip()) {
        // A regular plan: the VIP plan of the same length, else the shortest longer one.
        const qint64 time = plans[current].time;
        qsizetype index = 0;
        for (; index < plans.size(); ++index) {
            const Plan& plan = plans[index];
            if (!plan.isVip() || plan.time_display < time)
                break;
            if (plan.time_display == time)
                return plan;
        }
        if (index == plans.size())
            return plans.first();
        return plans[std::max<qsizetype>(index - 1, 0)];
    }
    // One place nearer the front is the next step up: a current plan at index 2 leads to the one
    // at index 1. At index 0 there is nothing better, so the first plan itself is returned.
    return plans[std::max<qsizetype>(current - 1, 0)];
}

UpgradePlanMenu::UpgradePlanMenu(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("upgradePlanMenu"));
    setItemDelegate(new PlanEntryDelegate(this));
    setIconSize(QSize(kBadgeWidth, kBadgeIconSize));
    setMinimumHeight(56);
    // Long plan names are cut in the entries; they must not widen the screen.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    setFocusPolicy(Qt::StrongFocus);
    // activated reports what the user picks, even the entry that is already current, but not the
    // setCurrentIndex() in setPlans(). The index is used directly on plans_, so entries and plans_
    // must have the same order.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < plans_.size())
            emit planChosen(plans_[index]);
    });
    restyle();
}

// Builds one comma-separated line of name, devices and data; breaking it in two is left to the
// delegate, which knows the width.
QString UpgradePlanMenu::entryText(const Plan& plan) {
    return QStringList{planDisplayName(plan), deviceText(devicesPerPrice(plan)),
                       dataText(plan.flow)}
        .join(QStringLiteral(", "));
}

void UpgradePlanMenu::setBadges(const QPixmap& regular, const QPixmap& vip) {
    regularBadge_ = regular;
    vipBadge_ = vip;
    const int index = currentIndex();
    const std::optional<Plan> selected =
        index >= 0 && index < plans_.size() ? std::optional<Plan>(plans_[index]) : std::nullopt;
    const QList<Plan> plans = std::exchange(plans_, {});
    setPlans(plans, selected);
}

void UpgradePlanMenu::setPlans(const QList<Plan>& plans, const std::optional<Plan>& selected) {
    // Clearing and refilling the box moves the current index about; the block keeps those passing
    // changes from being announced.
    const QSignalBlocker quiet(this);
    // The entries are made again only for another list: a choice redraws while the menu still
    // reports it.
    QStringList ids;
    for (const Plan& plan : plans)
        ids << plan.id.value_or(QString());
    if (ids != planIds_ || count() != plans.size()) {
        planIds_ = ids;
        plans_ = plans;
        clear();
        for (const Plan& plan : plans_) {
            const bool vip = plan.isVip();
            const QPixmap& badge = vip ? vipBadge_ : regularBadge_;
            const QIcon icon = !badge.isNull()
                                   ? QIcon(badge)
                                   : materialIcon(vip ? icons::kBadgeVip : icons::kBadgeRegular,
                                                  kBadgeIconSize, vip ? kVipOrange : brandColour());
            addItem(icon, entryText(plan));
        }
    }
    // Taken over even when the entries stay, because plans with the same ids may carry new values
    // and planChosen hands out what is in plans_.
    plans_ = plans;
    const QColor others = currentBrandTheme().isSecondBrand() ? QColor(Qt::black) : Qt::white;
    // Stays -1 when the selected plan is not in the list or there is none; the closed menu is then
    // drawn as an empty frame.
    int selectedIndex = -1;
    for (int index = 0; index < plans_.size(); ++index) {
        const Plan& plan = plans_[index];
        const bool chosen = samePlanId(selected, plan);
        if (chosen)
            selectedIndex = index;
        // Set on each call, so that kept entries also follow a change of language.
        setItemText(index, entryText(plan));
        setItemData(index, chosen ? (plan.isVip() ? kVipOrange : brandColour()) : others,
                    Qt::ForegroundRole);
    }
    setCurrentIndex(selectedIndex);
    restyle();
}

// Feeds the border that restyle() draws on focus. The index is tested because the menu may have no
// current entry.
QColor UpgradePlanMenu::selectedColour() const {
    const int index = currentIndex();
    if (index >= 0 && index < plans_.size() && plans_[index].isVip())
        return kVipOrange;
    return brandColour();
}

// The border colour depends on the focus and on whether the chosen plan is VIP, so both focus
// handlers and setPlans() have to call this again.
void UpgradePlanMenu::restyle() {
    const BrandTheme& brand = currentBrandTheme();
    setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 6px;"
                                 " padding: 4px 8px; background: transparent; }"
                                 " QComboBox::drop-down { border: none; width: 24px; }"
                                 " QComboBox QAbstractItemView { background: %2; border: none; }")
                      .arg(hexOf(hasFocus() ? selectedColour() : QColor(Qt::gray)),
                           hexOf(brand.palette().card)));
}

void UpgradePlanMenu::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    restyle();
}

void UpgradePlanMenu::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    restyle();
}

void UpgradePlanMenu::paintEvent(QPaintEvent*) {
    // The style's frame and arrow, then the selected entry as the list draws it.
    QStylePainter painter(this);
    QStyleOptionComboBox frame;
    initStyleOption(&frame);
    frame.currentText.clear();
    frame.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, frame);
    const int index = currentIndex();
    if (index < 0)
        return;
    QStyleOptionViewItem option;
    option.initFrom(this);
    // Limits the entry to the edit field, so a long text does not run under the arrow.
    option.rect =
        style()->subControlRect(QStyle::CC_ComboBox, &frame, QStyle::SC_ComboBoxEditField, this);
    // initFrom() sets the hover state while the pointer is over the box, and the delegate would
    // then fill the closed menu like a hovered list entry.
    option.state &= ~QStyle::State_MouseOver;
    itemDelegate()->paint(&painter, option, model()->index(index, 0));
}

// What the two loads of the upgrade ask of the page. The loads hold it while they wait; once the
// page is gone it answers that the screen is no longer shown and does nothing.
class PlanUpgradePage::Screen : public UpgradeScreen {
public:
    explicit Screen(PlanUpgradePage* page) : page_(page) {}

    // A deleted page is never asked further. The tesk:: prefix is needed because this method's own
    // name hides the free function.
    bool isMounted() const override { return page_ && tesk::isMounted(page_); }
    void rebuild() override {
        if (page_)
            page_->refresh();
    }
    std::optional<Plan> pickDefaultPlan(const QList<Plan>&,
                                        const std::optional<QString>& pid) override {
        // The list is the page's own state; it is sorted in place so the menu shows that order.
        return page_ ? pickDefaultUpgradePlan(page_->state_->plans, pid) : std::nullopt;
    }
    void openPaymentPending(const PendingUpgradeRoute& route) override {
        if (page_)
            page_->openPaymentPending(route);
    }
    void discountLoaded(const Json& answer) override {
        if (page_)
            page_->applyUpgradeDiscount(answer);
    }
    // The flag passed on here and in discountFailed() records which load failed, and so decides
    // whether retryLoad() repeats the whole context or just the price.
    void contextFailed(std::exception_ptr error) override {
        if (page_)
            page_->showLoadFailure(std::move(error), true);
    }
    void discountFailed(std::exception_ptr error) override {
        if (page_)
            page_->showLoadFailure(std::move(error), false);
    }

private:
    QPointer<PlanUpgradePage> page_;
};

// state_ and screen_ are shared pointers because the loads are handed them and may still be
// waiting when the page is deleted. Screen reaches the page through a QPointer and so does not
// keep it alive.
PlanUpgradePage::PlanUpgradePage(QWidget* parent)
    : QWidget(parent), state_(std::make_shared<UpgradeScreenState>()),
      screen_(std::make_shared<Screen>(this)) {
    setObjectName(QStringLiteral("planUpgradePage"));
    // The models may be missing, so the pointers are tested before the page uses them itself.
    store_ = registry().get<StoreModel>().get();
    accesses_ = registry().get<AccessModel>().get();
    users_ = userModelOf(this);
    const BrandTheme& brand = currentBrandTheme();
    const QColor accent = brandColour();
    const QColor text = formTextColour();

    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    loadingBar_ = new LinearProgressIndicator(accent, body);
    loadingBar_->setObjectName(QStringLiteral("upgradeLoading"));
    loadingBar_->setFixedHeight(3);
    outer->addWidget(loadingBar_);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("upgradeContent"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(0);

    notUpgradeable_ = new QWidget(content);
    notUpgradeable_->setObjectName(QStringLiteral("notUpgradeable"));
    auto* notColumn = new QVBoxLayout(notUpgradeable_);
    notColumn->setContentsMargins(0, 0, 0, 0);
    notColumn->setSpacing(0);
    notTitle_ = styledLabel(24, true, accent, notUpgradeable_);
    notTitle_->setAlignment(Qt::AlignCenter);
    notColumn->addWidget(notTitle_);
    notColumn->addSpacing(30);
    expiredTitle_ = styledLabel(20, true, failureRed(), notUpgradeable_);
    expiredTitle_->setAlignment(Qt::AlignCenter);
    notColumn->addWidget(expiredTitle_);
    notColumn->addSpacing(15);
    notMessage_ = styledLabel(16, false, text, notUpgradeable_);
    notMessage_->setAlignment(Qt::AlignCenter);
    notColumn->addWidget(notMessage_);
    notColumn->addSpacing(30);
    storeButton_ = new StyledButton(QString(), upgradeButtonStyle(brand), notUpgradeable_);
    storeButton_->setObjectName(QStringLiteral("upgradeStoreButton"));
    connect(storeButton_, &StyledButton::clicked, this, [this] {
        NavigateOptions options;
        // The store takes this page's place instead of being opened on top of it.
        options.replace = true;
        navigateTo(QStringLiteral("store"), this, std::move(options));
    });
    notColumn->addWidget(storeButton_, 0, Qt::AlignHCenter);
    stack->addWidget(notUpgradeable_);

    upgradeView_ = new QWidget(content);
    upgradeView_->setObjectName(QStringLiteral("upgradeView"));
    auto* column = new QVBoxLayout(upgradeView_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    currentTitle_ = styledLabel(24, true, accent, upgradeView_);
    currentTitle_->setAlignment(Qt::AlignCenter);
    column->addWidget(currentTitle_);
    orderName_ = styledLabel(16, true, text, upgradeView_);
    orderName_->setObjectName(QStringLiteral("currentOrderName"));
    column->addWidget(orderName_);
    orderLine_ = styledLabel(14, false, text, upgradeView_);
    column->addWidget(orderLine_);
    tradeIn_ = styledLabel(16, false, text, upgradeView_);
    tradeIn_->setObjectName(QStringLiteral("tradeInAmount"));
    column->addWidget(tradeIn_);
    tradeInNote_ = styledLabel(12, false, text, upgradeView_);
    column->addWidget(tradeInNote_);
    column->addSpacing(12);
    newTitle_ = styledLabel(24, true, accent, upgradeView_);
    newTitle_->setAlignment(Qt::AlignCenter);
    column->addWidget(newTitle_);
    menu_ = new UpgradePlanMenu(upgradeView_);
    connect(menu_, &UpgradePlanMenu::planChosen, this, &PlanUpgradePage::selectUpgradePlan);
    column->addWidget(menu_);

    stepper_ = new DeviceStepper(QStringLiteral("upgrade"), accent, text, upgradeView_);
    connect(stepper_, &DeviceStepper::stepRequested, this, &PlanUpgradePage::changeUpgradeDevices);
    column->addWidget(stepper_);

    total_ = styledLabel(16, false, text, upgradeView_);
    total_->setObjectName(QStringLiteral("upgradeTotal"));
    column->addWidget(total_);
    auto* differenceRow = new QHBoxLayout;
    differenceRow->setSpacing(8);
    difference_ = styledLabel(18, true, accent, upgradeView_);
    difference_->setObjectName(QStringLiteral("upgradeDifference"));
    differenceRow->addWidget(difference_, 1);
    spinner_ = new CircularProgressIndicator(2, accent, upgradeView_);
    spinner_->setFixedSize(16, 16);
    differenceRow->addWidget(spinner_);
    column->addLayout(differenceRow);
    checkoutNote_ = styledLabel(12, false, text, upgradeView_);
    column->addWidget(checkoutNote_);
    minimum_ = styledLabel(12, false, warningAmber(), upgradeView_);
    minimum_->setObjectName(QStringLiteral("upgradeMinimum"));
    column->addWidget(minimum_);
    column->addSpacing(12);
    ButtonStyle upgradeStyle = upgradeButtonStyle(brand);
    upgradeStyle.minimumWidth = 150;
    upgradeStyle.minimumHeight = 50;
    upgrade_ = new StyledButton(QString(), upgradeStyle, upgradeView_);
    upgrade_->setObjectName(QStringLiteral("upgradeButton"));
    upgrade_->setFocusPolicy(Qt::StrongFocus);
    upgrade_->setIcon(checkoutIcon(brand));
    connect(upgrade_, &StyledButton::clicked, this, &PlanUpgradePage::openUpgradePayment);
    column->addWidget(upgrade_, 0, Qt::AlignHCenter);
    stack->addWidget(upgradeView_);
    failure_ = styledLabel(14, false, failureRed(), content);
    failure_->setObjectName(QStringLiteral("upgradeLoadFailure"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    // The message is shown letter for letter; with Qt's automatic format a text that looks like
    // markup would be rendered.
    failure_->setTextFormat(Qt::PlainText);
    stack->addSpacing(12);
    stack->addWidget(failure_);
    retry_ = new StyledButton(QString(), upgradeButtonStyle(brand), content);
    retry_->setObjectName(QStringLiteral("upgradeRetryButton"));
    connect(retry_, &StyledButton::clicked, this, &PlanUpgradePage::retryLoad);
    stack->addWidget(retry_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    // The scroll area below has its horizontal bar switched off, so a long translation has to wrap
    // to stay readable.
    for (QLabel* label :
         {notTitle_, expiredTitle_, notMessage_, currentTitle_, orderName_, orderLine_, tradeIn_,
          tradeInNote_, newTitle_, total_, difference_, checkoutNote_, minimum_})
        label->setWordWrap(true);

    auto* scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    PageScaffoldFields fields;
    fields.pageBody = body;
    fields.titleKey = QStringLiteral("plan_upgrade_title");
    auto* scaffold = new PageScaffold(std::move(fields), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    if (store_)
        connect(store_, &StoreModel::changed, this, &PlanUpgradePage::refresh);
    if (users_)
        connect(users_, &UserModel::changed, this, &PlanUpgradePage::startUpgradePage);
    connect(&remoteConfigNotifier(), &RemoteConfigNotifier::applied, this,
            &PlanUpgradePage::readConfiguration);

    // Has to come after the widgets are built, because it ends in refresh(), which writes to
    // nearly all of them.
    readConfiguration();
    detach(loadBadges());
    startUpgradePage();
}

PlanUpgradePage::~PlanUpgradePage() = default;

IconButton* PlanUpgradePage::minusButton() const {
    return stepper_->minusButton();
}

IconButton* PlanUpgradePage::plusButton() const {
    return stepper_->plusButton();
}

QLabel* PlanUpgradePage::deviceCountLabel() const {
    return stepper_->countLabel();
}

void PlanUpgradePage::readConfiguration() {
    maxExtraDevices_ = maxExtraDevicesSetting();
    // Starts from the default each time, so a setting that was withdrawn or cannot be read does
    // not leave an older minimum in force.
    minimumHundredths_ = kDefaultMinimumHundredths;
    if (const std::optional<QString> text = remoteConfigValue("plan_upgrade_min_amount")) {
        bool ok = false;
        // The setting is itself in hundredths: "2500" is divided to 25.00 and comes back from
        // wholeHundredths() as 2500.
        const double value = text->trimmed().toDouble(&ok);
        if (ok && std::isfinite(value))
            minimumHundredths_ = wholeHundredths(value / 100).value_or(kDefaultMinimumHundredths);
    }
    refresh();
}

// Runs beside the context load, as the menu can do without the images: a badge that is missing or
// not loaded yet is a null pixmap, for which setPlans() draws an icon instead. The page may go
// during either wait, hence a check after each.
QCoro::Task<> PlanUpgradePage::loadBadges() {
    QPointer<PlanUpgradePage> self(this);
    const std::optional<QString> regular = co_await regularBadgeImage();
    if (!self)
        co_return;
    const std::optional<QString> vip = co_await vipBadgeImage();
    if (!self)
        co_return;
    const qreal ratio = devicePixelRatioF();
    const QSize size(kBadgeWidth, kBadgeIconSize);
    self->menu_->setBadges(regular ? loadAssetPixmap(*regular, size, {}, ratio) : QPixmap(),
                           vip ? loadAssetPixmap(*vip, size, {}, ratio) : QPixmap());
}

// Reached from the constructor, on user changes and from retryLoad(), so it has to be harmless
// when repeated.
void PlanUpgradePage::startUpgradePage() {
    state_->currentUser = users_ ? users_->user() : std::nullopt;
    if (!users_ || !users_->isSignedIn()) {
        // The user model may announce several changes while nobody is signed in; the flag keeps
        // that to one sheet, and a sign-in sets it back for the next time.
        if (accountAsked_)
            return;
        accountAsked_ = true;
        QPointer<PlanUpgradePage> self(this);
        // The first call comes from the constructor, before the page can be on screen, so the
        // sheet waits for the event loop. The page may be gone by then.
        QTimer::singleShot(0, this, [self] {
            if (self)
                detach(showAccountRequiredSheet(self, true));
        });
        return;
    }
    accountAsked_ = false;
    // An order already in state_ means the context was loaded, so later changes of the same user
    // do not fetch it again; loading covers the time in between.
    if (!state_->currentOrder && !state_->loading)
        detach(runContext());
}

// Waits for the store, loads the context and then raises the device count to at least what the
// chosen plan covers: a count of 1 with a plan for 3 devices becomes 3, while 4 stays 4.
QCoro::Task<> PlanUpgradePage::runContext() {
    QPointer<PlanUpgradePage> self(this);
    // Set before the wait below, or a user change during it would find neither an order nor a load
    // and start a second run.
    state_->loading = true;
    refresh();
    // A "buy" load already under way would leave the lists empty for now; its plans are the
    // ones to offer.
    while (self && self->store_ && self->store_->loading())
        co_await sleepFor(kPlansWaitStep);
    if (!self)
        co_return;
    co_await loadUpgradeContext(state_, screen_, accesses_, store_);
    if (!self)
        co_return;
    // A plan that names no device count covers one.
    if (self->state_->selectedPlan)
        self->state_->deviceCount =
            std::max(self->state_->deviceCount, devicesPerPrice(*self->state_->selectedPlan));
    self->refresh();
}

// A refusal counts as "not upgradeable" only when it answers the price request; the same error
// from the context load is shown as a failure that can be retried.
void PlanUpgradePage::showLoadFailure(std::exception_ptr error, bool context) {
    if (!context && isServiceRefusal(error)) {
        // The service refused the upgrade: it says so, and the store is the way on.
        state_->upgradable = false;
        refresh();
        return;
    }
    // Without a message nothing is shown and the fields stay as they are.
    const std::optional<QString> message = storeFailureMessage(std::move(error));
    if (!message)
        return;
    // Not knowing the order or its credit is no proof that it cannot be upgraded: the screen
    // says what failed and offers to ask again, and nothing is paid at an unknown price.
    loadFailure_ = *message;
    contextFailed_ = context;
    // Closes the way to payment until applyUpgradeDiscount() has a new price.
    discountReady_ = false;
    refresh();
}

void PlanUpgradePage::retryLoad() {
    if (!loadFailure_ || busy())
        return;
    // Kept in a local because the field is cleared before the branch that depends on it.
    const bool context = contextFailed_;
    loadFailure_.reset();
    contextFailed_ = false;
    if (context) {
        // startUpgradePage() loads only while there is no order, so one left by the failed attempt
        // would stop the retry.
        state_->currentOrder.reset();
        startUpgradePage();
    } else {
        detach(loadUpgradeDiscount(state_, screen_, accesses_));
    }
    // Takes the failure text and the retry button away at once instead of when the answer arrives.
    refresh();
}

void PlanUpgradePage::applyUpgradeDiscount(const Json& answer) {
    loadFailure_.reset();
    discountReady_ = true;
    tradeInAmount_ = amountOf(answer, "discount");
    serverPrice_ = amountOf(answer, "price");
    // An explicit flag decides. Without one, a price in the answer is taken as a sign that the
    // service sets it for each choice, so refreshDiscount() asks again after every change.
    dynamicPrice_ = answer.is_object() && answer.contains("dynamic")
                        ? parseFlag(answer.at("dynamic"))
                        : serverPrice_.has_value();
    refresh();
}

void PlanUpgradePage::openPaymentPending(const PendingUpgradeRoute& route) {
    // An upgrade payment already under way: its order is waited for, and may be cancelled.
    PaymentCheckout checkout;
    checkout.orderId = route.oid;
    checkout.fromOid = route.fromOid;
    checkout.currentOrder = route.currentOrder;
    checkout.upgradeOrder = route.upgradeOrder;
    NavigateOptions options;
    // The pending payment replaces this page, and the order data travels along in the route's
    // parameters.
    options.replace = true;
    options.routeParams = checkoutParams(checkout);
    navigateTo(QStringLiteral("paymentPending"), this, std::move(options));
}

// Without a dynamic price the earlier answer stays valid for the new choice, so no request is made
// and payment stays open.
void PlanUpgradePage::refreshDiscount() {
    if (!dynamicPrice_)
        return;
    // The price of the new choice is unknown until its answer is in.
    discountReady_ = false;
    detach(loadUpgradeDiscount(state_, screen_, accesses_));
}

void PlanUpgradePage::selectUpgradePlan(const Plan& plan) {
    // Has to be compared before selectedPlan is overwritten. Choosing the same plan again keeps
    // added devices, while another plan starts at its own number: from 4 devices, a plan that
    // covers 2 goes back to 2.
    if (!samePlanId(state_->selectedPlan, plan))
        state_->deviceCount = devicesPerPrice(plan);
    state_->selectedPlan = plan;
    refresh();
    refreshDiscount();
}

void PlanUpgradePage::changeUpgradeDevices(int step) {
    if (!state_->selectedPlan)
        return;
    const qint64 own = devicesPerPrice(*state_->selectedPlan);
    // The count moves between what the plan covers and that plus the allowed extras: a plan for 2
    // with 3 extras stays within 2 to 5, so a step up from 5 remains at 5.
    state_->deviceCount =
        std::clamp(state_->deviceCount + step, own, own + qint64(maxExtraDevices_));
    refresh();
    refreshDiscount();
}

// The plan's price covers its own number of devices and grows in proportion: 30.00 for 2 devices
// becomes 45.00 for 3. Without a chosen plan, or without a price in this currency, the total is 0.
double PlanUpgradePage::total() const {
    if (!state_->selectedPlan)
        return 0;
    const Plan& plan = *state_->selectedPlan;
    const double price = planPriceIn(plan, kRmb).value_or(0);
    return price * double(state_->deviceCount) / double(devicesPerPrice(plan));
}

// The service's price wins over the page's own sum. Otherwise a total of 45.00 with a trade-in of
// 12.50 gives 32.50, and an unknown trade-in counts as 0. A credit above the total makes this
// negative.
double PlanUpgradePage::difference() const {
    if (serverPrice_)
        return *serverPrice_;
    return total() - tradeInAmount_.value_or(0);
}

bool PlanUpgradePage::belowMinimum() const {
    // Whole hundredths on both sides: 9.99 is below 10.00 however the sum was rounded.
    const double amount = difference();
    // A negative difference becomes -1, which is below even a minimum of 0. A sum that has no
    // whole hundredths counts as below the minimum as well, so in doubt nothing can be paid. 32.50
    // becomes 3250 and passes the default of 1000.
    const std::optional<qint64> hundredths =
        amount < 0 ? std::optional<qint64>(-1) : wholeHundredths(amount);
    return !hundredths || *hundredths < minimumHundredths_;
}

void PlanUpgradePage::openUpgradePayment() {
    // Repeats the conditions of the button and adds choosingMethod_, since these fields can change
    // between two redraws and a click must not act on an old state.
    if (choosingMethod_ || busy() || !discountReady_ || belowMinimum())
        return;
    detach(chooseMethodAndCheckout());
}

QCoro::Task<> PlanUpgradePage::chooseMethodAndCheckout() {
    QPointer<PlanUpgradePage> self(this);
    // Set before the list opens, so that a second press does not open another one.
    choosingMethod_ = true;
    BusyGuard end([self] {
        if (self)
            self->choosingMethod_ = false;
    });
    const std::optional<QString> method = co_await choosePaymentMethod();
    // Closing the list without a choice ends the attempt, and nothing is sent.
    if (!self || !method)
        co_return;
    end.release();
    self->onUpgradePayPressed(*method);
}

void PlanUpgradePage::onUpgradePayPressed(const QString& method) {
    // The user may have spent some time in the method list, so sign-in, plan and price are all
    // checked again here instead of relying on openUpgradePayment().
    if (!users_ || !users_->isSignedIn()) {
        detach(showAccountRequiredSheet(this));
        return;
    }
    // A checkout under way takes no second press.
    if (!state_->selectedPlan || checkoutBusy_)
        return;
    if (busy() || !discountReady_) {
        // The price changed under the method list: the user sees the new one before paying it.
        detach(showFormFailure(QStringLiteral("checkout_failed"),
                               translate(QStringLiteral("plan_upgrade_price_changed"))));
        return;
    }
    detach(runCheckout(method));
}

// Takes the method by value: the coroutine runs detached and goes on after the caller's string is
// gone.
QCoro::Task<> PlanUpgradePage::runCheckout(QString method) {
    QPointer<PlanUpgradePage> self(this);
    // Guards against a second checkout through onUpgradePayPressed(); the refresh that follows
    // redraws the controls for it.
    checkoutBusy_ = true;
    refresh();
    DialogHandle progress = showProgressDialog();
    // The busy state and the busy dialog end on every way out, also when the payment was
    // dropped or a forced sign-out took its error.
    BusyGuard end([self, progress]() mutable {
        progress.close();
        if (self) {
            self->checkoutBusy_ = false;
            self->refresh();
        }
    });
    // Copied before the wait, so finishCheckout() is told the order that was really traded in even
    // if state_ changes meanwhile.
    const std::optional<QString> fromOid =
        state_->currentOrder ? state_->currentOrder->oid : std::nullopt;
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await checkoutUpgrade(store_, QPointer<QObject>(this), state_->deviceCount,
                                          fromOid, method, *state_->selectedPlan);
    } catch (...) {
        // Kept rather than handled here, so that the progress dialog is closed and the busy state
        // ended before finishCheckout() deals with the outcome.
        failure = std::current_exception();
    }
    end.release();
    progress.close();
    // If the page was deleted meanwhile, the dialog is already closed and there is no screen left
    // to report the outcome on.
    if (!self)
        co_return;
    self->checkoutBusy_ = false;
    self->refresh();
    // Receives either an answer or a failure; the one that did not occur is empty.
    finishCheckout(self.data(), fromOid.value_or(QString()), method, std::move(answer), failure);
}

void PlanUpgradePage::changeEvent(QEvent* event) {
    // The texts are set in code, so they have to be fetched again when the language changes.
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

void PlanUpgradePage::refresh() {
    const bool loaded = state_->currentOrder.has_value();
    // The bar stands for the first load. Once the price is dynamic, a repeated price request shows
    // just the small spinner beside the difference.
    loadingBar_->setVisible((store_ && store_->loading()) || (state_->loading && !dynamicPrice_));
    // Until an order is known neither view is visible, and after a failed context load both are
    // hidden, which leaves the failure text and the retry button.
    notUpgradeable_->setVisible(!state_->upgradable && !contextFailed_);
    upgradeView_->setVisible(state_->upgradable && loaded && !contextFailed_);
    failure_->setVisible(loadFailure_.has_value());
    failure_->setText(loadFailure_.value_or(QString()));
    retry_->setVisible(loadFailure_.has_value());
    retry_->setEnabled(!busy());
    retry_->setText(literalButtonText(translate(QStringLiteral("try_again"))));
    if (!state_->upgradable)
        refreshNotUpgradeable();
    else if (loaded)
        refreshUpgrade();
}

void PlanUpgradePage::refreshNotUpgradeable() {
    // An order in state "disable" is treated as expired: it gets an extra title and its own
    // message. A missing order counts as not expired.
    const bool expired =
        state_->currentOrder && state_->currentOrder->state == QLatin1String("disable");
    notTitle_->setText(translate(QStringLiteral("plan_not_upgradeable")));
    expiredTitle_->setVisible(expired);
    expiredTitle_->setText(translate(QStringLiteral("plan_expired_title")));
    notMessage_->setText(translate(expired ? QStringLiteral("plan_expired_msg")
                                           : QStringLiteral("plan_not_upgradeable_msg")));
    // The text made for this case stands first in the list, followed by the one for an expired
    // plan.
    const QStringList keys = expired ? QStringList{QStringLiteral("plan_expired_button")}
                                     : QStringList{QStringLiteral("plan_not_upgradeable_button"),
                                                   QStringLiteral("plan_expired_button")};
    storeButton_->setText(literalButtonText(translateFirst(keys)));
}

void PlanUpgradePage::refreshUpgrade() {
    const bool busyNow = busy();
    currentTitle_->setText(translate(QStringLiteral("plan_current")));
    newTitle_->setText(translate(QStringLiteral("plan_new")));
    if (state_->currentOrder) {
        const Order& order = *state_->currentOrder;
        orderName_->setText(order.name);
        orderLine_->setText(deviceText(order.link) + QStringLiteral(",  ") + dataText(order.flow));
    }
    // An empty plan stands in while none is chosen, so the amounts below can still be formatted;
    // total() is 0 then.
    const Plan shownPlan = state_->selectedPlan.value_or(Plan());
    tradeIn_->setText(
        translate(QStringLiteral("plan_trade_in_amount"), std::nullopt,
                  {{QStringLiteral("amount"),
                    tradeInAmount_ ? formatPlanPrice(shownPlan, false, std::nullopt, tradeInAmount_)
                                   : translate(QStringLiteral("not_applicable"))}}));
    tradeInNote_->setText(translate(QStringLiteral("plan_trade_in_amount_msg")));
    // Called on each refresh, which is cheap as long as the ids stay the same: the entries are
    // then updated in place.
    menu_->setPlans(state_->plans, state_->selectedPlan);
    menu_->setEnabled(!busyNow);

    // Without a plan there is no device count to start from, so the stepper is hidden instead of
    // showing a made-up number.
    stepper_->setVisible(state_->selectedPlan.has_value());
    if (state_->selectedPlan)
        stepper_->showCount(state_->deviceCount, devicesPerPrice(*state_->selectedPlan),
                            maxExtraDevices_, busyNow);
    total_->setText(translate(
        QStringLiteral("plan_upgrade_total"), std::nullopt,
        {{QStringLiteral("amount"), formatPlanPrice(shownPlan, false, std::nullopt, total())}}));
    // With a price from the service the amount is a quoted price and no longer the subtraction
    // made here, so a wording for that is put first.
    const QStringList differenceKeys = serverPrice_
                                           ? QStringList{QStringLiteral("plan_upgrade_price_total"),
                                                         QStringLiteral("plan_upgrade_difference")}
                                           : QStringList{QStringLiteral("plan_upgrade_difference")};
    difference_->setText(
        translateFirst(differenceKeys, std::nullopt,
                       {{QStringLiteral("amount"),
                         formatPlanPrice(shownPlan, false, std::nullopt, difference())}}));
    spinner_->setVisible(state_->loading);
    const QString note = translate(QStringLiteral("plan_upgrade_checkout_msg"), QString());
    checkoutNote_->setText(note);
    // A translation may leave this note empty; hiding the label then avoids a gap in the column.
    checkoutNote_->setVisible(!note.isEmpty());
    const bool below = belowMinimum();
    const QString minimum =
        translate(QStringLiteral("plan_upgrade_min_amount_msg"), QString(),
                  {{QStringLiteral("amount"), minimumText(minimumHundredths_)}});
    minimum_->setText(minimum);
    // Shown just when the minimum is what stands in the way. If the text is empty the label stays
    // hidden, but the button below is still disabled.
    minimum_->setVisible(below && !minimum.isEmpty());
    upgrade_->setText(literalButtonText(translate(QStringLiteral("upgrade"))));
    // Must agree with the conditions in openUpgradePayment(), or the button would look ready and
    // then ignore the press.
    upgrade_->setEnabled(!below && !busyNow && discountReady_);
}

} // namespace tesk
