#pragma once

#include "ui/button_style.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>

class QLabel;
class QTimer;

namespace tesk {

class MaterialIconView;

struct PlanStatusTiming {
    // The countdown's step while less than a day is left.
    std::chrono::milliseconds tick{1000};
    // From the expiry to the plan-expired dialog.
    std::chrono::milliseconds expiryDialogDelay{350};
};

// The first card of the home footer: the time or the traffic left of the user's plan, flipped by
// a press. Under one day the time counts down as H:MM:SS, each step read again from the plan's
// end time, so it neither drifts nor misses a change of the plan. At the end of the time it turns
// red, disconnects while an API host is chosen and shows the plan-expired dialog once per order;
// with no traffic left the data side comes to the front and the tunnel is disconnected. It follows
// every change of the user model and the language.
class PlanStatusCard : public StyledButton {
    Q_OBJECT
public:
    explicit PlanStatusCard(PlanStatusTiming timing = {}, QWidget* parent = nullptr);
    ~PlanStatusCard() override;

    QString timeText() const { return timeText_; }
    QString dataLeft() const { return dataLeft_; }
    bool timeExpired() const { return timeExpired_; }
    bool dataExhausted() const { return dataExhausted_; }
    // The data side is in front.
    bool showData() const { return showData_; }
    bool expiryDialogPending() const { return expiryDialogPending_; }
    bool countdownActive() const;

    QLabel* label() const { return label_; }
    QLabel* value() const { return value_; }
    MaterialIconView* icon() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // H:MM:SS: hours without a leading zero, no fraction.
    static QString clockText(std::chrono::milliseconds left);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Reads the user model again (at the start and at every change).
    void recompute();
    void tick();
    void expire();
    void runExpiryCheck();
    // Reads which order was told last and, for a new one, shows the dialog after the delay.
    static QCoro::Task<> expiryCheck(QPointer<PlanStatusCard> card, QString oid, bool signedIn);
    void disconnectWhileHostChosen();
    void stopCountdown();
    void flip();
    void showSide();
    void applyBrand();

    PlanStatusTiming timing_;
    std::chrono::milliseconds timeLeft_{0};
    QString dataLeft_;
    QTimer* countdown_;
    QString timeText_ = QStringLiteral("0:00:00");
    // A day or more is left: the time shows as days.
    bool inDays_ = false;
    bool timeExpired_ = false;
    bool dataExhausted_ = false;
    bool showData_ = false;
    bool expiryDialogPending_ = false;
    MaterialIconView* icon_;
    QLabel* label_;
    QLabel* value_;
};

} // namespace tesk
