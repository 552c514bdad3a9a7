/*
 * Runs the store screen, from choosing a plan, a device count and a coupon to paying. User actions
 * and model signals change the page's members and then call refresh, which redraws the checkout
 * area from them. Coupon checks and payments are detached coroutines that share checkoutBusy_ and
 * look at the page through a QPointer after waiting, since it may be gone by then. Loading begins
 * with the first show event. A plan reload or a new device count can make a coupon's price stale,
 * so the coupon is then checked again.
 */
#include "store/screens/store_page.h"

#include "account/screens/account_required_sheet.h"
#include "account/user_model.h"
#include "api/remote_config.h"
#include "content/screens/notice_popups.h"
#include "core/app_globals.h"
#include "core/async.h"
#include "core/device_identity.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "store/checkout.h"
#include "store/plan_texts.h"
#include "store/prices.h"
#include "store/screens/checkout_result.h"
#include "store/screens/coupon_input.h"
#include "store/screens/device_stepper.h"
#include "store/screens/in_app_store_view.h"
#include "store/screens/payment_method_list.h"
#include "store/screens/plan_section.h"
#include "store/screens/store_button_styles.h"
#include "store/screens/store_failure_dialog.h"
#include "store/store_failure.h"
#include "store/store_model.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/dialogs/shared_dialogs.h"
#include "ui/form_parts.h"
#include "ui/home_content.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/page_scaffold.h"
#include "ui/painters.h"
#include "ui/tier_tab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tesk {
namespace {

using namespace std::chrono_literals;

// These go out as maxAge with the configuration refresh and the first plan load; a forced plan
// reload leaves maxAge unset.
constexpr auto kConfigMaxAge = 60s;
constexpr auto kPlansMaxAge = 10s;
// At this window width and narrower an applied coupon shows the final price alone.
constexpr int kNarrowWindow = 390;
const QColor kNoticeOrange = QColor::fromRgba(0xFFF6814C);
const QString kRmb = QStringLiteral("rmb");

// HexArgb writes the alpha first, a form Qt style sheets read: 0xFFF6814C becomes "#fff6814c".
QString hexOf(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

QLabel* styledLabel(int size, bool bold, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(hexOf(colour))
                             .arg(size)
                             .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    return label;
}

// Two missing plans count as the same, one missing plan does not. Only ids are compared, so a
// reloaded plan with a new price is still the same plan.
bool samePlanId(const std::optional<Plan>& a, const std::optional<Plan>& b) {
    if (!a || !b)
        return !a && !b;
    return a->id == b->id;
}

// Without an analytics service the event is dropped. Logging is detached, so no caller waits for
// it.
void reportEvent(const QString& name, Json parameters) {
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(name, std::move(parameters)));
}

ButtonStyle checkoutButtonStyle(const BrandTheme& brand) {
    ButtonStyle style = primaryButtonStyle(brand);
    style.fullWidth = false;
    style.minimumWidth = 120;
    style.minimumHeight = 45;
    style.shape = brand.isSecondBrand() ? ButtonShape::rounded(8) : ButtonShape::stadium();
    style.fontPixelSize = 14;
    style.boldLabel = true;
    return style;
}

} // namespace

// buildTabRow and buildPlanArea both ask this and need the same answer, because the in-app view
// takes the place of the sections that the tabs switch between.
bool inAppStoreShown(const StorePageSettings& settings) {
    return appGlobals().storeEdition() && settings.showIAP && deviceIdentity().inAppStoreAvailable;
}

StorePageSettings initStorePage(const StoreRouteArgs& args) {
    StorePageSettings settings;
    settings.type = args.type;
    // Tab 0 is regular and tab 1 is vip, the order in which the tabs and sections are created. A
    // type other than "vip" opens the regular tab.
    settings.initialTab = args.type == QLatin1String("vip") ? 1 : 0;
    settings.showIAP = args.showIAP.value_or(appGlobals().storeEdition());
    settings.id = args.id;
    settings.pid = args.pid;
    settings.devices = args.devices;
    return settings;
}

StorePage::StorePage(StoreRouteArgs args, QWidget* parent)
    : QWidget(parent), settings_(initStorePage(args)) {
    setObjectName(QStringLiteral("storePage"));
    store_ = registry().get<StoreModel>().get();
    users_ = userModelOf(this);
    // The route's plan and device count are wishes for the first selection only; selectStorePlan
    // drops them the first time it is called.
    routePlanId_ = settings_.id;
    routePlanPid_ = settings_.pid;
    routeDevices_ = settings_.devices;
    maxExtraDevices_ = maxExtraDevicesSetting();

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildNoticeRow(body));
    column->addWidget(buildTabRow(body));
    column->addWidget(buildPlanArea(body), 1);
    column->addWidget(buildCheckoutArea(body));

    PageScaffoldFields fields;
    fields.pageBody = body;
    fields.titleKey = QStringLiteral("store_title");
    auto* scaffold = new PageScaffold(std::move(fields), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    if (store_)
        connect(store_, &StoreModel::changed, this, &StorePage::onStoreChanged);
    if (users_)
        connect(users_, &UserModel::changed, this, &StorePage::onStoreUserTypeChanged);
    connect(&remoteConfigNotifier(), &RemoteConfigNotifier::applied, this,
            &StorePage::readConfiguration);

    // These calls come after all the widgets are built: the first two end in refresh, which uses
    // the loading bar, the page stack and the checkout area without checking for null.
    readConfiguration();
    retranslate();
    setCurrentTab(settings_.initialTab);
}

QWidget* StorePage::buildNoticeRow(QWidget* body) {
    auto* row = new QWidget(body);
    notice_ = styledLabel(16, true, Qt::white, row);
    notice_->setObjectName(QStringLiteral("storeNoticeBar"));
    notice_->setWordWrap(true);
    // The notice is text from the remote configuration; as plain text, characters such as "<" show
    // as they are instead of being read as markup.
    notice_->setTextFormat(Qt::PlainText);
    // setStyleSheet replaces the whole sheet, so the colour and font from styledLabel are put in
    // front again.
    notice_->setStyleSheet(notice_->styleSheet() +
                           QStringLiteral(" background: %1; border-radius: 4px; padding: 8px 12px;")
                               .arg(hexOf(kNoticeOrange)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->addWidget(notice_);
    return row;
}

QWidget* StorePage::buildTabRow(QWidget* body) {
    auto* tabRow = new QWidget(body);
    tabRow->setObjectName(QStringLiteral("storeTabs"));
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    for (int index = 0; index < 2; ++index) {
        auto* tab = new TierTab(tabRow);
        tab->setObjectName(index == 0 ? QStringLiteral("regularTab") : QStringLiteral("vipTab"));
        connect(tab, &TierTab::clicked, this, [this, index] { setCurrentTab(index); });
        tabLayout->addWidget(tab);
        // A tab's position in this list equals its index in setCurrentTab and the position of its
        // section in pages_, so the two loops must keep the same order.
        tabs_ << tab;
    }
    // The tabs are hidden rather than left out, because retranslate writes to tabs_[0] and
    // tabs_[1] without a check.
    if (inAppStoreShown(settings_))
        tabRow->hide();
    return tabRow;
}

QWidget* StorePage::buildPlanArea(QWidget* body) {
    auto* planArea = new QWidget(body);
    auto* planLayout = new QVBoxLayout(planArea);
    planLayout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(planArea);
    planLayout->addWidget(pages_);
    if (inAppStoreShown(settings_)) {
        inAppStore_ = new InAppStoreView(
            selectedPlan_, [this](const std::optional<Plan>& plan) { selectStorePlan(plan); },
            routePlanId_, routePlanPid_, pages_);
        pages_->addWidget(inAppStore_);
    }
    // With the in-app view no section is made: sections_ stays empty, and the loops over it
    // elsewhere do nothing.
    for (const char* type : {"regular", "vip"}) {
        if (inAppStore_)
            break;
        PlanSectionFields fields;
        fields.type = QLatin1String(type);
        fields.onSelect = [this](const std::optional<Plan>& plan) { selectStorePlan(plan); };
        fields.autoSelect = true;
        fields.preselectId = routePlanId_;
        fields.preselectPid = routePlanPid_;
        auto* section = new PlanSection(std::move(fields), pages_);
        // The resulting names are "regularPlans" and "vipPlans".
        section->setObjectName(QLatin1String(type) + QStringLiteral("Plans"));
        connect(section, &PlanSection::tabRequested, this, &StorePage::setCurrentTab);
        pages_->addWidget(section);
        sections_ << section;
    }
    // The bar belongs to no layout, so showing it does not push the plans down; refresh gives it
    // its width and raises it over them.
    loadingBar_ = new LinearProgressIndicator(currentBrandTheme().accent(), planArea);
    loadingBar_->setObjectName(QStringLiteral("storeLoading"));
    loadingBar_->setFixedHeight(3);
    loadingBar_->hide();
    return planArea;
}

QWidget* StorePage::buildCheckoutArea(QWidget* body) {
    const BrandTheme& brand = currentBrandTheme();
    checkoutArea_ = new QWidget(body);
    checkoutArea_->setObjectName(QStringLiteral("checkoutArea"));
    checkoutArea_->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the white background to this widget; a bare rule would pass on to the
    // labels and buttons inside.
    checkoutArea_->setStyleSheet(QStringLiteral("#checkoutArea { background: white; }"));
    auto* checkout = new QVBoxLayout(checkoutArea_);
    checkout->setContentsMargins(16, 10, 16, 10);
    checkout->setSpacing(6);

    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(4);
    stepper_ = new DeviceStepper(QString(), brand.accent(), Qt::black, checkoutArea_);
    connect(stepper_, &DeviceStepper::stepRequested, this, &StorePage::changeDeviceCount);
    firstRow->addWidget(stepper_, 1);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(0);
    totalLabel_ = styledLabel(12, false, Qt::black, checkoutArea_);
    totalLabel_->setAlignment(Qt::AlignRight);
    totals->addWidget(totalLabel_);
    finalPrice_ = styledLabel(16, true, brand.accent(), checkoutArea_);
    finalPrice_->setObjectName(QStringLiteral("finalPrice"));
    finalPrice_->setAlignment(Qt::AlignRight);
    totals->addWidget(finalPrice_);
    listPrice_ = new QLabel(checkoutArea_);
    listPrice_->setObjectName(QStringLiteral("listPrice"));
    listPrice_->setAlignment(Qt::AlignRight);
    totals->addWidget(listPrice_);
    firstRow->addLayout(totals);
    checkout->addLayout(firstRow);

    auto* secondRow = new QHBoxLayout;
    coupon_ = new CouponInput(checkoutArea_);
    connect(coupon_, &CouponInput::applyRequested, this, [this] { applyCoupon(); });
    connect(coupon_, &CouponInput::toggleRequested, this, &StorePage::toggleCouponInput);
    connect(coupon_, &CouponInput::clearRequested, this, &StorePage::clearCoupons);
    secondRow->addWidget(coupon_, 1);
    checkout_ = new StyledButton(QString(), checkoutButtonStyle(brand), checkoutArea_);
    checkout_->setObjectName(QStringLiteral("checkoutButton"));
    checkout_->setFocusPolicy(Qt::StrongFocus);
    checkout_->setIcon(checkoutIcon(brand));
    connect(checkout_, &StyledButton::clicked, this, &StorePage::openPaymentMethodDialog);
    secondRow->addWidget(checkout_, 0, Qt::AlignRight | Qt::AlignVCenter);
    checkout->addLayout(secondRow);

    invalidLine_ = new QWidget(checkoutArea_);
    invalidLine_->setObjectName(QStringLiteral("invalidCoupon"));
    auto* invalidRow = new QHBoxLayout(invalidLine_);
    invalidRow->setContentsMargins(0, 0, 0, 0);
    invalidRow->setSpacing(4);
    invalidRow->addWidget(new MaterialIconView(icons::kError, 15, failureRed(), invalidLine_));
    invalidText_ = styledLabel(10, false, failureRed(), invalidLine_);
    invalidText_->setWordWrap(true);
    invalidRow->addWidget(invalidText_, 1);
    checkout->addWidget(invalidLine_);
    return checkoutArea_;
}

StorePage::~StorePage() = default;

// value() gives null for an index out of range, where operator[] requires a valid one.
TierTab* StorePage::tab(int index) const {
    return tabs_.value(index);
}

// Null for every index when the in-app view is shown, since there are no sections then.
PlanSection* StorePage::section(int index) const {
    return sections_.value(index);
}

IconButton* StorePage::minusButton() const {
    return stepper_->minusButton();
}

IconButton* StorePage::plusButton() const {
    return stepper_->plusButton();
}

QLabel* StorePage::deviceCountLabel() const {
    return stepper_->countLabel();
}

QLabel* StorePage::deviceLabel() const {
    return stepper_->label();
}

void StorePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The store starts once it is on screen, so that what it shows over itself (the shop
    // pop-up, the tour) finds it there.
    if (!started_) {
        // A widget gets a show event each time it is shown again. The flag is set before start()
        // so that neither a later event nor one raised during the start loads everything twice.
        started_ = true;
        start();
    }
}

void StorePage::start() {
    // Detached, so the configuration refresh and the plan load below run side by side. The user
    // type is noted as well, so that a later user change with the same type reloads nothing.
    detach(runStart());
    if (users_)
        lastUserType_ = users_->userType();
    loadBuyPlans(false);
}

QCoro::Task<> StorePage::runStart() {
    QPointer<StorePage> self(this);
    ConfigRefreshOptions options;
    options.maxAge = kConfigMaxAge;
    co_await refreshRemoteConfig(options);
    if (!self)
        co_return;
    // The constructor read this limit from the configuration known then. It is read again before
    // refresh hands it to the stepper.
    self->maxExtraDevices_ = maxExtraDevicesSetting();
    self->refresh();
    co_await showShopPopup(QPointer<QWidget>(self.data()));
}

void StorePage::loadBuyPlans(bool always) {
    // A forced load is one without the tour: runBuyPlansLoad then leaves maxAge unset and stops
    // before the tour. The start passes false and gets both.
    if (store_)
        detach(runBuyPlansLoad(!always));
}

QCoro::Task<> StorePage::runBuyPlansLoad(bool showTour) {
    QPointer<StorePage> self(this);
    // The model is watched like the page, because its plan lists are read after the wait.
    QPointer<StoreModel> store = store_;
    PlansLoad load;
    load.category = QStringLiteral("buy");
    load.token = currentUserToken();
    if (showTour)
        load.maxAge = kPlansMaxAge;
    load.askStore = settings_.showIAP;
    const PlansLoadResult result = co_await store->loadPlans(std::move(load));
    if (!self || !store)
        co_return;
    self->refresh();
    if (result.failed) {
        // With no plans to show, the failure is the screen's news; a reload over plans already
        // shown says how it went in the plan section's header.
        const bool empty = store->regularPlans().isEmpty() && store->vipPlans().isEmpty();
        if (!result.failure || !empty)
            co_return;
        // A retry is a forced load, so it can fail and ask again, but each round needs the user's
        // consent. The tour is not shown after a retry.
        const bool again =
            co_await offerStoreRetry(QStringLiteral("plan_update_failed"), *result.failure);
        if (self && again)
            self->loadBuyPlans(true);
        co_return;
    }
    if (!showTour)
        co_return;
    if (auto content = registry().get<HomeContent>())
        content->showTourForPage(QStringLiteral("store"));
}

void StorePage::onStoreChanged() {
    // This goes first, so that refresh draws the reloaded plan and not the old copy.
    takeReloadedPlan();
    refresh();
}

void StorePage::takeReloadedPlan() {
    if (!selectedPlan_ || !store_)
        return;
    // The selected plan is a copy, so its counterpart is looked up by id. When neither list holds
    // it any more, the selection stays as it was.
    for (const QList<Plan>* list : {&store_->vipPlans(), &store_->regularPlans()}) {
        for (const Plan& plan : *list) {
            if (plan.id != selectedPlan_->id)
                continue;
            // What is charged is the reloaded plan: its price, total and coupon follow it.
            if (planToJson(plan) == planToJson(*selectedPlan_))
                return;
            // Assigned directly and not through selectStorePlan, since this is no new choice: the
            // device count and the route's wishes stay untouched.
            selectedPlan_ = plan;
            for (PlanSection* section : sections_)
                section->setSelectedPlan(plan);
            if (inAppStore_)
                inAppStore_->setSelectedPlan(plan);
            // The final price was worked out for the old plan. Clearing it first makes the page
            // show the list price alone until the new check answers.
            if (couponApplied_ || !appliedCoupons_.isEmpty()) {
                couponApplied_ = false;
                finalPriceText_.clear();
                applyCoupon();
            }
            return;
        }
    }
}

void StorePage::onStoreUserTypeChanged() {
    if (!users_)
        return;
    const QString type = users_->userType();
    // Changes that leave the type alone need no new plans. The type is stored before loading, so a
    // second signal with the same type loads nothing.
    if (type == lastUserType_)
        return;
    lastUserType_ = type;
    loadBuyPlans(true);
}

void StorePage::setCurrentTab(int index) {
    // Tab clicks, a section's tabRequested and the initial tab all come through here, which keeps
    // the checked tab and the shown page in step. The in-app view is the only page of its stack,
    // so there is nothing to switch.
    if (index < 0 || index >= tabs_.size() || inAppStore_)
        return;
    currentTab_ = index;
    tabs_[index]->setChecked(true);
    pages_->setCurrentIndex(index);
    for (TierTab* tab : tabs_)
        tab->update();
}

void StorePage::selectStorePlan(const std::optional<Plan>& plan) {
    // Once a choice arrives the route's plan has served its purpose; the sections forget it too,
    // so that a later reload does not select it over the user's choice.
    if (routePlanId_ || routePlanPid_) {
        routePlanId_.reset();
        routePlanPid_.reset();
        for (PlanSection* section : sections_)
            section->clearPreselection();
    }
    qint64 count = deviceCount_;
    // A different plan starts at its own device count. The same plan chosen again, or a cleared
    // selection, keeps the current number.
    if (!samePlanId(plan, selectedPlan_) && plan)
        count = devicesPerPrice(*plan);
    if (routeDevices_) {
        if (!selectedPlan_ && plan) {
            const qint64 own = devicesPerPrice(*plan);
            // The route's count is held between the plan's own devices and the allowed extras.
            // With 2 own and 3 extra, a wished 10 becomes 5 and a wished 1 becomes 2.
            count = std::min(std::max(*routeDevices_, own), own + qint64(maxExtraDevices_));
        }
        // Dropped even when it was not used, so it cannot alter a later selection.
        routeDevices_.reset();
    }
    selectedPlan_ = plan;
    deviceCount_ = count;
    for (PlanSection* section : sections_)
        section->setSelectedPlan(plan);
    if (inAppStore_)
        inAppStore_->setSelectedPlan(plan);
    refresh();
    // The coupon was accepted for the former selection, so it is checked again for this one.
    if (!appliedCoupons_.isEmpty())
        applyCoupon();
}

void StorePage::changeDeviceCount(int step) {
    if (!selectedPlan_)
        return;
    const qint64 own = devicesPerPrice(*selectedPlan_);
    // The count stays within the plan's own devices and the extras: with 2 own and 3 extra it
    // moves from 2 to 5, and a step down from 2 changes nothing. std::clamp requires that
    // maxExtraDevices_ is not negative.
    deviceCount_ = std::clamp(deviceCount_ + step, own, own + qint64(maxExtraDevices_));
    refresh();
    // The final price was given for the previous count, so it has to be asked for again.
    if (couponApplied_)
        applyCoupon();
}

void StorePage::toggleCouponInput() {
    couponInputShown_ = !couponInputShown_;
    // refresh passes the new state to the coupon input before its field is given the focus.
    refresh();
    if (couponInputShown_)
        coupon_->field()->setFocus(Qt::OtherFocusReason);
}

void StorePage::clearCoupons() {
    appliedCoupons_.clear();
    couponApplied_ = false;
    refresh();
}

void StorePage::applyCoupon(std::optional<QString> currency) {
    CouponScreenState state;
    state.signedIn = users_ && users_->isSignedIn();
    // The flag stands for a running payment as well as a running coupon check.
    state.checkingCoupon = checkoutBusy_;
    state.selectedPlan = selectedPlan_;
    switch (couponStepFor(state)) {
    case CouponStep::AccountRequired:
        detach(showAccountRequiredSheet(this));
        return;
    case CouponStep::Ignore:
        return;
    case CouponStep::Check:
        // runCouponCheck dereferences selectedPlan_, so couponStepFor must not answer Check when
        // no plan is selected.
        detach(runCouponCheck(currency.value_or(kRmb)));
        return;
    }
}

QCoro::Task<> StorePage::runCouponCheck(QString currency) {
    QPointer<StorePage> self(this);
    checkoutBusy_ = true;
    refresh();
    // Plan, count and code are copied before the wait, because the members can change while the
    // service answers; the copies show later whether the answer still fits.
    const Plan plan = *selectedPlan_;
    const qint64 count = deviceCount_;
    const QString code = coupon_->code();
    const QStringList codes{code};
    DialogHandle progress = showProgressDialog();
    // The busy dialog closes on every way out.
    BusyGuard end([progress]() mutable { progress.close(); });
    // co_await cannot stand in a catch handler, and the failure may lead to a dialog that is
    // waited for, so it is kept until after the try block.
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer =
            co_await validateCouponForPlan(store_, QPointer<QObject>(this), codes, count, plan);
    } catch (...) {
        failure = std::current_exception();
    }
    end.release();
    progress.close();
    if (!self)
        co_return;
    // Cleared before the branches below, as applyCoupon hands this flag to couponStepFor and a new
    // check would otherwise meet its own predecessor's busy state.
    checkoutBusy_ = false;
    // The answer is for the plan and count it was asked for; the user's request stands, so the
    // selection now shown is asked for again.
    if (!samePlanId(selectedPlan_, plan) || deviceCount_ != count) {
        refresh();
        applyCoupon(currency);
        co_return;
    }
    // A refusal by the service does not stop here: it goes on to onCouponValidated without an
    // answer, which marks the coupon invalid.
    if (failure && !isServiceRefusal(failure)) {
        // A check that could not be made says nothing of the coupon: the user is told why and
        // may ask again.
        refresh();
        // No message means a forced sign-out already told the user, so no retry is offered.
        const std::optional<QString> message = storeFailureMessage(failure);
        if (message && co_await offerStoreRetry(QStringLiteral("checkout_failed"), *message) &&
            self)
            self->applyCoupon(currency);
        co_return;
    }
    onCouponValidated(answer, currency, code);
}

void StorePage::onCouponValidated(const std::optional<Json>& answer, const QString& currency,
                                  const QString& code) {
    // The answer must be an object whose "invalid_coupons" is missing or null; any other value
    // there counts as a refusal, as does having no answer.
    const bool accepted =
        answer && answer->is_object() &&
        (!answer->contains("invalid_coupons") || answer->at("invalid_coupons").is_null());
    if (accepted) {
        couponInvalid_ = false;
        couponApplied_ = true;
        // A coupon is checked again after plan or count changes, so its code may already be in the
        // list and must not be added twice.
        if (!appliedCoupons_.contains(code))
            appliedCoupons_ << code;
        // Read as a plan's price is: an answer without a readable one shows the list price
        // alone, never a price of nothing.
        const std::optional<double> final =
            priceFromMap(answer->value("final_prices", Json()), currency);
        finalPriceText_ = selectedPlan_ && final
                              ? formatPlanPrice(*selectedPlan_, false, currency, *final)
                              : QString();
    } else {
        couponInvalid_ = true;
        couponApplied_ = false;
        // A refusal empties the whole list, and with it what runCheckout would send along with the
        // payment.
        appliedCoupons_.clear();
        finalPriceText_.clear();
    }
    checkoutBusy_ = false;
    refresh();
}

void StorePage::openPaymentMethodDialog() {
    // choosingMethod_ keeps a second press from opening another chooser over the first.
    if (choosingMethod_ || checkoutBusy_)
        return;
    detach(chooseMethodAndCheckout());
}

QCoro::Task<> StorePage::chooseMethodAndCheckout() {
    QPointer<StorePage> self(this);
    choosingMethod_ = true;
    // This covers the way out where the user closes the chooser without a method; otherwise the
    // button would stay without effect.
    BusyGuard end([self] {
        if (self)
            self->choosingMethod_ = false;
    });
    Json event = Json::object();
    // Without a plan the event goes out with the device count alone.
    if (selectedPlan_) {
        event["plan"] = toStd(planDisplayName(*selectedPlan_));
        event["price"] = toStd(formatPlanPrice(*selectedPlan_));
        event["link"] = toStd(QStringLiteral("link-") + QString::number(selectedPlan_->link));
    }
    event["devices"] = toStd(QStringLiteral("link-") + QString::number(deviceCount_));
    reportEvent(QStringLiteral("store_checkout_methods"), event);
    const std::optional<QString> method = co_await choosePaymentMethod();
    if (!self || !method)
        co_return;
    end.release();
    self->choosingMethod_ = false;
    // The checkout runs detached, and the lines after this call use only local values. The second
    // event repeats the plan and count from when the chooser opened and adds the method.
    self->onStoreCheckoutPressed(*method);
    event["method"] = toStd(*method);
    reportEvent(QStringLiteral("store_checkout_method_chosen"), event);
}

void StorePage::onStoreCheckoutPressed(const QString& method) {
    if (!users_ || !users_->isSignedIn()) {
        detach(showAccountRequiredSheet(this));
        return;
    }
    // Checked again because the chooser was open since openPaymentMethodDialog looked, and
    // runCheckout dereferences the selected plan.
    if (checkoutBusy_ || !selectedPlan_)
        return;
    detach(runCheckout(method));
}

QCoro::Task<> StorePage::runCheckout(QString method) {
    QPointer<StorePage> self(this);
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
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await checkoutPlan(store_, QPointer<QObject>(this), appliedCoupons_,
                                       deviceCount_, method, *selectedPlan_);
    } catch (...) {
        failure = std::current_exception();
    }
    end.release();
    progress.close();
    if (!self)
        co_return;
    // The page is idle again before finishCheckout takes over with the answer or the failure.
    self->checkoutBusy_ = false;
    self->refresh();
    finishCheckout(self.data(), std::nullopt, method, std::move(answer), failure);
}

void StorePage::readConfiguration() {
    couponsEnabled_ = remoteConfigState().couponsEnabled;
    // A missing notice is treated as an empty one, and an empty one hides the bar, so a notice
    // taken out of the configuration disappears when the next one is applied.
    const QString notice = remoteConfigValue("shop_notice_bar").value_or(QString());
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    refresh();
}

void StorePage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void StorePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Whether the list price fits beside a discount depends on the window's width, so the prices
    // alone are redone here.
    refreshPrices();
}

void StorePage::retranslate() {
    tabs_[0]->setText(literalButtonText(translate(QStringLiteral("plan_regular"))));
    tabs_[1]->setText(literalButtonText(translate(QStringLiteral("plan_vip"))));
    totalLabel_->setText(translate(QStringLiteral("checkout_total")));
    checkout_->setText(literalButtonText(translate(QStringLiteral("checkout"))));
    invalidText_->setText(translate(QStringLiteral("invalid_coupon")));
    refresh();
}

// Draws the page from its members and changes none of them, so it can be called after any change
// once the widgets exist.
void StorePage::refresh() {
    loadingBar_->setVisible(store_ && store_->loading());
    // isVisible() is also false while the page itself is not on screen, so the bar is placed only
    // when it can be seen.
    if (loadingBar_->isVisible()) {
        loadingBar_->setGeometry(0, 0, pages_->width(), loadingBar_->height());
        loadingBar_->raise();
    }
    checkoutArea_->setVisible(bool(selectedPlan_));
    // Everything below reads the selected plan; without one the checkout area is hidden as a
    // whole.
    if (!selectedPlan_)
        return;
    const Plan& plan = *selectedPlan_;
    // The stepper gets the same lower limit and extras that changeDeviceCount clamps to.
    stepper_->showCount(deviceCount_, devicesPerPrice(plan), maxExtraDevices_);
    coupon_->setVisible(couponsEnabled_);
    coupon_->setState(couponInputShown_, couponApplied_);
    // A plan whose price cannot be read cannot be bought.
    checkout_->setVisible(hasReadablePrice(plan));
    invalidLine_->setVisible(couponInvalid_);
    refreshPrices();
}

void StorePage::refreshPrices() {
    if (!selectedPlan_)
        return;
    const Plan& plan = *selectedPlan_;
    const QString listText = priceForDevicesText(plan, deviceCount_);
    // Only a final price the answer gave strikes the list price out.
    const bool discounted = couponApplied_ && !finalPriceText_.isEmpty();
    finalPrice_->setVisible(discounted);
    finalPrice_->setText(finalPriceText_);
    listPrice_->setText(listText);
    const QWidget* shownIn = window();
    // The top-level window is measured, not this page: 390 counts as narrow, 391 does not.
    const bool narrow = shownIn && shownIn->width() <= kNarrowWindow;
    if (discounted) {
        listPrice_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: bold;"
                                                 " text-decoration: line-through;")
                                      .arg(hexOf(failureRed())));
        listPrice_->setVisible(!narrow && !listText.isEmpty());
    } else {
        listPrice_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: bold;")
                                      .arg(hexOf(currentBrandTheme().accent())));
        // Without a discount this is the only price on the page, so it shows at any width unless
        // its text is empty.
        listPrice_->setVisible(!listText.isEmpty());
    }
}

} // namespace tesk
