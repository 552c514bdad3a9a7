#pragma once

// Qt first: moc skips the classes of a file that reads a coroutine header before any of Qt's.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "store/plan.h"
#include "store/screens/store_routes.h"
#include "ui/dialogs/dialog_host.h"

#include <QCoroTask>

#include <exception>
#include <optional>

class QLabel;
class QStackedWidget;

namespace tesk {

class CouponInput;
class DeviceStepper;
class IconButton;
class InAppStoreView;
class LinearProgressIndicator;
class PlanSection;
class StoreModel;
class StyledButton;
class TierTab;
class UserModel;

// What the store screen is opened with, read from its route.
struct StorePageSettings {
    std::optional<QString> type;
    // 1 (VIP) when the type is "vip", else 0 (regular).
    int initialTab = 0;
    bool showIAP = false;
    std::optional<QString> id;
    std::optional<QString> pid;
    std::optional<qint64> devices;
};
StorePageSettings initStorePage(const StoreRouteArgs& args);
// Whether the store's own products take the place of the plan tabs: only in a store edition,
// when the screen was opened to show them and the platform's store can be used.
bool inAppStoreShown(const StorePageSettings& settings);

// The store (route "store"): the service's plans in a regular and a VIP tab, the device count,
// a coupon and the checkout through a payment method of the configuration. The checkout answer
// opens the pay link or a QR code and moves on to the payment pending screen.
class StorePage : public QWidget {
    Q_OBJECT
public:
    explicit StorePage(StoreRouteArgs args, QWidget* parent = nullptr);
    ~StorePage() override;

    const StorePageSettings& settings() const { return settings_; }
    const std::optional<Plan>& selectedPlan() const { return selectedPlan_; }
    qint64 deviceCount() const { return deviceCount_; }
    bool checkoutBusy() const { return checkoutBusy_; }
    int maxExtraDevices() const { return maxExtraDevices_; }
    int currentTab() const { return currentTab_; }
    bool couponApplied() const { return couponApplied_; }
    bool couponInvalid() const { return couponInvalid_; }
    const QStringList& appliedCoupons() const { return appliedCoupons_; }
    const QString& finalPriceText() const { return finalPriceText_; }

    TierTab* tab(int index) const;
    PlanSection* section(int index) const;
    InAppStoreView* inAppStoreView() const { return inAppStore_; }
    QWidget* checkoutArea() const { return checkoutArea_; }
    IconButton* minusButton() const;
    IconButton* plusButton() const;
    QLabel* deviceCountLabel() const;
    QLabel* deviceLabel() const;
    QLabel* finalPriceLabel() const { return finalPrice_; }
    QLabel* listPriceLabel() const { return listPrice_; }
    StyledButton* checkoutButton() const { return checkout_; }
    CouponInput* couponInput() const { return coupon_; }
    QWidget* invalidCouponLine() const { return invalidLine_; }
    QLabel* noticeBar() const { return notice_; }
    LinearProgressIndicator* loadingBar() const { return loadingBar_; }

    // The plan sections' selection callback.
    void selectStorePlan(const std::optional<Plan>& plan);
    void setCurrentTab(int index);
    // Checks the typed coupon for the selected plan and count ("rmb" without a currency).
    void applyCoupon(std::optional<QString> currency = std::nullopt);
    void toggleCouponInput();
    void clearCoupons();
    // The checkout button: asks for a payment method, then checks out with it.
    void openPaymentMethodDialog();
    void onStoreCheckoutPressed(const QString& method);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildNoticeRow(QWidget* body);
    QWidget* buildTabRow(QWidget* body);
    QWidget* buildPlanArea(QWidget* body);
    QWidget* buildCheckoutArea(QWidget* body);
    void start();
    void onStoreChanged();
    void takeReloadedPlan();
    void onStoreUserTypeChanged();
    void changeDeviceCount(int step);
    void loadBuyPlans(bool always);
    QCoro::Task<> runBuyPlansLoad(bool showTour);
    QCoro::Task<> runStart();
    QCoro::Task<> runCheckout(QString method);
    QCoro::Task<> runCouponCheck(QString currency);
    QCoro::Task<> chooseMethodAndCheckout();
    void onCouponValidated(const std::optional<Json>& answer, const QString& currency,
                           const QString& code);
    void readConfiguration();
    void retranslate();
    void refresh();
    void refreshPrices();

    StorePageSettings settings_;
    QPointer<StoreModel> store_;
    QPointer<UserModel> users_;

    std::optional<Plan> selectedPlan_;
    qint64 deviceCount_ = 0;
    bool checkoutBusy_ = false;
    bool choosingMethod_ = false;
    bool started_ = false;
    int maxExtraDevices_ = 20;
    std::optional<QString> routePlanId_;
    std::optional<QString> routePlanPid_;
    std::optional<qint64> routeDevices_;
    QString lastUserType_;
    bool couponsEnabled_ = false;
    bool couponInputShown_ = false;
    bool couponApplied_ = false;
    bool couponInvalid_ = false;
    QString finalPriceText_;
    QStringList appliedCoupons_;
    int currentTab_ = 0;

    QLabel* notice_ = nullptr;
    QList<TierTab*> tabs_;
    QList<PlanSection*> sections_;
    QStackedWidget* pages_ = nullptr;
    InAppStoreView* inAppStore_ = nullptr;
    LinearProgressIndicator* loadingBar_ = nullptr;
    QWidget* checkoutArea_ = nullptr;
    DeviceStepper* stepper_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QLabel* finalPrice_ = nullptr;
    QLabel* listPrice_ = nullptr;
    CouponInput* coupon_ = nullptr;
    StyledButton* checkout_ = nullptr;
    QWidget* invalidLine_ = nullptr;
    QLabel* invalidText_ = nullptr;
};

} // namespace tesk
