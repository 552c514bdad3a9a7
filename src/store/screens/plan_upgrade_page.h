#pragma once

// Qt first: moc skips the classes of a file that reads a coroutine header before any of Qt's.
#include <QComboBox>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "store/plan.h"
#include "store/upgrade_context.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;

namespace tesk {

class AccessModel;
class CircularProgressIndicator;
class DeviceStepper;
class IconButton;
class LinearProgressIndicator;
class StoreModel;
class StyledButton;
class UserModel;

// The order of the plans an upgrade offers: VIP plans before regular ones; within a tier the
// longer advertised length first, then the dearer.
bool compareUpgradePlans(const Plan& a, const Plan& b);
// The plan proposed for an order of plan `pid` among `plans`, which it sorts first. A regular
// plan is matched with the VIP plan of the same advertised length, else with the shortest longer
// one; a VIP plan (or the top plan) with the next one above it in the order.
std::optional<Plan> pickDefaultUpgradePlan(QList<Plan>& plans, const std::optional<QString>& pid);

// The upgrade plan menu: each entry the plan's badge and, in at most two lines, its name, devices
// and data. The selected entry shows in the VIP orange or the brand colour.
class UpgradePlanMenu : public QComboBox {
    Q_OBJECT
public:
    explicit UpgradePlanMenu(QWidget* parent = nullptr);

    void setPlans(const QList<Plan>& plans, const std::optional<Plan>& selected);
    void setBadges(const QPixmap& regular, const QPixmap& vip);
    // The text of an entry: name, devices and data joined by ", ".
    static QString entryText(const Plan& plan);

signals:
    void planChosen(const tesk::Plan& plan);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void restyle();
    QColor selectedColour() const;

    QList<Plan> plans_;
    QStringList planIds_;
    QPixmap regularBadge_;
    QPixmap vipBadge_;
};

// The plan upgrade (route "planUpgrade"): the current order, the value it is credited with, a
// better plan and its device count, the amount to pay and the upgrade checkout through a payment
// method. An order that cannot be upgraded is explained, with a way to the store.
class PlanUpgradePage : public QWidget {
    Q_OBJECT
public:
    explicit PlanUpgradePage(QWidget* parent = nullptr);
    ~PlanUpgradePage() override;

    const UpgradeScreenState& state() const { return *state_; }
    bool busy() const { return state_->loading || checkoutBusy_; }
    bool checkoutBusy() const { return checkoutBusy_; }
    bool dynamicPrice() const { return dynamicPrice_; }
    const std::optional<double>& tradeInAmount() const { return tradeInAmount_; }
    const std::optional<double>& serverPrice() const { return serverPrice_; }
    int maxExtraDevices() const { return maxExtraDevices_; }
    // In hundredths, as the configuration gives it.
    qint64 minimumHundredths() const { return minimumHundredths_; }
    // The selected plan's price for the device count; 0 without a plan.
    double total() const;
    // What is left to pay: the server's price when it gave one, else the total less the credit.
    double difference() const;
    bool belowMinimum() const;

    LinearProgressIndicator* loadingBar() const { return loadingBar_; }
    QWidget* notUpgradeableView() const { return notUpgradeable_; }
    QLabel* notUpgradeableTitle() const { return notTitle_; }
    QLabel* expiredTitle() const { return expiredTitle_; }
    QLabel* notUpgradeableMessage() const { return notMessage_; }
    StyledButton* storeButton() const { return storeButton_; }
    QWidget* upgradeView() const { return upgradeView_; }
    QLabel* currentOrderLabel() const { return orderName_; }
    QLabel* tradeInLabel() const { return tradeIn_; }
    UpgradePlanMenu* planMenu() const { return menu_; }
    IconButton* minusButton() const;
    IconButton* plusButton() const;
    QLabel* deviceCountLabel() const;
    QLabel* totalLabel() const { return total_; }
    QLabel* differenceLabel() const { return difference_; }
    QLabel* minimumLabel() const { return minimum_; }
    StyledButton* upgradeButton() const { return upgrade_; }
    // The failure of the last load, shown with a way to run it again; none while it went well.
    const std::optional<QString>& loadFailure() const { return loadFailure_; }
    StyledButton* retryButton() const { return retry_; }

    void selectUpgradePlan(const Plan& plan);
    void changeUpgradeDevices(int step);
    // The upgrade button: asks for a payment method, then checks out with it.
    void openUpgradePayment();
    void onUpgradePayPressed(const QString& method);

protected:
    void changeEvent(QEvent* event) override;

private:
    class Screen;
    friend class Screen;

    void startUpgradePage();
    void applyUpgradeDiscount(const Json& answer);
    void showLoadFailure(std::exception_ptr error, bool context);
    void retryLoad();
    void openPaymentPending(const PendingUpgradeRoute& route);
    void refreshDiscount();
    QCoro::Task<> runContext();
    QCoro::Task<> chooseMethodAndCheckout();
    QCoro::Task<> runCheckout(QString method);
    QCoro::Task<> loadBadges();
    void readConfiguration();
    void refresh();
    void refreshNotUpgradeable();
    void refreshUpgrade();

    std::shared_ptr<UpgradeScreenState> state_;
    std::shared_ptr<Screen> screen_;
    QPointer<StoreModel> store_;
    QPointer<AccessModel> accesses_;
    QPointer<UserModel> users_;

    bool dynamicPrice_ = false;
    std::optional<double> tradeInAmount_;
    std::optional<double> serverPrice_;
    int maxExtraDevices_ = 20;
    qint64 minimumHundredths_ = 1000;
    bool checkoutBusy_ = false;
    bool choosingMethod_ = false;
    // A discount answer for the plan and devices shown is in: only then is the price known.
    bool discountReady_ = false;
    std::optional<QString> loadFailure_;
    // The failure was the current order's load, not the discount's.
    bool contextFailed_ = false;
    bool accountAsked_ = false;

    LinearProgressIndicator* loadingBar_ = nullptr;
    QWidget* notUpgradeable_ = nullptr;
    QLabel* notTitle_ = nullptr;
    QLabel* expiredTitle_ = nullptr;
    QLabel* notMessage_ = nullptr;
    StyledButton* storeButton_ = nullptr;
    QWidget* upgradeView_ = nullptr;
    QLabel* currentTitle_ = nullptr;
    QLabel* orderName_ = nullptr;
    QLabel* orderLine_ = nullptr;
    QLabel* tradeIn_ = nullptr;
    QLabel* tradeInNote_ = nullptr;
    QLabel* newTitle_ = nullptr;
    UpgradePlanMenu* menu_ = nullptr;
    DeviceStepper* stepper_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* difference_ = nullptr;
    CircularProgressIndicator* spinner_ = nullptr;
    QLabel* checkoutNote_ = nullptr;
    QLabel* minimum_ = nullptr;
    StyledButton* upgrade_ = nullptr;
    QLabel* failure_ = nullptr;
    StyledButton* retry_ = nullptr;
};

} // namespace tesk
