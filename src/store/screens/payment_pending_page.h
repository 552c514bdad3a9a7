#pragma once

#include "store/order.h"
#include "store/payment_wait.h"
#include "store/screens/store_routes.h"
#include "ui/page_scaffold.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tesk {

// What the pending screen is opened with, fixed once so that a redraw never extends the window.
struct PaymentPendingSettings {
    // The payment's "oid", else the pending upgrade's.
    std::optional<QString> orderId;
    std::optional<QString> payUrl;
    // Asked for a QR code, and there is an address to draw.
    bool showQrCode = false;
    // Lower case.
    std::optional<QString> method;
    // In millionths of the currency unit; 0 when absent or unreadable.
    qint64 amount = 0;
    // Minutes; none when absent or unreadable (the window is then 5 minutes, not shown).
    std::optional<int> expire;
    // Milliseconds since the epoch.
    qint64 deadline = 0;
    // The order being upgraded; set only for upgrades.
    std::optional<QString> fromOid;
    std::optional<Order> currentOrder;
    std::optional<Order> upgradeOrder;
};
PaymentPendingSettings initPaymentPendingPage(const PaymentPendingRouteArgs& args, qint64 nowMs);

// A text that lists numbered steps: a line break followed by a digit more than once. Such a
// text reads better left-aligned.
bool isNumberedList(const QString& text);
// An amount in millionths in the shortest decimal form with at least one decimal place
// (12500000 gives "12.5", 10000000 gives "10.0").
QString usdtAmountText(qint64 amount);
// "H:MM:SS", the hours unpadded; nothing below zero.
QString countdownText(qint64 remainingMs);

// Waits for a web payment: says how to pay with the chosen method, shows the QR code or a
// spinner, the USDT amount and address, the plans of an upgrade and the time left, and checks
// the order every five seconds until it settles or the window closes; then it gives way to the
// payment status screen.
class PaymentPendingPage : public PageScaffold {
    Q_OBJECT
public:
    explicit PaymentPendingPage(PaymentPendingRouteArgs args, QWidget* parent = nullptr);
    ~PaymentPendingPage() override;

    const PaymentPendingSettings& settings() const { return settings_; }
    // "qr_code" or "pending": the word the texts' keys are built with.
    QString statusWord() const;
    QString inquiryLink() const { return inquiryLink_; }
    bool countdownRunning() const;
    qint64 remainingMs() const;

    // One step of the wait's countdown (its timer's): see PaymentWait::tick.
    void paymentPendingTick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> awaitSettlement();
    QCoro::Task<> cancelUpgrade();
    QCoro::Task<> checkInquiryLink();
    void copyPaymentAddress();
    void settle(const PaymentOutcome& outcome);
    void leaveForStatus();
    void rebuild();
    QWidget* buildAddressRow();
    void showCountdown();
    QString title() const;

    PaymentPendingSettings settings_;
    QString inquiryLink_;
    bool inquiryLinkUsable_ = false;
    bool cancelling_ = false;
    // Where the screen goes once it is on top again, when it settled while covered.
    std::optional<PaymentOutcome> exit_;

    // None without an order to wait for.
    PaymentWait* wait_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QLabel* countdown_ = nullptr;
};

} // namespace tesk
