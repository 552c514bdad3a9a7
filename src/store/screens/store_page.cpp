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
#include "store/screens/in_app_store_view.h"
#include "store/screens/payment_method_list.h"
#include "store/screens/plan_section.h"
#include "store/screens/store_button_styles.h"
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

constexpr auto kConfigMaxAge = 60s;
constexpr auto kPlansMaxAge = 10s;
constexpr int kDefaultMaxExtraDevices = 20;
// At this window width and narrower an applied coupon shows the final price alone.
constexpr int kNarrowWindow = 390;
const QColor kNoticeOrange = QColor::fromRgba(0xFFF6814C);
const QString kRmb = QStringLiteral("rmb");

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

bool samePlanId(const std::optional<Plan>& a, const std::optional<Plan>& b) {
    if (!a || !b)
        return !a && !b;
    return a->id == b->id;
}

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

bool inAppStoreShown(const StorePageSettings& settings) {
    return appGlobals().storeEdition() && settings.showIAP && deviceIdentity().inAppStoreAvailable;
}

StorePageSettings initStorePage(const StoreRouteArgs& args) {
    StorePageSettings settings;
    settings.type = args.type;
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
    routePlanId_ = settings_.id;
    routePlanPid_ = settings_.pid;
    routeDevices_ = settings_.devices;
    maxExtraDevices_ = remoteConfigInt("max_extra_devices", kDefaultMaxExtraDevices);
    const BrandTheme& brand = currentBrandTheme();

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    notice_ = styledLabel(16, true, Qt::white, body);
    notice_->setObjectName(QStringLiteral("storeNoticeBar"));
    notice_->setWordWrap(true);
    notice_->setStyleSheet(notice_->styleSheet() +
                           QStringLiteral(" background: %1; border-radius: 4px; padding: 8px 12px;")
                               .arg(hexOf(kNoticeOrange)));
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(12, 4, 12, 4);
    noticeRow->addWidget(notice_);
    column->addLayout(noticeRow);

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
        tabs_ << tab;
    }
    column->addWidget(tabRow);

    auto* planArea = new QWidget(body);
    auto* planLayout = new QVBoxLayout(planArea);
    planLayout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(planArea);
    planLayout->addWidget(pages_);
    if (inAppStoreShown(settings_)) {
        tabRow->hide();
        inAppStore_ = new InAppStoreView(
            selectedPlan_, [this](const std::optional<Plan>& plan) { selectStorePlan(plan); },
            routePlanId_, routePlanPid_, pages_);
        pages_->addWidget(inAppStore_);
    }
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
        section->setObjectName(QLatin1String(type) + QStringLiteral("Plans"));
        connect(section, &PlanSection::tabRequested, this, &StorePage::setCurrentTab);
        pages_->addWidget(section);
        sections_ << section;
    }
    loadingBar_ = new LinearProgressIndicator(brand.accent(), planArea);
    loadingBar_->setObjectName(QStringLiteral("storeLoading"));
    loadingBar_->setFixedHeight(3);
    loadingBar_->hide();
    column->addWidget(planArea, 1);

    checkoutArea_ = new QWidget(body);
    checkoutArea_->setObjectName(QStringLiteral("checkoutArea"));
    checkoutArea_->setAttribute(Qt::WA_StyledBackground);
    checkoutArea_->setStyleSheet(QStringLiteral("#checkoutArea { background: white; }"));
    auto* checkout = new QVBoxLayout(checkoutArea_);
    checkout->setContentsMargins(16, 10, 16, 10);
    checkout->setSpacing(6);

    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(4);
    deviceLabel_ = styledLabel(14, false, brand.accent(), checkoutArea_);
    deviceLabel_->setObjectName(QStringLiteral("deviceLabel"));
    firstRow->addWidget(deviceLabel_);
    minus_ = new IconButton(icons::kRemove, 20, brand.accent(), checkoutArea_);
    minus_->setObjectName(QStringLiteral("deviceMinus"));
    minus_->setPaddingAround(4);
    connect(minus_, &IconButton::clicked, this, [this] { changeDeviceCount(-1); });
    firstRow->addWidget(minus_);
    countLabel_ = styledLabel(16, true, Qt::black, checkoutArea_);
    countLabel_->setObjectName(QStringLiteral("deviceCount"));
    countLabel_->setAlignment(Qt::AlignCenter);
    countLabel_->setMinimumWidth(24);
    firstRow->addWidget(countLabel_);
    plus_ = new IconButton(icons::kAdd, 20, brand.accent(), checkoutArea_);
    plus_->setObjectName(QStringLiteral("devicePlus"));
    plus_->setPaddingAround(4);
    connect(plus_, &IconButton::clicked, this, [this] { changeDeviceCount(1); });
    firstRow->addWidget(plus_);
    firstRow->addStretch(1);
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
    invalidRow->addWidget(invalidText_);
    invalidRow->addStretch(1);
    checkout->addWidget(invalidLine_);
    column->addWidget(checkoutArea_);

    PageScaffoldFields fields;
    fields.pageBody = body;
    fields.titleKey = QStringLiteral("store_title");
    auto* scaffold = new PageScaffold(std::move(fields), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    if (store_)
        connect(store_, &StoreModel::changed, this, &StorePage::refresh);
    if (users_)
        connect(users_, &UserModel::changed, this, &StorePage::onStoreUserTypeChanged);
    connect(&remoteConfigNotifier(), &RemoteConfigNotifier::applied, this,
            &StorePage::readConfiguration);

    readConfiguration();
    retranslate();
    setCurrentTab(settings_.initialTab);
    start();
}

StorePage::~StorePage() = default;

TierTab* StorePage::tab(int index) const {
    return tabs_.value(index);
}

PlanSection* StorePage::section(int index) const {
    return sections_.value(index);
}

void StorePage::start() {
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
    self->maxExtraDevices_ = remoteConfigInt("max_extra_devices", kDefaultMaxExtraDevices);
    self->refresh();
    co_await showShopPopup(QPointer<QWidget>(self.data()));
}

void StorePage::loadBuyPlans(bool always) {
    if (!store_)
        return;
    auto run = [](QPointer<StorePage> page, QPointer<StoreModel> store, PlansLoad load,
                  bool showTour) -> QCoro::Task<> {
        co_await store->loadPlans(std::move(load));
        if (!page || !showTour)
            co_return;
        if (auto content = registry().get<HomeContent>())
            content->showTourForPage(QStringLiteral("store"));
    };
    QPointer<StorePage> self(this);
    PlansLoad load;
    load.category = QStringLiteral("buy");
    load.token = currentUserToken();
    if (!always)
        load.maxAge = kPlansMaxAge;
    load.askStore = settings_.showIAP;
    load.onError = [self](std::exception_ptr) {
        if (self)
            self->refresh();
    };
    detach(run(self, store_, std::move(load), !always));
}

void StorePage::onStoreUserTypeChanged() {
    if (!users_)
        return;
    const QString type = users_->userType();
    if (type == lastUserType_)
        return;
    lastUserType_ = type;
    loadBuyPlans(true);
}

void StorePage::setCurrentTab(int index) {
    if (index < 0 || index >= tabs_.size() || inAppStore_)
        return;
    currentTab_ = index;
    tabs_[index]->setChecked(true);
    pages_->setCurrentIndex(index);
    for (TierTab* tab : tabs_)
        tab->update();
}

void StorePage::selectStorePlan(const std::optional<Plan>& plan) {
    if (routePlanId_ || routePlanPid_) {
        routePlanId_.reset();
        routePlanPid_.reset();
        for (PlanSection* section : sections_)
            section->clearPreselection();
    }
    qint64 count = deviceCount_;
    if (!samePlanId(plan, selectedPlan_) && plan)
        count = devicesPerPrice(*plan);
    if (routeDevices_) {
        if (!selectedPlan_ && plan) {
            const qint64 own = devicesPerPrice(*plan);
            count = std::min(std::max(*routeDevices_, own), own + qint64(maxExtraDevices_));
        }
        routeDevices_.reset();
    }
    selectedPlan_ = plan;
    deviceCount_ = count;
    for (PlanSection* section : sections_)
        section->setSelectedPlan(plan);
    if (inAppStore_)
        inAppStore_->setSelectedPlan(plan);
    refresh();
    if (!appliedCoupons_.isEmpty())
        applyCoupon();
}

void StorePage::changeDeviceCount(int step) {
    deviceCount_ += step;
    refresh();
    if (couponApplied_)
        applyCoupon();
}

void StorePage::toggleCouponInput() {
    couponInputShown_ = !couponInputShown_;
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
    state.checkingCoupon = checkoutBusy_;
    state.selectedPlan = selectedPlan_;
    switch (couponStepFor(state)) {
    case CouponStep::AccountRequired:
        detach(showAccountRequiredSheet(this));
        return;
    case CouponStep::Ignore:
        return;
    case CouponStep::Check:
        detach(runCouponCheck(currency.value_or(kRmb)));
        return;
    }
}

QCoro::Task<> StorePage::runCouponCheck(QString currency) {
    QPointer<StorePage> self(this);
    checkoutBusy_ = true;
    refresh();
    const Plan plan = *selectedPlan_;
    const qint64 count = deviceCount_;
    const QString code = coupon_->code();
    const QStringList codes{code};
    DialogHandle progress = showProgressDialog();
    // The busy dialog closes on every way out.
    BusyGuard end([progress]() mutable { progress.close(); });
    std::optional<Json> answer =
        co_await validateCouponForPlan(store_, QPointer<QObject>(this), codes, count, plan);
    end.release();
    if (!self)
        co_return;
    checkoutBusy_ = false;
    // The answer is for the plan and count it was asked for; a later selection asks again.
    if (!samePlanId(selectedPlan_, plan) || deviceCount_ != count) {
        refresh();
        if (couponApplied_ || !appliedCoupons_.isEmpty())
            applyCoupon(currency);
        co_return;
    }
    onCouponValidated(answer, currency, code);
}

void StorePage::onCouponValidated(const std::optional<Json>& answer, const QString& currency,
                                  const QString& code) {
    const bool accepted =
        answer && answer->is_object() &&
        (!answer->contains("invalid_coupons") || answer->at("invalid_coupons").is_null());
    if (accepted) {
        couponInvalid_ = false;
        couponApplied_ = true;
        if (!appliedCoupons_.contains(code))
            appliedCoupons_ << code;
        double finalHundredths = 0;
        const Json finals = answer->value("final_prices", Json());
        if (finals.is_object()) {
            const Json entry = finals.value(toStd(currency), Json());
            if (entry.is_number())
                finalHundredths = entry.get<double>();
        }
        finalPriceText_ =
            selectedPlan_ ? formatPlanPrice(*selectedPlan_, false, currency, finalHundredths / 100)
                          : QString();
    } else {
        couponInvalid_ = true;
        couponApplied_ = false;
        appliedCoupons_.clear();
    }
    checkoutBusy_ = false;
    refresh();
}

void StorePage::openPaymentMethodDialog() {
    detach(chooseMethodAndCheckout());
}

QCoro::Task<> StorePage::chooseMethodAndCheckout() {
    QPointer<StorePage> self(this);
    Json event = Json::object();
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
    self->onStoreCheckoutPressed(*method);
    event["method"] = toStd(*method);
    reportEvent(QStringLiteral("store_checkout_method_chosen"), event);
}

void StorePage::onStoreCheckoutPressed(const QString& method) {
    if (!users_ || !users_->isSignedIn()) {
        detach(showAccountRequiredSheet(this));
        return;
    }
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
    QPointer<QWidget> page(this);
    const AnswerCallback onDone = [page, progress, method](const Json& answer) {
        handleCheckoutResult(page, progress, std::nullopt, method, answer);
    };
    const ErrorCallback onError = [self, progress](std::exception_ptr error) {
        if (self)
            self->onStoreCheckoutFailed(error, progress);
    };
    co_await checkoutPlan(store_, QPointer<QObject>(this), appliedCoupons_, deviceCount_, method,
                          *selectedPlan_, onError, onDone);
}

void StorePage::onStoreCheckoutFailed(std::exception_ptr error, DialogHandle progress) {
    if (!isMounted(this))
        return;
    const QString message = errorMessageOf(error).value_or(QString());
    progress.close();
    detach(showFormFailure(QStringLiteral("checkout_failed"), message));
}

void StorePage::readConfiguration() {
    couponsEnabled_ = remoteConfigState().couponsEnabled;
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

void StorePage::refresh() {
    loadingBar_->setVisible(store_ && store_->loading());
    if (loadingBar_->isVisible()) {
        loadingBar_->setGeometry(0, 0, pages_->width(), loadingBar_->height());
        loadingBar_->raise();
    }
    checkoutArea_->setVisible(bool(selectedPlan_));
    if (!selectedPlan_)
        return;
    const Plan& plan = *selectedPlan_;
    const qint64 own = devicesPerPrice(plan);
    deviceLabel_->setText(translate(deviceCount_ == 1 ? QStringLiteral("checkout_device")
                                                      : QStringLiteral("checkout_device_plural")));
    countLabel_->setText(QString::number(deviceCount_));
    minus_->setEnabled(own < deviceCount_);
    plus_->setEnabled(deviceCount_ < own + qint64(maxExtraDevices_));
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
    finalPrice_->setVisible(couponApplied_);
    finalPrice_->setText(finalPriceText_);
    listPrice_->setText(listText);
    const QWidget* shownIn = window();
    const bool narrow = shownIn && shownIn->width() <= kNarrowWindow;
    if (couponApplied_) {
        listPrice_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: bold;"
                                                 " text-decoration: line-through;")
                                      .arg(hexOf(failureRed())));
        listPrice_->setVisible(!narrow && !listText.isEmpty());
    } else {
        listPrice_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: bold;")
                                      .arg(hexOf(currentBrandTheme().accent())));
        listPrice_->setVisible(!listText.isEmpty());
    }
}

} // namespace tesk
