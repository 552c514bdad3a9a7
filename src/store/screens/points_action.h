#pragma once

#include "account/user_model.h"
#include "core/json.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QColor;
class QWidget;

namespace tesk {

class BusyGuard;
class MessageDialog;

// Opens the busy dialog; the guard closes it and runs `end` on every way out.
std::unique_ptr<BusyGuard> openBusyDialog(std::function<void()> end);

// What a failed reward (points or the daily check-in) tells the user: a warning for a refusal
// that is no fault, an error otherwise.
enum class RewardResultKind { Error, Warning };
struct RewardResult {
    RewardResultKind kind = RewardResultKind::Error;
    QString titleKey;
    QString message;
};

// The colour of a warning: the daily check-in's is yellow 700, the points exchange's amber 700.
QColor checkInWarningColour();
QColor pointsWarningColour();
// The picture of a reward's result dialog: the info mark (60) in the warning colour for a
// warning, the brand's failure picture for an error.
QWidget* buildRewardResultPicture(RewardResultKind kind, const QColor& warning);
// The warning colour for a warning, the failure red for an error.
QColor rewardResultColour(RewardResultKind kind, const QColor& warning);
// The success dialog of a redeemed code or points: "redeem_success" under the check mark.
QCoro::Task<> showRedeemSuccess();

// A points exchange's failure: "not enough score" is the warning "point_insufficient_title" /
// "point_insufficient_msg", anything else "redeem_failed" with the error's message.
RewardResult pointsRedeemFailure(std::exception_ptr error);
// The dialog of that result ("pointsResultDialog"): its picture, its title in its colour, its
// message.
MessageDialog* buildPointsResultDialog(const RewardResult& result);

// The share screen's exchange of points for a point plan: one at a time, behind the busy
// dialog, which closes on every way out.
class PointsRedeemAction : public QObject {
    Q_OBJECT
public:
    explicit PointsRedeemAction(QObject* parent = nullptr);

    bool busy() const { return busy_; }

    // Exchanges points for the plan `pid` and, once the user is refreshed, shows the
    // "redeem_success" dialog; nothing while an exchange runs.
    QCoro::Task<> redeemPointsForPlan(QString pid);
    // The failure callback of the exchange: ends the busy state and shows its result dialog.
    void onPointsRedeemFailed(std::exception_ptr error);

signals:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);

    bool busy_ = false;
};

} // namespace tesk
