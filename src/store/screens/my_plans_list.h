#pragma once

#include "account/user.h"
#include "store/order.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tesk {

class StyledButton;

// The round mark of one plan row: a ring in the row's colour, filled while it is the chosen one.
class PlanRadio : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlanRadio(QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    // A locked mark takes no choice.
    bool locked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }

    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Only the list changes the mark: a press asks, the answer decides.
    void nextCheckState() override {}

private:
    QColor colour_;
    bool locked_ = false;
};

// One access of the user in the plan list.
class PlanRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Active, Other, UsedUp };
    PlanRow(const Order& order, Kind kind, bool selected, QWidget* parent = nullptr);

    const Order& order() const { return order_; }
    Kind kind() const { return kind_; }
    PlanRadio* radio() const { return radio_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* daysLabel() const { return days_; }
    QLabel* devicesLabel() const { return devices_; }
    QLabel* payDateLabel() const { return payDate_; }
    // Only on the active order of this app while upgrades are offered.
    StyledButton* upgradeButton() const { return upgrade_; }

signals:
    void chosen(const QString& oid);

private:
    Order order_;
    Kind kind_;
    PlanRadio* radio_;
    QLabel* name_;
    QLabel* days_;
    QLabel* devices_;
    QLabel* payDate_;
    StyledButton* upgrade_ = nullptr;
};

// The my-account screen's list of the signed-in user's accesses: the usable ones first, newest
// payment first, then the used-up ones in red. The active one leads to the plan upgrade; another
// usable one can be switched to after a confirmation. The first look while signed in refreshes
// the user (with its devices) and the accesses.
class MyPlansList : public QWidget {
    Q_OBJECT
public:
    explicit MyPlansList(QWidget* parent = nullptr);
    ~MyPlansList() override;

    bool refreshPending() const { return refreshPending_; }
    bool wasSignedIn() const { return wasSignedIn_; }
    bool isSwitching() const { return isSwitching_; }
    const std::optional<QString>& pendingOid() const { return pendingOid_; }
    const std::optional<QString>& activeOid() const { return activeOid_; }
    qint64 boundDeviceCount() const { return boundDeviceCount_; }

    QLabel* titleLabel() const { return title_; }
    QProgressBar* progressBar() const { return progress_; }
    const QList<PlanRow*>& rows() const { return rows_; }
    PlanRow* rowOf(const QString& oid) const;

    // The radio choice of a usable order: asks, then switches.
    void confirmPlanSwitch(const QString& oid);
    // Switches to the confirmed order; nothing while a switch runs.
    void switchToSelectedPlan();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Runs at every change of the user or the accesses.
    void refreshPlanListOnSignIn();
    void onPlanListUserRefreshed(const User& user);
    void showRows();
    static QCoro::Task<> askToSwitch(QPointer<MyPlansList> list, QString oid, bool fewerDevices);
    static QCoro::Task<> runSwitch(QPointer<MyPlansList> list, QString oid);

    bool refreshPending_ = false;
    bool wasSignedIn_ = false;
    bool isSwitching_ = false;
    bool asking_ = false;
    std::optional<QString> pendingOid_;
    std::optional<QString> activeOid_;
    qint64 boundDeviceCount_ = 0;
    QLabel* title_;
    QProgressBar* progress_;
    QWidget* gap_;
    QList<QLabel*> headers_;
    QVBoxLayout* rowsLayout_;
    QList<PlanRow*> rows_;
};

} // namespace tesk
