#pragma once

#include "core/completer.h"
#include "store/payment_records.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QTimer;

namespace tesk {

class AccessModel;
struct OrderWithUpgrade;
class UserModel;

// The pace of a payment wait: its countdown ticks this often, and every fifth whole second left
// the order is checked. Tests lengthen it and tick by hand.
struct PaymentTimings {
    std::chrono::milliseconds tick{1000};
};
// The process's timings (a registry value: a reset registry starts from the defaults).
PaymentTimings& paymentTimings();

// How a web payment ended.
enum class PaymentSettlement {
    // The order became "enable"; the user and the accesses are being refreshed.
    Paid,
    // The order became "disable" or "timeout".
    NotReceived,
    // The window closed before the order settled.
    WindowClosed,
};

// Waits for one checkout's order until it settles or its window closes: counts down, checks the
// order every five whole seconds left, and settles only on an answer about that very order. A
// check that fails is tried again at the next turn.
class PaymentWait : public QObject {
    Q_OBJECT
public:
    PaymentWait(PaymentCheckout checkout, qint64 deadlineMs, QPointer<UserModel> users,
                QPointer<AccessModel> accesses, QObject* parent = nullptr);
    ~PaymentWait() override;

    const PaymentCheckout& checkout() const { return checkout_; }
    qint64 remainingMs() const { return remaining_; }
    bool running() const;
    bool settled() const { return outcome_.isCompleted(); }

    // One step of the countdown (the timer's): settles at the deadline, and checks the order
    // when the whole seconds left are a multiple of five.
    void tick();
    // Pauses or resumes the checks and the countdown (a cancel under way).
    void setPaused(bool paused);
    // Calls the wait off: it ends with none, and later answers change nothing.
    void stop();
    // How the wait ended; none when it was called off or went first.
    QCoro::Task<std::optional<PaymentSettlement>> outcome();

signals:
    void remainingChanged();

private:
    QCoro::Task<> checkOrder(QString token);
    void onOrderChecked(const OrderWithUpgrade& answer);
    void finish(std::optional<PaymentSettlement> settlement);

    PaymentCheckout checkout_;
    qint64 deadline_ = 0;
    qint64 remaining_ = 0;
    bool paused_ = false;
    QPointer<UserModel> users_;
    QPointer<AccessModel> accesses_;
    QTimer* timer_ = nullptr;
    Completer<std::optional<PaymentSettlement>> outcome_;
};

} // namespace tesk
