#pragma once

#include "core/json.h"
#include "store/screens/points_action.h"
#include "ui/button_style.h"
#include "ui/home_content.h"

#include <QDateTime>

#include <QCoroTask>

#include <exception>
#include <optional>

class QLabel;
class QTimer;

namespace tesk {

class MaterialIconView;

// The daily check-in's card look once checked in: the footer card in the brand's accent.
ButtonStyle checkedCardButtonStyle(const BrandTheme& brand);

// The daily check-in of the home footer. A press shows the "checkin" ad, then checks in behind
// the busy dialog when the configuration's "checkin_status" (read at the press) is on. The card
// shows itself checked in for 24 hours after the last check-in it knows: its own, or the newest
// paid "free" order of the user's accesses; signing out forgets it.
class CheckInCard : public StyledButton {
    Q_OBJECT
public:
    explicit CheckInCard(QWidget* parent = nullptr);

    bool checkedIn() const { return checkedIn_; }
    bool busy() const { return busy_; }
    const std::optional<QDateTime>& lastCheckIn() const { return lastCheckIn_; }
    QTimer* resetTimer() const { return resetTimer_; }
    QLabel* label() const { return label_; }
    MaterialIconView* icon() const { return icon_; }

    // The press action after the ad: the account-required sheet for a signed-out user, nothing
    // while a check-in runs.
    QCoro::Task<> performCheckIn();
    // The outcomes of the check-in: its answer once the user is refreshed, or its failure.
    void onCheckedIn(const Json& answer);
    void onCheckInFailed(std::exception_ptr error);
    // Shows the checked-in look until 24 hours after the last check-in (from now without one);
    // nothing when that time has passed.
    void scheduleCheckInReset();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followOrders();
    void applyLook();

    std::optional<QDateTime> lastCheckIn_;
    bool checkedIn_ = false;
    bool busy_ = false;
    QTimer* resetTimer_ = nullptr;
    MaterialIconView* icon_ = nullptr;
    QLabel* label_ = nullptr;
};

// The result of a failed check-in: "not access" and "already checkin" are warnings with their
// own texts, anything else "checkin_failed_title" with the error's message.
RewardResult checkInFailure(std::exception_ptr error);

// The result dialog of a failed check-in ("checkInResultDialog"): the store ("menu_plan",
// answer true) and "share_and_earn" (answer "share") as its ways on.
MessageDialog* buildCheckInResultDialog(const RewardResult& result);

// The home footer's cards of the store.
class StoreHomeCards : public HomeCards {
public:
    QWidget* buildCheckInCard() override;
};

} // namespace tesk
