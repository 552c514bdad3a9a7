#pragma once

#include "ui/page_scaffold.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tesk {

class OutlinedCard;
class PointPlanRow;
class PointsRedeemAction;
class ReferralCapture;
class StoreModel;
class StyledButton;

// The share screen (route "share"): the referral link as a QR code and the referral code with
// the ways to pass them on, the points balance with the point plans it buys, the rules of the
// referral programme and the way to the points history. It follows the user: the code and the
// points are the signed-in user's, and another user's code loads the point plans afresh.
class SharePage : public PageScaffold {
    Q_OBJECT
public:
    explicit SharePage(QWidget* parent = nullptr);
    ~SharePage() override;

    // The user's uid while signed in, else none.
    std::optional<QString> referralCode() const;
    QString referralLinkShown() const { return shownLink_; }
    qint64 points() const { return points_; }
    std::optional<QString> selectedPlan() const { return selectedPlan_; }
    bool busy() const;

    ReferralCapture* capture() const { return capture_; }
    StyledButton* shareButton() const { return shareButton_; }
    QLabel* pointsLabel() const { return pointsLabel_; }
    QList<PointPlanRow*> planRows() const { return rows_; }
    StyledButton* redeemButton() const { return redeemButton_; }
    StyledButton* historyButton() const { return historyButton_; }

    // The share button: the actions dialog for a signed-in user, else the account-required
    // sheet.
    void onSharePressed();
    // The redeem button: the points ad, then (with points, signed in, confirmed) the exchange for
    // the picked plan.
    QCoro::Task<> onRedeemPressed();

private:
    void dependencyChanged();
    void showReferral();
    void showPlans();
    void pickPlan(const QString& id);
    void showPickedPlan();

    StoreModel* store_ = nullptr;
    PointsRedeemAction* redeem_ = nullptr;
    QVBoxLayout* referralLayout_ = nullptr;
    ReferralCapture* capture_ = nullptr;
    StyledButton* shareButton_ = nullptr;
    QLabel* pointsLabel_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<PointPlanRow*> rows_;
    // What the rows show.
    struct ShownPointPlan {
        QString id;
        QString name;
        std::optional<qint64> points;
        bool operator==(const ShownPointPlan&) const = default;
    };
    QList<ShownPointPlan> shownRows_;
    StyledButton* redeemButton_ = nullptr;
    StyledButton* historyButton_ = nullptr;

    bool plansStale_ = false;
    bool signedIn_ = false;
    // "0" until the first look at the user, so that look always counts as a change.
    std::optional<QString> code_ = QStringLiteral("0");
    std::chrono::milliseconds plansInterval_ = std::chrono::seconds(60);
    QString userType_;
    qint64 points_ = 0;
    std::optional<QString> selectedPlan_;
    // What the referral card shows, so that it is built again only when that changes.
    std::optional<std::optional<QString>> shownCode_;
    QString shownLink_;
};

} // namespace tesk
